// The drop file DORINFOn.DEF (the others are in dropformats.h) and the small text and file
// operations around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kit {

class Lintel;

// Reads the drop file into the kit's DoorState: DORINFO{node}.DEF, or another that `dir` (a
// folder or a drop file, see ChooseDropFile) leads to. Ends the program with 5 (no drop file),
// 6 (bad directory) or the run-time failure of a drop file that exists but cannot be read.
void ReadDropFile(Lintel& k, char node, std::string_view dir);
std::string ProperCase(std::string_view text);
std::string UpperText(std::string_view text);
char LowerLetter(char c);
bool FileExists(std::string_view name);
// `dir` with one separator at its end, once the folder can be entered (and left again);
// nullopt when it cannot.
std::optional<std::string> ProbeDir(std::string_view dir);

}  // namespace kit
