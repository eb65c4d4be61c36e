// The drop files of today's BBS packages beside DORINFOn.DEF: DOOR32.SYS, DOOR.SYS and
// BBSDEV.DRP, which of them a run takes, and the caller's line they name.
//
// Every format is read with the DORINFOn.DEF reader's tolerances: the file name in any case,
// CR LF, LF or CR line ends, missing lines empty, blanks around numbers, numbers held to their
// field. A name is split into first and last at its first blank and proper-cased as the
// DORINFOn.DEF names are; the real name is taken where the file has one, else the alias.
#pragma once

#include <string>
#include <string_view>

#include "kit/doorstate.h"
#include "platform/dos/files.h"
#include "platform/text/cp437.h"

namespace kit {

class Lintel;

struct DropFileChoice {
  std::string path;  // as it is opened
  DropFormat format = DropFormat::kDorinfo;
  char node = '1';  // a DORINFOn.DEF's n
  // Why start-up ends should the file prove to be no regular file when it is opened: the
  // line of a missing drop file.
  std::string missing;
};

// The drop file for `node` that `where` (the second argument) leads to:
// - a file whose name is DORINFOn.DEF, DOOR32.SYS, DOOR.SYS or BBSDEV.DRP (any case): that file;
// - else a folder (empty: the current one), which must be one that can be entered (else the
//   program ends with 6), searched in this order: DORINFO{node}.DEF; the folder's only
//   DORINFOn.DEF (n a digit or letter); DOOR32.SYS; BBSDEV.DRP; the file the BBSDEV_DRP
//   setting names; DOOR.SYS. None of them: the program ends with 5.
// A FIFO, a device such as /dev/zero or a socket of a drop file's name (or a link to one)
// counts as missing, named in the argument too: reading one could wait for ever or never end.
// A folder of such a name is taken, and fails to open as a file.
// Before either end, `k.startup_failure` says why in one line.
DropFileChoice ChooseDropFile(Lintel& k, char node, std::string_view where);

// Opens the chosen drop file for `reader` without waiting. One that is no regular file when
// it is opened ends the program with 5, as a missing one does; one that cannot be opened ends
// it with that run-time failure.
void OpenDropFile(Lintel& k, const DropFileChoice& choice, platform::TextReader& reader);

// Reads DOOR32.SYS, DOOR.SYS or BBSDEV.DRP into DoorState (format and line included). A file
// that cannot be opened or read ends the program with that run-time failure. DOOR.SYS line 14,
// the caller's password, is skipped unread.
void ReadDropFormat(Lintel& k, const DropFileChoice& choice);

// UTF-8 text as code page 437: a character CP437 has no glyph for, and each malformed
// stretch of bytes, becomes '?'.
using platform::text::Utf8ToCp437;

// The node number as NodeChar: 0-9 their digit, 10-35 the letters A-Z (DORINFOA.DEF is node
// 10's file), above that '*'; `fallback` for a number below 0.
char NodeCharOf(long node, char fallback);

// The line the door opens for a call that a DOOR32.SYS, DOOR.SYS or BBSDEV.DRP described,
// with ASKWELL_LINE `setting` (null or empty: unset), and LocalMode as that makes it:
// - ASKWELL_LINE set: that line, and the call is remote on it;
// - else a socket handle that is an open socket: "fd:HANDLE"; a serial handle that is an
//   open terminal: that terminal as a serial line; a local call: local, except when its
//   handle (above 2) is an open socket: then the call is remote, on standard input and output
//   for a DOOR32.SYS (comm type 0 beside a socket: a BBS that relays the caller), on that
//   socket for a BBSDEV.DRP; anything else: standard input and output, remote.
// A DORINFOn.DEF's call is left as it is: its result is `setting` unchanged (or empty).
std::string DropFileLine(DoorStateRecord& state, const char* setting);

}  // namespace kit
