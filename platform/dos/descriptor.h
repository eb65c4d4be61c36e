// Descriptor: one open file descriptor and its owner. The descriptor is closed once, when its
// owner goes or is Reset, and never by anyone else; moving hands the ownership on. Whatever a
// program opens for itself (a disk file, the caller's line, a console it is told to use, a
// description of its own on a terminal) is held by one; a descriptor it inherits and must
// leave open (standard input, output and error, the BBS's socket) is held by none.
#pragma once

#include <unistd.h>

namespace platform {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes `fd` over (-1: none).
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor, or -1; still owned here.
  int get() const { return fd_; }
  // Closes the descriptor held (whatever the close says) and takes `fd` over instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Gives the descriptor up without closing it; nothing is then held.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace platform
