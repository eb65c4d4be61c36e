// Drop files as tests write them: DORINFO1.DEF, DOOR32.SYS and BBSDEV.DRP with a caller of
// their own, line by line in the order the BBS writes them. A test changes only the fields its
// case is about, so every other line stays the one the door is known to read.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// `lines`, each followed by `end`.
inline std::string DropText(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string out;
  for (const std::string& l : lines) {
    out += l;
    out += end;
  }
  return out;
}

// DORINFO1.DEF: by default the remote caller PAT QUILL of WILLOW CREEK BBS, on COM1 with
// graphics on, security 25 and 30 minutes left.
struct Dorinfo {
  std::string bbs = "WILLOW CREEK BBS";
  std::string sysop_first = "SAM";
  std::string sysop_last = "SYSOP";
  std::string port = "COM1";  // COM0: a local call
  std::string baud = "38400 BAUD,N,8,1";
  std::string networked = "0";
  std::string first = "PAT";
  std::string last = "QUILL";
  std::string city = "MILL VALLEY, CA";
  std::string graphics = "1";
  std::string security = "25";
  std::string minutes = "30";

  std::vector<std::string> Lines() const {
    return {bbs,   sysop_first, sysop_last, port,     baud,     networked,
            first, last,        city,       graphics, security, minutes};
  }
  std::string Text(std::string_view end = "\r\n") const { return DropText(Lines(), end); }
};

// The other caller tests use: JOHN SMITH of EXAMPLE BBS, security 20, 45 minutes left.
inline Dorinfo ExampleDorinfo(std::string port = "COM1") {
  Dorinfo d;
  d.bbs = "EXAMPLE BBS";
  d.sysop_first = "JANE";
  d.sysop_last = "DOE";
  d.port = std::move(port);
  d.first = "JOHN";
  d.last = "SMITH";
  d.city = "NEW YORK, NY";
  d.security = "20";
  d.minutes = "45";
  return d;
}

// DOOR32.SYS: by default Pat Quill of Willow Creek BBS on a socket (comm type 2).
struct Door32 {
  std::string comm_type = "2";  // 0 local, 1 serial, 2 socket
  std::string handle = "5";
  std::string baud = "38400";
  std::string bbs = "Willow Creek BBS";
  std::string record = "7";
  std::string name = "Pat Quill";
  std::string alias = "PQ";
  std::string security = "25";
  std::string minutes = "30";
  std::string emulation = "1";
  std::string node = "3";

  std::vector<std::string> Lines() const {
    return {comm_type, handle, baud, bbs, record, name, alias, security, minutes, emulation, node};
  }
  std::string Text() const { return DropText(Lines()); }
};

// BBSDEV.DRP: by default PQ of Willow Creek BBS on a socket, CP437, no end time.
struct Bbsdev {
  std::string version = "1.0";
  std::string connection = "socket";  // local, socket, serial, stdio
  std::string handle = "5";
  std::string alias = "PQ";
  std::string record = "7";
  std::string columns = "80";
  std::string rows = "24";
  std::string ansi = "Y";
  std::string line9 = "N";  // lines 9, 10 and 19: not read by the door
  std::string line10;
  std::string ends_at;  // when the caller's time ends, ISO 8601 ("": no limit)
  std::string charset = "IBM437";
  std::string language = "en-US";
  std::string software = "Soft";
  std::string bbs = "Willow Creek BBS";
  std::string sysop = "Sam";
  std::string level = "25";
  std::string node = "3";
  std::string line19 = "N";

  std::vector<std::string> Lines() const {
    return {version, connection, handle,   alias,    record, columns, rows,  ansi, line9, line10,
            ends_at, charset,    language, software, bbs,    sysop,   level, node, line19};
  }
  std::string Text() const { return DropText(Lines()); }
};

}  // namespace testsupport
