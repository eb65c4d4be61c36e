// The questions of a questionnaire for the maker's reports (quest/questions.h), and reading a
// script file from the disk for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quest/questions.h"

namespace platform {
class Files;
}

namespace maker {

using quest::LabelsFit;
using quest::QuestionLabel;
using quest::ReadQuestions;
using quest::ScriptQuestions;
using quest::ScriptSource;

// Reads a script file as the door does (its lines, 1Ah ending the file).
std::optional<std::vector<std::string>> ReadScriptFile(platform::Files& files,
                                                       const std::string& file_name);

}  // namespace maker
