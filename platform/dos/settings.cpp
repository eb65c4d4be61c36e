#include "platform/dos/settings.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>

namespace platform {

bool LocaleIsUtf8(const EnvironmentLookup& lookup) {
  // The first locale setting that is set and not empty names the locale, as it does for the
  // C library's own reading of the environment.
  std::string chosen;
  for (const char* var : kLocaleSettings) {
    const std::optional<std::string> v = lookup(var);
    if (v && !v->empty()) {
      chosen = *v;
      break;
    }
  }
  if (chosen.empty()) return true;
  std::string name;
  // The locale is looked at without installing it: the programs' text rules are those of
  // code page 437, not of the locale.
  locale_t loc = newlocale(LC_CTYPE_MASK, chosen.c_str(), static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* codeset = nl_langinfo_l(CODESET, loc);
    if (codeset != nullptr) name = codeset;
    freelocale(loc);
  } else {
    name = chosen;
  }
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
}

Settings ReadSettings(const EnvironmentLookup& lookup) {
  Settings s;
  s.line = lookup("ASKWELL_LINE");
  s.telnet_negotiate = lookup("ASKWELL_TELNET") == std::optional<std::string>("negotiate");
  s.terminal = lookup("ASKWELL_TERMINAL").value_or("");
  s.console = lookup("ASKWELL_CONSOLE");
  const std::optional<std::string> stall = lookup("ASKWELL_STALL_SECONDS");
  s.stall_ms = StallBoundMs(stall ? stall->c_str() : nullptr);
  s.validate_program = lookup("ASKWELL_VALIDATE_PROGRAM").value_or("");
  s.outbuff = lookup("OUTBUFF").value_or("");
  s.bbsdev_drp = lookup("BBSDEV_DRP").value_or("");
  s.locale_utf8 = LocaleIsUtf8(lookup);
  return s;
}

Settings ReadSettingsFromEnvironment() {
  return ReadSettings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace platform
