// askmaker's command-line tools: what it does when it is started with arguments (without any,
// it is the interactive maker). They read files and write plain text to standard output and
// standard error; the console and the terminal's modes are never touched, but by --edit,
// which is the maker on an existing script (maker/editor.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "maker/makerio.h"
#include "platform/dos/files.h"

namespace maker {

// Exit codes of the tools.
inline constexpr int kToolOk = 0;
inline constexpr int kToolSomeUnread = 1;  // some block of the answer file could not be read
inline constexpr int kToolFailed = 2;      // a file cannot be read or output cannot be written
// The command line is wrong: the usual code of a usage error, apart from every other end so
// that a script calling a tool can tell a mistyped call from a file that cannot be read.
inline constexpr int kToolUsage = 64;

// Runs the tool that the first of `args` (the arguments after the program name, at least
// one) names, with the rest as its arguments:
//   --answers ID [--format text|csv|json] [--since YYYY-MM-DD] [--name TEXT] [--latest]
//   --tally ID [--format text|json] [--since YYYY-MM-DD] [--name TEXT] [--latest]
// --latest keeps each caller's newest block only (the last in the file; names compared as
// quest::CallerKey does), before --since and --name choose among them.
//   --check [--explain] [ID | FILE]...   (its exit codes: maker/check.h)
//   --edit ID
//   --help, -h, --version   (the usage or the version on `out`)
// An option's value may also follow it after "=". The files are read and written through
// `files`. Returns the exit code.
// --edit runs on `terminal`; no other tool touches it.
int ToolMain(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err, const OnTerminal& terminal);

}  // namespace maker
