#include <iostream>
#include <string>
#include <vector>

#include "maker/maker.h"
#include "maker/tools.h"

// Without arguments askmaker is the interactive maker; with any, one of its tools.
int main(int argc, char** argv) {
  if (argc < 2) return maker::MakerMain();
  return maker::ToolMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
