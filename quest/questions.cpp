/*
 * Finds which answer slots a script and the scripts it chains to fill, and the screen text that
 * stands before each question. It walks the lines in file order without running them, so both
 * outcomes of a condition are covered. One Walk gathers everything across the recursion, and its
 * result is moved out once, at the end. The lookup functions then work on that result, whose
 * sorted slots give each answer its place.
 */
#include "quest/questions.h"

#include <algorithm>
#include <set>

#include "quest/script.h"

namespace quest {
namespace {

constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 20;

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

bool IsSlot(int slot) { return slot >= kFirstSlot && slot <= kLastSlot; }

class Walk {
 public:
  explicit Walk(const ScriptSource& source) : source_(source) {}

  // Reads one script and, depth first, the scripts it chains to. False when it is not there.
  bool Script(std::string_view id) {
    // Marked before the file is read, so a chain back to this script ends instead of recursing for
    // ever, and a missing script is reported once.
    seen_.insert(UpperLine(id));
    const std::string name = ScriptFileName(id);
    const std::optional<std::vector<std::string>> lines = source_(name);
    if (!lines) return false;
    questions_.scripts.push_back(name);
    // What stands on the current screen line, and the last line that a DISPLAYLF ended.
    std::string line, last_line;
    // Looks through the whole script first, because the QUIT case needs the answer before the walk
    // has met later lines. One jump anywhere is enough, wherever it leads.
    const bool jumps = std::any_of(lines->begin(), lines->end(), [](const std::string& raw) {
      const std::optional<Command> c = Recognize(UpperLine(raw));
      return c == Command::Goto || c == Command::WhenAnswer || c == Command::Answered;
    });
    for (const std::string& raw : *lines) {
      const std::string upper = UpperLine(raw);
      const std::optional<Command> command = Recognize(upper);
      if (!command) continue;
      switch (*command) {
        case Command::Display: line += ReadDisplay(upper).text; break;
        case Command::DisplayLf:
          line += ReadDisplayLf(upper).text;
          // A blank line does not replace the last text, so a prompt followed by an empty
          // DISPLAYLF still serves the next question.
          if (std::string shown = Trim(line); !shown.empty()) last_line = shown;
          line.clear();
          break;
        case Command::Space: line += ' '; break;
        case Command::Ask:
        case Command::Choose: {
          const std::string on_line = Trim(line);
          const int slot = *command == Command::Ask ? ReadAsk(upper).slot : ReadChoose(upper).slot;
          // Text on the question's own line wins; otherwise the last finished line is the prompt.
          // Both are then cleared, so a second question with no text of its own does not inherit
          // the first one's.
          Asked(slot, on_line.empty() ? last_line : on_line);
          line.clear();
          last_line.clear();
          break;
        }
        case Command::BlankLine:
        case Command::ClearScreen:
        case Command::DisplayFile:
        case Command::ListAnswer:
        case Command::Pause:
        // The last finished line is kept here, so a prompt shown before a pause still counts.
        case Command::Tally: line.clear(); break;
        case Command::OutputAnswer:
          if (IsSlot(ReadOutputAnswer(upper).slot)) line.clear();
          break;
        case Command::IfYes: {
          const std::string next = ReadIfYes(upper).id;
          // The walk goes on below after the chained script returns, as the caller may not have
          // said yes. That script starts with its own empty screen text.
          if (seen_.count(next) == 0 && !Script(next)) {
            questions_.missing.push_back(ScriptFileName(next));
          }
          break;
        }
        // Returning ends this script only; one that chained to it carries on.
        case Command::Quit:
          // A jump may lead past QUIT to a LABEL; without jumps nothing after it runs.
          if (!jumps) return true;
          line.clear();
          last_line.clear();
          break;
        default: break;
      }
    }
    return true;
  }

  ScriptQuestions Result() {
    // SlotPlace relies on this order: slots met as 7, 2, 5 become 2, 5, 7, and slot 5 is at place
    // 1.
    std::sort(questions_.slots.begin(), questions_.slots.end());
    return std::move(questions_);
  }

 private:
  void Asked(int slot, const std::string& prompt) {
    if (!IsSlot(slot)) return;
    if (std::find(questions_.slots.begin(), questions_.slots.end(), slot) ==
        questions_.slots.end()) {
      questions_.slots.push_back(slot);
    }
    // Creates the entry even when there is no prompt, so an empty list is possible and
    // QuestionLabel tests for it.
    std::vector<std::string>& prompts = questions_.prompts[slot];
    if (!prompt.empty() && std::find(prompts.begin(), prompts.end(), prompt) == prompts.end()) {
      prompts.push_back(prompt);
    }
  }

  // Held by reference, so the source must outlive the walk.
  const ScriptSource& source_;
  std::set<std::string> seen_;
  ScriptQuestions questions_;
};

}  // namespace

std::optional<ScriptQuestions> ReadQuestions(std::string_view id, const ScriptSource& source) {
  Walk walk(source);
  // Only a missing first script gives no result; missing chained ones are listed in the result.
  if (!walk.Script(id)) return std::nullopt;
  return walk.Result();
}

std::string QuestionLabel(const ScriptQuestions& questions, int slot) {
  const auto found = questions.prompts.find(slot);
  if (found == questions.prompts.end() || found->second.empty()) {
    return "slot " + std::to_string(slot);
  }
  std::string label;
  for (const std::string& prompt : found->second) {
    if (!label.empty()) label += " / ";
    label += prompt;
  }
  return label;
}

// Compares counts only, not which slots were filled.
bool LabelsFit(const ScriptQuestions& questions, std::size_t answers) {
  return answers == questions.slots.size();
}

std::optional<std::size_t> SlotPlace(const ScriptQuestions& questions, int slot) {
  const auto found = std::find(questions.slots.begin(), questions.slots.end(), slot);
  if (found == questions.slots.end()) return std::nullopt;
  return static_cast<std::size_t>(found - questions.slots.begin());
}

}  // namespace quest
