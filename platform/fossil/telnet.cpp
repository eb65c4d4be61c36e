/*
 * Strips telnet sequences from received bytes one byte at a time, passing on key data and
 * answering the option requests found in between. Feed drives the state machine; a finished
 * three-byte command goes to Request and a finished subnegotiation to Subnegotiation. Answers pile
 * up in replies_ until TakeReplies empties it, so the caller has to collect and send them after
 * feeding. Before StartNegotiating, sequences are still removed but change no option or window
 * size.
 */
#include "platform/fossil/telnet.h"

namespace platform {
namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;  // WILL, WONT, DO, DONT are 251 to 254
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSga = 3;
constexpr uint8_t kNaws = 31;
// Longer than any subnegotiation the door reads (NAWS takes four bytes, each maybe doubled).
constexpr size_t kSubKept = 16;

std::string Command(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

std::string TelnetFilter::StartNegotiating() {
  negotiating_ = true;
  us_[kEcho] = Q::kWantYes;
  us_[kSga] = Q::kWantYes;
  return Command(kWill, kEcho) + Command(kWill, kSga);
}

std::string TelnetFilter::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

void TelnetFilter::Request(uint8_t verb, uint8_t option) {
  if (!negotiating_) return;
  // DO and DONT concern options this side performs, WILL and WONT those the client performs. That
  // picks both the state table and the pair of verbs for the answer.
  const bool ours = verb == kDo || verb == kDont;
  const bool enable = verb == kDo || verb == kWill;
  Q& state = ours ? us_[option] : him_[option];
  const bool supported =
      ours ? (option == kEcho || option == kSga) : (option == kSga || option == kNaws);
  const uint8_t yes = ours ? kWill : kDo, no = ours ? kWont : kDont;
  if (enable) {
    switch (state) {
      case Q::kNo:
        if (supported) {
          state = Q::kYes;
          replies_ += Command(yes, option);
        } else {
          // The state stays kNo, so a repeated request for this option is refused again.
          replies_ += Command(no, option);
        }
        break;
      case Q::kYes: break;
      case Q::kWantNo: state = Q::kNo; break;  // a refusal of our WONT: nothing more is said
      // Our own WILL already asked, so DO 1 after StartNegotiating moves ECHO to kYes in silence.
      // WILL 31 finds kNo instead and is answered with DO 31.
      case Q::kWantYes: state = Q::kYes; break;
    }
  } else {
    switch (state) {
      case Q::kNo: break;
      case Q::kYes:
        state = Q::kNo;
        replies_ += Command(no, option);
        break;
      case Q::kWantNo:
      case Q::kWantYes: state = Q::kNo; break;
    }
  }
}

void TelnetFilter::Subnegotiation() {
  // Five bytes are the option and two big-endian sizes, with doubled FFs already collapsed by
  // Feed: 31, 0, 80, 0, 25 gives 80 by 25.
  if (negotiating_ && sub_.size() == 5 && static_cast<uint8_t>(sub_[0]) == kNaws &&
      him_[kNaws] == Q::kYes) {
    const auto byte = [this](size_t i) { return static_cast<uint8_t>(sub_[i]); };
    width_ = byte(1) << 8 | byte(2);
    height_ = byte(3) << 8 | byte(4);
  }
  sub_.clear();
}

void TelnetFilter::Feed(std::string_view in, std::string& out) {
  for (char ch : in) {
    // Where char is signed, FF would be negative and never equal kIac.
    const uint8_t b = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else if (after_cr_ && (b == kLf || b == 0)) {
          // Only one byte is dropped per CR: CR LF LF comes out as CR LF.
          after_cr_ = false;
        } else {
          out.push_back(ch);
          after_cr_ = (b == kCr);
        }
        break;
      case State::kSubIac:
        if (b == kSe) {
          Subnegotiation();
          state_ = State::kData;
          break;
        }
        if (b == kIac) {  // an escaped FF inside the subnegotiation
          if (negotiating_ && sub_.size() < kSubKept) sub_.push_back(ch);
          state_ = State::kSub;
          break;
        }
        sub_.clear();
        // IAC followed by anything else ends a malformed subnegotiation: the byte is taken
        // as a command, so that a client's stray SB cannot swallow all later keys.
        [[fallthrough]];
      case State::kIac:
        if (b == kIac) {
          out.push_back(ch);
          // The FF is data, so an LF after it no longer belongs to an earlier CR.
          after_cr_ = false;
          state_ = State::kData;
        } else if (b >= kWill && b < kIac) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sub_.clear();
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, a stray SE ...: no data
        }
        break;
      case State::kOption:
        // Any byte value is a valid index, as both option tables have 256 entries.
        Request(verb_, b);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (negotiating_ && sub_.size() < kSubKept) {
          sub_.push_back(ch);
        }
        break;
    }
  }
}

}  // namespace platform
