// Status: the one shape of a recoverable failure at a seam (the files, the caller's line, the
// local console), or of success.
//
// A failure carries the DOS-style number that a run-time failure ends the program with and a
// BBS batch file reads as its errorlevel (the kErr* numbers below), the POSIX error behind it
// (0 when there is none), the operation that failed ("open", "read", "write", "lock", "sync",
// "connect", "resolve", ...) and the path or address it was done to. A failure that is no
// POSIX error (a resolver's answer, a setting that names nothing) says why in a detail text.
// Success costs one null pointer: the seam's reads and writes return it on every call.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrTooManyFiles = 4;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrSharing = 32;
inline constexpr int kErrLock = 33;
inline constexpr int kErrDiskRead = 100;   // also reading past the end
inline constexpr int kErrDiskWrite = 101;  // also a full disk
inline constexpr int kErrFileNotOpen = 103;

// The DOS-style number for a POSIX error met by a file operation. `writing` picks 101 over
// 100 for errors that have no closer number (EIO, ENOSPC).
int DosError(int posix_errno, bool writing = false);

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  // A failure numbered `code` (not 0), behind which stands `posix_errno` (0: none).
  Status(int code, int posix_errno, std::string_view operation, std::string_view path,
         std::string_view detail = {});
  // A failure of a POSIX call that set `posix_errno`, numbered as DosError numbers it.
  static Status FromErrno(int posix_errno, bool writing, std::string_view operation,
                          std::string_view path);

  // A copy is the same failure; a Status moved from is a success.
  Status(const Status& other);
  Status& operator=(const Status& other);
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  bool ok() const { return failure_ == nullptr; }
  // The DOS-style number; 0 on success.
  int code() const { return ok() ? 0 : failure_->code; }
  // The POSIX error behind the failure; 0 on success and when there is none.
  int posix_errno() const { return ok() ? 0 : failure_->posix_errno; }
  // Empty on success.
  const std::string& operation() const;
  const std::string& path() const;
  const std::string& detail() const;
  // The reason in a few words, as the messages that name it need it: the detail when there
  // is one, else the POSIX error's text (strerror), else "error N" with the DOS number.
  // Empty on success.
  std::string Text() const;
  // The reason as the sysop reads it after the name of what failed: for a POSIX error alone
  // "cannot OPERATION: " and its text ("cannot open: Permission denied"), else the Text (a
  // detail says the whole of it). Empty on success.
  std::string Reason() const;

 private:
  struct Failure {
    int code;
    int posix_errno;
    std::string operation, path, detail;
  };
  std::unique_ptr<const Failure> failure_;  // null: success
};

}  // namespace platform
