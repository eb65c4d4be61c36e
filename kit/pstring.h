// String[n]: a text of 0 to n bytes (code page 437); assigning a longer text keeps its first n.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kit {

template <std::size_t N>
class PString {
 public:
  PString() = default;
  PString(std::string_view s) { assign(s); }  // NOLINT: assignment from text is the point
  PString(const char* s) { assign(s); }       // NOLINT
  PString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  PString& operator=(const char* s) {
    assign(s);
    return *this;
  }
  PString& operator=(const std::string& s) {
    assign(s);
    return *this;
  }

  const std::string& str() const { return s_; }
  operator const std::string&() const { return s_; }  // NOLINT
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  char operator[](std::size_t i) const { return s_[i]; }
  static constexpr std::size_t capacity() { return N; }
  bool operator==(std::string_view other) const { return s_ == other; }

 private:
  void assign(std::string_view s) { s_.assign(s.substr(0, N)); }
  std::string s_;
};

}  // namespace kit
