/*
 * Turns the checker's findings, and its field-by-field reading of a script, into UTF-8 text on a
 * stream. Script text and messages pass through Cp437ToUtf8 on the way out, but the shown name is
 * written as it comes, so the caller must pass it in UTF-8. The explaining writer reads each line
 * again and merges the findings in by line number, so the check must come from the same lines. The
 * string-returning forms run the stream writers, which keeps both outputs identical.
 */
#include "quest/check_text.h"

#include <sstream>

#include "platform/text/cp437.h"
#include "platform/text/fields.h"
#include "quest/script.h"

namespace quest {
namespace {

using platform::text::Cp437ToUtf8;
using platform::text::PadTo;

std::string FindingLine(const std::string& shown, const Finding& f) {
  std::string line = shown + ":" + std::to_string(f.line) + ":";
  if (f.column > 0) line += std::to_string(f.column) + ":";
  line += f.severity == Severity::kNote ? " note: " : " warning: ";
  return line + Cp437ToUtf8(f.message) + "\n";
}

// What a field's value means, for --explain.
std::string Meaning(const FieldReading& f) {
  const int v = f.value;
  switch (f.field->kind) {
    // Only the exact text OFF gives capitals off; a blank or misspelt field reads as on.
    case FieldKind::kSwitch: return f.text == "OFF" ? "capitals off" : "capitals on";
    case FieldKind::kBlink: return f.text == "Y" ? "blinks" : "steady";
    case FieldKind::kLength: return std::to_string(v);
    case FieldKind::kSlotFilled:
    case FieldKind::kSlotRead: return std::to_string(v) + (v >= 1 && v <= 20 ? "" : " (no slot)");
    case FieldKind::kForeground:
      return std::to_string(v) + " (" + std::string(ColorName(v & 0x0F)) + ")";
    case FieldKind::kBackground:
      // The number is printed as written but named by its low three bits, so 12 is shown with the
      // name of colour 4. A foreground keeps four bits.
      return std::to_string(v) + " (" + std::string(ColorName(v & 0x07)) + ")";
    case FieldKind::kLevel:
    case FieldKind::kMinLength:
    case FieldKind::kBound: return std::to_string(v);
    case FieldKind::kLabel: return f.text.empty() ? "(no name)" : f.text;
    case FieldKind::kFileName:
      if (f.text.find('.') != std::string::npos) return f.text;
      return f.text + ".ANS for ANSI callers when it is there, else " + f.text + ".ASC";
    case FieldKind::kScriptId: return ScriptFileName(f.text);
    // Empty for these kinds, which makes WriteExplain print the quoted text alone.
    case FieldKind::kText:
    case FieldKind::kKeys:
    case FieldKind::kChoiceKeys:
    case FieldKind::kAnswerText: return {};
  }
  return {};
}

std::string Range(int first, int last) {
  return first == last ? "column " + std::to_string(first)
                       : "columns " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

void WriteFindings(std::ostream& out, const std::string& shown_name, const ScriptCheck& check) {
  for (const Finding& f : check.findings) out << FindingLine(shown_name, f);
}

std::string FindingsText(const std::string& shown_name, const ScriptCheck& check) {
  std::ostringstream out;
  WriteFindings(out, shown_name, check);
  return out.str();
}

void WriteExplain(std::ostream& out, const std::string& shown_name,
                  const std::vector<std::string>& lines, const ScriptCheck& check) {
  // A cursor that only moves forward, so the findings must be in line order; one out of order
  // would hold back those after it.
  std::size_t next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineReading line = ReadScriptLine(static_cast<int>(i) + 1, lines[i]);
    out << shown_name << ":" << line.number << ": " << Cp437ToUtf8(line.text) << "\n";
    if (!line.command) {
      out << "    no command: the door skips this line\n";
    } else {
      const CommandWord& row = WordRow(*line.command);
      const int word_end = static_cast<int>(std::string_view(row.word).size());
      out << "    " << PadTo(BareWord(row), 12) << Range(1, word_end) << "\n";
      for (const FieldReading& f : line.fields) {
        std::string row_text =
            "    " + PadTo(f.field->name, 12) + PadTo(Range(f.field->first, f.field->last), 15);
        const std::string meaning = Meaning(f);
        const std::string quoted = "\"" + Cp437ToUtf8(f.text) + "\"";
        row_text += meaning.empty() ? quoted : PadTo(quoted, 7) + "  " + Cp437ToUtf8(meaning);
        out << row_text << "\n";
      }
      // Lines beyond the end of reached count as reached.
      if (i < check.reached.size() && !check.reached[i]) {
        out << "    after QUIT: the door never reads this line\n";
      }
    }
    // Outside the branches above, so a skipped line gets its findings too.
    for (; next < check.findings.size() && check.findings[next].line == line.number; ++next) {
      out << FindingLine(shown_name, check.findings[next]);
    }
  }
}

std::string ExplainText(const std::string& shown_name, const std::vector<std::string>& lines,
                        const ScriptCheck& check) {
  std::ostringstream out;
  WriteExplain(out, shown_name, lines, check);
  return out.str();
}

}  // namespace quest
