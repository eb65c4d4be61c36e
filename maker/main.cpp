#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "maker/maker.h"
#include "maker/tools.h"
#include "platform/dos/files.h"

// Without arguments askmaker is the interactive maker; with any, one of its tools.
int main(int argc, char** argv) {
  platform::PosixFiles files;
  if (argc < 2) {
    const int code = maker::MakerMain(files);
    // Every end of the maker has unwound to here; nothing of it is left to run.
    std::fflush(nullptr);
    _exit(code & 0xFF);
  }
  return maker::ToolMain(files, std::vector<std::string>(argv + 1, argv + argc), std::cout,
                         std::cerr);
}
