// The programs' settings from the environment (DOS's SET variables), read once, at start-up,
// into one plain value that the program's start-up hands to whatever needs it, as it hands the
// clock and the files. Nothing below a program's main reads the environment itself, so a test
// builds the value it wants instead of changing the process's environment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/dos/stall.h"

namespace platform {

struct Settings {
  // ASKWELL_LINE: where the caller is (unset: nullopt; see fossil.h, LineIsStdio).
  std::optional<std::string> line;
  // ASKWELL_TELNET=negotiate: a socket call is opened with telnet option negotiation.
  bool telnet_negotiate = false;
  // ASKWELL_TERMINAL as it is set (empty when unset).
  std::string terminal;
  // ASKWELL_CONSOLE: where the local screen goes (unset: nullopt).
  std::optional<std::string> console;
  // ASKWELL_STALL_SECONDS as milliseconds (StallBoundMs): the bound of every wait on the
  // outside.
  int64_t stall_ms = kDefaultStallMs;
  // ASKWELL_VALIDATE_PROGRAM (empty when unset).
  std::string validate_program;
  // OUTBUFF as it is set (empty when unset).
  std::string outbuff;
  // BBSDEV_DRP: the path of a BBSDEV.DRP (empty when unset).
  std::string bbsdev_drp;
  // Whether the locale of characters (LC_ALL, LC_CTYPE, LANG) draws the sysop's terminal and
  // reads its keys in UTF-8 (LocaleIsUtf8).
  bool locale_utf8 = true;
};

// A variable's value, nullopt when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The settings from `lookup`, each variable asked once.
Settings ReadSettings(const EnvironmentLookup& lookup);
// The settings from the process's environment: what a program's main reads, once.
Settings ReadSettingsFromEnvironment();

// The settings that name the locale of characters, the first set one winning.
inline constexpr const char* kLocaleSettings[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// Whether the terminal is drawn (and its keys read) in UTF-8. With no locale set at all
// (LC_ALL, LC_CTYPE and LANG unset or empty, as in a fresh root or a service's environment)
// the C locale would say ASCII, yet today's terminals are UTF-8: then UTF-8. A locale that is
// set is taken at its word, so a sysop whose terminal is 8-bit says so with LANG=C.
bool LocaleIsUtf8(const EnvironmentLookup& lookup);

}  // namespace platform
