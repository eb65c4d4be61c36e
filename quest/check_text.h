// The checker's findings and its reading of a script as text, in the form compilers use
// (NAME:LINE:COLUMN: warning: ...), UTF-8 throughout: what askmaker --check writes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "quest/check.h"

namespace quest {

// The findings of one script, one line each: "NAME:LINE:COLUMN: warning: ...".
void WriteFindings(std::ostream& out, const std::string& shown_name, const ScriptCheck& check);
std::string FindingsText(const std::string& shown_name, const ScriptCheck& check);
// Every line of the script `lines`, checked as `check`, as the door reads it (its command,
// each field with its columns, text and value), each followed by its findings.
void WriteExplain(std::ostream& out, const std::string& shown_name,
                  const std::vector<std::string>& lines, const ScriptCheck& check);
std::string ExplainText(const std::string& shown_name, const std::vector<std::string>& lines,
                        const ScriptCheck& check);

}  // namespace quest
