#include <iostream>
#include <string>
#include <vector>

#include "maker/maker.h"
#include "maker/tools.h"
#include "platform/dos/files.h"

// Without arguments askmaker is the interactive maker; with any, one of its tools.
int main(int argc, char** argv) {
  platform::PosixFiles files;
  if (argc < 2) return maker::MakerMain(files);
  return maker::ToolMain(files, std::vector<std::string>(argv + 1, argv + argc), std::cout,
                         std::cerr);
}
