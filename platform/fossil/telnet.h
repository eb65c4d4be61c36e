// The telnet layer on received data.
//
// A caller may reach the door through a telnet client, directly or behind a BBS that passes
// the connection on untouched. What such a client sends besides the typed keys must not reach
// the door as keys: Enter arrives as CR LF or CR NUL (the door wants one CR), and option
// negotiation (IAC WILL/WONT/DO/DONT x, IAC SB ... IAC SE, IAC x) is interleaved with data.
// IAC IAC stands for one data byte FF. A plain serial caller never sends these sequences
// (FF aside), so the filter is applied on every line.
//
// The filter keeps its state between feeds: a sequence or a CR LF split over two reads is
// handled as if it had come in one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TelnetFilter {
 public:
  // Appends the data bytes carried by `in` to `out`.
  void Feed(std::string_view in, std::string& out);

 private:
  enum class State : uint8_t {
    kData,    // plain data
    kIac,     // after IAC
    kOption,  // after IAC WILL/WONT/DO/DONT: one option byte follows
    kSub,     // inside IAC SB ...
    kSubIac,  // after IAC inside a subnegotiation
  };
  State state_ = State::kData;
  // The last data byte was a CR: a following LF or NUL belongs to it and is dropped. Command
  // sequences between the two do not break the pair.
  bool after_cr_ = false;
};

}  // namespace platform
