// askmaker: the machine's services, composed once, and the maker or one of its tools run on
// them. Without arguments askmaker is the interactive maker; with any, one of its tools, of
// which only --edit takes the terminal.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "maker/maker.h"
#include "maker/makerio.h"
#include "maker/tools.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/dos/settings.h"
#include "platform/dos/signals.h"

namespace {

// The maker's console on the terminal askmaker was started from: its screen on standard
// output, its keys from standard input, a hang-up the end of the run. Every end of `body`
// unwinds to here; the end runs the clean-ups, so the console is flushed and the terminal
// put back before the services are gone.
int OnStartingTerminal(const platform::Settings& settings, platform::Files& files,
                       const std::function<int(maker::Maker&)>& body) {
  platform::InstallSignalWatch();
  platform::RealClock clock;
  platform::ExitPath exits;
  platform::Console con(clock, exits);
  con.UseUtf8Terminals(settings.locale_utf8);
  con.ShowOn(1);
  con.KeyboardFrom(0, true);
  con.EndOnHangupSignal(true);
  maker::Maker m(con, files, exits);
  return exits.Run([&] { return body(m); });
}

}  // namespace

int main(int argc, char** argv) {
  // The environment, read once (the maker needs only its locale).
  const platform::Settings settings = platform::ReadSettingsFromEnvironment();
  platform::PosixFiles files;
  const maker::OnTerminal terminal = [&](const std::function<int(maker::Maker&)>& body) {
    return OnStartingTerminal(settings, files, body);
  };
  if (argc < 2) {
    const int code = terminal(maker::RunMaker);
    // Every end of the maker has unwound to here; nothing of it is left to run.
    std::fflush(nullptr);
    _exit(code & 0xFF);
  }
  return maker::ToolMain(files, std::vector<std::string>(argv + 1, argv + argc), std::cout,
                         std::cerr, terminal);
}
