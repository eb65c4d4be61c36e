#include "kit/dropfile.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/dropformats.h"
#include "kit/exitcodes.h"
#include "kit/lintel.h"
#include "platform/dos/dosinfo.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/text/fields.h"
#include "quest/ascii.h"

namespace kit {

namespace {

constexpr std::size_t kLineMax = 255;
constexpr int kDropLines = 12;

// The number of a numeric drop-file line: blanks before it allowed, then an optional sign
// and decimal digits and nothing else; anything else counts as 0. A number beyond the
// field's range [lo, hi] is held at the nearer end of it: a BBS that writes 99999 minutes
// for a caller without a limit gives the most the field holds, not nothing.
long LineNumber(std::string_view line, long lo, long hi) {
  const std::optional<int64_t> value =
      platform::text::WholeDecimal(platform::text::TrimLeft(line), "+-");
  return value ? static_cast<long>(std::clamp<int64_t>(*value, lo, hi)) : 0;
}

}  // namespace

char LowerLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string UpperText(std::string_view text) { return quest::UpperAscii(text); }

std::string ProperCase(std::string_view text) {
  std::string out(text.substr(0, kLineMax));
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (i == 0 || out[i - 1] == ' ' || out[i - 1] == '-') {
      c = quest::UpperAscii(c);
    } else {
      c = LowerLetter(c);
    }
  }
  return out;
}

// True for any entry of that name: file, directory or other. DOS cut names at 79
// characters; Linux paths are longer and are taken whole.
bool FileExists(std::string_view name) { return !name.empty() && platform::EntryExists(name); }

std::optional<std::string> ProbeDir(std::string_view dir_in) {
  std::string dir(dir_in.substr(0, kLineMax));
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  // The root keeps its separator: without it there would be nothing left to enter.
  bool root = dir.empty() && !dir_in.empty();
  std::string target = root ? std::string("/") : dir;
  std::string saved;
  if (!platform::GetCurrentDir(&saved).ok() || !platform::ChangeDir(target).ok() ||
      !platform::ChangeDir(saved).ok()) {
    return std::nullopt;
  }
  return root ? std::string("/") : dir + "/";
}

void ReadDropFile(Lintel& k, char node, std::string_view dir) {
  const DropFileChoice choice = ChooseDropFile(k, node, dir);
  k.DoorState.DropFilePath = platform::ResolvePath(choice.path);
  if (choice.format != DropFormat::kDorinfo) {
    ReadDropFormat(k, choice);
    return;
  }

  std::string lines[kDropLines + 1];
  {
    platform::TextReader reader(k.files);
    OpenDropFile(k, choice, reader);
    platform::Status read;
    for (int n = 1; n <= kDropLines; ++n) {
      lines[n] = reader.ReadLine(kLineMax, &read);
      if (!read.ok()) platform::RunError(read.code(), platform::unit::kDropFile);
    }
    reader.Close();
  }

  DoorStateRecord& state = k.DoorState;
  state.BbsName = UpperText(lines[1]);
  const std::string& port = lines[4];
  static const char* const kPorts[] = {"COM0", "COM1", "COM2", "COM3", "COM4"};
  for (int p = 0; p < 5; ++p) {
    if (port.find(kPorts[p]) == std::string::npos) continue;
    state.LocalMode = p == 0;
    if (p > 0) state.ComPort = static_cast<uint8_t>(p - 1);
    break;
  }
  state.BaudText = lines[5];
  state.UserFirstName = lines[7];
  state.DropUserName = lines[8].empty() ? lines[7] : lines[7] + " " + lines[8];
  state.UserName = ProperCase(state.DropUserName);
  state.UserLocation = lines[9];
  state.GraphicsMode = lines[10] == "0" ? 0 : 1;
  state.SecurityLevel = static_cast<uint16_t>(LineNumber(lines[11], 0, 65535));
  state.MinutesLeft = static_cast<int16_t>(LineNumber(lines[12], -32768, 32767));
  // Another node's DORINFOn.DEF, taken for want of this node's, names the node it is for.
  if (choice.node != node) state.NodeChar = choice.node;
}

}  // namespace kit
