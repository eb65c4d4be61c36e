#include "kit/dropformats.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/dropfile.h"
#include "kit/exitcodes.h"
#include "kit/lintel.h"
#include "platform/dos/clock.h"
#include "platform/dos/dosinfo.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/text/fields.h"
#include "quest/ascii.h"

namespace kit {

namespace {

constexpr std::size_t kLineMax = 255;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerLetter(c);
  return out;
}

// Blanks and tabs around a drop file's field do not count.
std::string_view Trim(std::string_view text) {
  return platform::text::Trim(text, platform::text::kBlankOrTab);
}

// A numeric line: blanks around it allowed, an optional sign and decimal digits; anything else
// is 0. Held at the nearer end of [lo, hi].
long Number(std::string_view line, long lo, long hi) {
  const std::optional<int64_t> value = platform::text::WholeDecimal(Trim(line), "+-");
  return value ? static_cast<long>(std::clamp<int64_t>(*value, lo, hi)) : 0;
}

bool IsNumber(std::string_view line) {
  return platform::text::WholeDecimal(Trim(line), "+-").has_value();
}

// The format a drop file's own name says (DORINFOn.DEF with n a digit or letter), if any.
bool FormatOfName(std::string_view base, DropFormat& format, char& node) {
  const std::string name = Lower(base);
  if (name == "door32.sys") {
    format = DropFormat::kDoor32;
  } else if (name == "door.sys") {
    format = DropFormat::kDoorSys;
  } else if (name == "bbsdev.drp") {
    format = DropFormat::kBbsdev;
  } else if (name.size() == 12 && name.compare(0, 7, "dorinfo") == 0 &&
             name.compare(8, 4, ".def") == 0 &&
             ((name[7] >= '0' && name[7] <= '9') || (name[7] >= 'a' && name[7] <= 'z'))) {
    format = DropFormat::kDorinfo;
    node = quest::UpperAscii(base[7]);
  } else {
    return false;
  }
  return true;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when `name` (any case) is there and may be a drop file: not a FIFO, a device or a
// socket (nor a link to one). A folder of a drop file's name is taken, as DOS takes it, and
// fails to open as a file.
bool IsDropFile(std::string_view name) {
  if (name.empty()) return false;
  const std::string path = platform::ResolvePath(name);
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// The folder's only DORINFOn.DEF (any n, any case of the name); empty when it has none or more
// than one.
std::string OnlyDorinfo(const std::string& folder, char& node) {
  const std::string real = platform::ResolvePath(folder.empty() ? std::string(".") : folder);
  std::error_code ec;
  std::string found;
  int count = 0;
  for (std::filesystem::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string base = it->path().filename().string();
    DropFormat format;
    char n = '1';
    if (!FormatOfName(base, format, n) || format != DropFormat::kDorinfo) continue;
    if (!IsDropFile(folder + base)) continue;
    if (++count > 1) return {};
    found = folder + base;
    node = n;
  }
  return count == 1 ? found : std::string();
}

std::string FolderShown(const std::string& folder) {
  if (!folder.empty()) return folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  std::string here;
  if (!platform::GetCurrentDir(&here).ok()) return ".";
  return here;
}

// The line of a missing drop file, for a search of `folder` (empty: the current one).
std::string MissingLine(char node, const std::string& folder) {
  return std::string("no DORINFO") + node + ".DEF, DOOR32.SYS, BBSDEV.DRP or DOOR.SYS in " +
         FolderShown(folder);
}

// Lines 1 to `count` of a drop file (index 0 unused), each cut to 255 bytes. Line `secret`
// (0: none) is passed over without a byte of it being kept.
std::vector<std::string> ReadLines(Lintel& k, const DropFileChoice& choice, int count,
                                   int secret = 0) {
  std::vector<std::string> lines(static_cast<std::size_t>(count) + 1);
  platform::TextReader reader(k.files);
  OpenDropFile(k, choice, reader);
  platform::Status read;
  for (int n = 1; n <= count; ++n) {
    std::string line = reader.ReadLine(n == secret ? 0 : kLineMax, &read);
    if (!read.ok()) platform::RunError(read.code(), platform::unit::kDropFile);
    if (n != secret) lines[static_cast<std::size_t>(n)] = std::move(line);
  }
  reader.Close();
  return lines;
}

// A full name split at its first blank into first and last; the full name proper-cased.
void SetNames(DoorStateRecord& state, std::string_view real, std::string_view alias) {
  std::string_view name = Trim(real).empty() ? Trim(alias) : Trim(real);
  const std::size_t blank = name.find(' ');
  const std::string_view first = name.substr(0, blank);
  std::string_view last;
  if (blank != std::string_view::npos) last = Trim(name.substr(blank + 1));
  state.UserFirstName = std::string(first);
  state.DropUserName =
      last.empty() ? std::string(first) : std::string(first) + " " + std::string(last);
  state.UserName =
      ProperCase(last.empty() ? std::string(first) : std::string(first) + " " + std::string(last));
  state.UserLocation = std::string();
}

// The connection text of a rate line: a number becomes "38400 BAUD", as DORINFOn.DEF words its
// own, so that the speed is the text's first word wherever it is shown; anything else is kept.
std::string RateText(std::string_view line) {
  const std::string_view rate = Trim(line);
  return IsNumber(rate) ? std::string(rate) + " BAUD" : std::string(rate);
}

void SetNode(DoorStateRecord& state, std::string_view line) {
  if (!IsNumber(line)) return;
  state.NodeNumber = Number(line, -1, 1000000);
  state.NodeChar = NodeCharOf(state.NodeNumber, state.NodeChar);
}

void ReadDoor32(DoorStateRecord& state, const std::vector<std::string>& l) {
  const long comm = IsNumber(l[1]) ? Number(l[1], -1, 3) : 0;
  state.DropLine = comm == 0   ? DropLineKind::kLocal
                   : comm == 1 ? DropLineKind::kSerial
                   : comm == 2 ? DropLineKind::kSocket
                               : DropLineKind::kStdio;
  state.DropHandle = IsNumber(l[2]) ? static_cast<int>(Number(l[2], -1, INT_MAX)) : -1;
  state.LocalMode = state.DropLine == DropLineKind::kLocal;
  state.BaudText = RateText(l[3]);
  state.BbsName = UpperText(Trim(l[4]));
  SetNames(state, l[6], l[7]);
  state.SecurityLevel = static_cast<uint16_t>(Number(l[8], 0, 65535));
  state.MinutesLeft = static_cast<int16_t>(Number(l[9], -32768, 32767));
  const std::string emulation = UpperText(Trim(l[10]));
  state.GraphicsMode =
      emulation == "ASCII" || (IsNumber(emulation) && Number(emulation, 0, 9) == 0) ? 0 : 1;
  SetNode(state, l[11]);
}

void ReadDoorSys(DoorStateRecord& state, const std::vector<std::string>& l) {
  // Line 1: COMn: (the colon may be missing); COM0: is a local call. A number above 4 is the
  // BBS's own (a descriptor): a remote call on the line the door is given.
  const std::string port = UpperText(Trim(l[1]));
  if (port.compare(0, 3, "COM") == 0) {
    std::string digits = port.substr(3);
    if (!digits.empty() && digits.back() == ':') digits.pop_back();
    if (IsNumber(digits) && digits.find_first_of("+-") == std::string::npos) {
      const long n = Number(digits, 0, 1000);
      state.LocalMode = n == 0;
      if (n >= 1 && n <= 4) state.ComPort = static_cast<uint8_t>(n - 1);
    }
  }
  state.DropLine = state.LocalMode ? DropLineKind::kLocal : DropLineKind::kUnsaid;
  state.BaudText = RateText(l[2]);
  SetNode(state, l[4]);
  SetNames(state, l[10], l[36]);
  state.UserLocation = l[11];
  state.SecurityLevel = static_cast<uint16_t>(Number(l[15], 0, 65535));
  state.MinutesLeft = static_cast<int16_t>(Number(l[19], -32768, 32767));
  const std::string graphics = UpperText(Trim(l[20]));
  state.GraphicsMode = graphics == "NG" || graphics == "7E" ? 0 : 1;
}

// Whole minutes from `now` (local time) until `until` (YYYY-MM-DDTHH:MM:SSZ, UTC); no time: the
// most the field holds; a time that cannot be read: 0.
int16_t MinutesUntil(const platform::WallTime& now, std::string_view until) {
  until = Trim(until);
  if (until.empty()) return 32767;
  int y, mo, d, h, mi, s;
  char z = 0;
  const std::string text(until);
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
      (z != 'Z' && z != 'z') || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
      mi > 59 || s > 60 || y < 1970) {
    return 0;
  }
  std::tm end = platform::TmOf(platform::WallTime{y, mo, d, h, mi, s, 0});
  std::tm here = platform::TmOf(now);
  const long long seconds =
      static_cast<long long>(timegm(&end)) - static_cast<long long>(mktime(&here));
  long long minutes = seconds / 60;
  if (seconds < 0 && seconds % 60 != 0) --minutes;  // whole minutes: towards the past
  return static_cast<int16_t>(std::clamp<long long>(minutes, -32768, 32767));
}

void ReadBbsdev(Lintel& k, const std::vector<std::string>& l) {
  DoorStateRecord& state = k.DoorState;
  const std::string connection = Lower(Trim(l[2]));
  state.DropLine = connection == "local"    ? DropLineKind::kLocal
                   : connection == "socket" ? DropLineKind::kSocket
                   : connection == "serial" ? DropLineKind::kSerial
                                            : DropLineKind::kStdio;
  state.DropHandle = IsNumber(l[3]) ? static_cast<int>(Number(l[3], -1, INT_MAX)) : -1;
  state.LocalMode = state.DropLine == DropLineKind::kLocal;
  SetNames(state, "", Utf8ToCp437(l[4]));
  state.DropUserName = std::string(Trim(l[4]));
  state.BaudText = std::string();
  const std::string ansi = UpperText(Trim(l[8]));
  state.GraphicsMode = ansi == "N" ? 0 : 1;
  state.MinutesLeft = MinutesUntil(k.clock.Now(), l[11]);
  state.CharacterSet = std::string(Trim(l[12]));
  state.BbsName = UpperText(Utf8ToCp437(Trim(l[15])));
  // The access level: a number, or the words for the sysop (255) and a co-sysop (254).
  const std::string level = Lower(Trim(l[17]));
  state.SecurityLevel = level == "sysop"     ? 255
                        : level == "cosysop" ? 254
                                             : static_cast<uint16_t>(Number(level, 0, 65535));
  SetNode(state, l[18]);
}

bool IsSocket(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

char NodeCharOf(long node, char fallback) {
  if (node < 0) return fallback;
  if (node <= 9) return static_cast<char>('0' + node);
  if (node <= 35) return static_cast<char>('A' + node - 10);
  return '*';
}

DropFileChoice ChooseDropFile(Lintel& k, char node, std::string_view where_in) {
  const std::string where(where_in.substr(0, kLineMax));
  DropFileChoice choice;
  choice.node = node;
  if (!where.empty() && platform::EntryExists(where) &&
      !IsDirectory(platform::ResolvePath(where)) &&
      FormatOfName(BaseName(where), choice.format, choice.node)) {
    const std::string_view base = BaseName(where);
    choice.missing = MissingLine(node, where.substr(0, where.size() - base.size()));
    if (!IsDropFile(where)) {
      k.startup_failure = choice.missing;
      platform::Halt(kExitNoDropFile);
    }
    choice.path = where;
    return choice;
  }
  std::string folder;
  if (!where.empty()) {
    k.startup_failure = "cannot enter the folder " + where;
    const std::optional<std::string> probed = ProbeDir(where);
    if (!probed) platform::Halt(kExitBadDirectory);
    folder = *probed;
    k.startup_failure.clear();
  }
  const std::string dorinfo = std::string("DORINFO") + node + ".DEF";
  choice.missing = MissingLine(node, folder);
  const auto take = [&](std::string path, DropFormat format) {
    choice.path = std::move(path);
    choice.format = format;
    return choice;
  };
  if (IsDropFile(folder + Lower(dorinfo)))
    return take(folder + Lower(dorinfo), DropFormat::kDorinfo);
  {
    char n = node;
    std::string only = OnlyDorinfo(folder, n);
    if (!only.empty()) {
      choice.node = n;
      return take(std::move(only), DropFormat::kDorinfo);
    }
  }
  if (IsDropFile(folder + "door32.sys")) return take(folder + "door32.sys", DropFormat::kDoor32);
  if (IsDropFile(folder + "bbsdev.drp")) return take(folder + "bbsdev.drp", DropFormat::kBbsdev);
  const std::string& named = k.settings.bbsdev_drp;
  if (IsDropFile(named)) return take(named, DropFormat::kBbsdev);
  if (IsDropFile(folder + "door.sys")) return take(folder + "door.sys", DropFormat::kDoorSys);
  k.startup_failure = choice.missing;
  platform::Halt(kExitNoDropFile);
}

void OpenDropFile(Lintel& k, const DropFileChoice& choice, platform::TextReader& reader) {
  bool regular = false;
  if (platform::Status opened = reader.OpenRegular(choice.path, &regular); !opened.ok()) {
    platform::RunError(opened.code(), platform::unit::kDropFile);
  }
  if (!regular) {
    // Made a FIFO or a device since it was chosen: missing all the same.
    k.startup_failure = choice.missing;
    platform::Halt(kExitNoDropFile);
  }
}

void ReadDropFormat(Lintel& k, const DropFileChoice& choice) {
  DoorStateRecord& state = k.DoorState;
  switch (choice.format) {
    case DropFormat::kDoor32: {
      const std::vector<std::string> lines = ReadLines(k, choice, 11);
      ReadDoor32(state, lines);
      break;
    }
    case DropFormat::kDoorSys: {
      const std::vector<std::string> lines = ReadLines(k, choice, 36, 14);
      ReadDoorSys(state, lines);
      break;
    }
    case DropFormat::kBbsdev: {
      const std::vector<std::string> lines = ReadLines(k, choice, 19);
      ReadBbsdev(k, lines);
      break;
    }
    case DropFormat::kDorinfo: return;
  }
  state.DropFileFormat = choice.format;
}

std::string DropFileLine(DoorStateRecord& state, const char* setting) {
  const bool set = setting != nullptr && *setting != '\0';
  if (state.DropFileFormat == DropFormat::kDorinfo) return set ? setting : "";
  if (set) {
    state.LocalMode = false;
    return setting;
  }
  const int h = state.DropHandle;
  switch (state.DropLine) {
    case DropLineKind::kLocal:
      if (h > 2 && IsSocket(h)) {
        state.LocalMode = false;
        // A BBS that writes DOOR32.SYS comm type 0 beside a live socket relays the caller
        // through the door's standard input and output, and writes the caller's bytes into
        // them too: the socket is the BBS's own, never the door's line.
        if (state.DropFileFormat == DropFormat::kDoor32) return "";
        break;
      }
      state.LocalMode = true;
      return "";
    case DropLineKind::kSocket:
      if (IsSocket(h)) break;
      state.LocalMode = false;
      return "";
    case DropLineKind::kSerial:
      state.LocalMode = false;
      if (h >= 0 && fcntl(h, F_GETFD) >= 0 && isatty(h)) return "/dev/fd/" + std::to_string(h);
      return "";
    case DropLineKind::kUnsaid:
    case DropLineKind::kStdio: state.LocalMode = false; return "";
  }
  state.LocalMode = false;
  return "fd:" + std::to_string(h);
}

}  // namespace kit
