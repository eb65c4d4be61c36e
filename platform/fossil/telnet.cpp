#include "platform/fossil/telnet.h"

namespace platform {
namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;  // WILL, WONT, DO, DONT are 251 to 254
constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

}  // namespace

void TelnetFilter::Feed(std::string_view in, std::string& out) {
  for (char ch : in) {
    const uint8_t b = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else if (after_cr_ && (b == kLf || b == 0)) {
          after_cr_ = false;
        } else {
          out.push_back(ch);
          after_cr_ = (b == kCr);
        }
        break;
      case State::kSubIac:
        if (b == kSe) {
          state_ = State::kData;
          break;
        }
        if (b == kIac) {  // an escaped FF inside the subnegotiation
          state_ = State::kSub;
          break;
        }
        // IAC followed by anything else ends a malformed subnegotiation: the byte is taken
        // as a command, so that a client's stray SB cannot swallow all later keys.
        [[fallthrough]];
      case State::kIac:
        if (b == kIac) {
          out.push_back(ch);
          after_cr_ = false;
          state_ = State::kData;
        } else if (b >= kWill && b < kIac) {
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, a stray SE ...: no data
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
    }
  }
}

}  // namespace platform
