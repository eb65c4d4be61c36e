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
  // Appends the data bytes carried by `in` to `out`. While negotiating, the answers to the
  // client's requests are kept for TakeReplies.
  void Feed(std::string_view in, std::string& out);

  // Negotiation (off until this is called; without it nothing is ever answered): returns the
  // opening offer, IAC WILL ECHO and IAC WILL SGA. From then on the client's requests are
  // answered as RFC 854 and RFC 1143 have it: the door echoes and suppresses go-ahead, lets
  // the client suppress go-ahead and report its window size (NAWS), and refuses everything
  // else; a request that changes nothing is not answered, so that no exchange can loop.
  std::string StartNegotiating();
  // The answers owed to the client since the last call.
  std::string TakeReplies();
  // The window size the client last reported (0 until it has).
  int WindowWidth() const { return width_; }
  int WindowHeight() const { return height_; }

 private:
  // An option's state on one side, the four states of RFC 1143 (this side never changes its
  // mind once it has asked, so the queue bit is not needed).
  enum class Q : uint8_t { kNo, kYes, kWantNo, kWantYes };
  void Request(uint8_t verb, uint8_t option);
  void Subnegotiation();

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
  uint8_t verb_ = 0;  // the WILL, WONT, DO or DONT whose option byte comes next
  bool negotiating_ = false;
  Q us_[256] = {};   // the options this side performs (WILL/WONT)
  Q him_[256] = {};  // the options the client performs (DO/DONT)
  std::string replies_;
  std::string sub_;  // a subnegotiation's bytes, kept while negotiating (bounded)
  int width_ = 0, height_ = 0;
};

}  // namespace platform
