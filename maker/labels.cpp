#include "maker/labels.h"

#include <algorithm>
#include <set>

#include "platform/dos/files.h"
#include "platform/text/fields.h"
#include "quest/script.h"

namespace maker {
namespace {

constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 20;

bool IsSlot(int slot) { return slot >= kFirstSlot && slot <= kLastSlot; }

class Walk {
 public:
  explicit Walk(const ScriptSource& source) : source_(source) {}

  // Reads one script and, depth first, the scripts it chains to. False when it is not there.
  bool Script(std::string_view id) {
    seen_.insert(quest::UpperLine(id));
    const std::string name = quest::ScriptFileName(id);
    const std::optional<std::vector<std::string>> lines = source_(name);
    if (!lines) return false;
    questions_.scripts.push_back(name);
    // What stands on the current screen line, and the last line that a DISPLAYLF ended.
    std::string line, last_line;
    const bool jumps = std::any_of(lines->begin(), lines->end(), [](const std::string& raw) {
      const std::optional<quest::Command> c = quest::Recognize(quest::UpperLine(raw));
      return c == quest::Command::Goto || c == quest::Command::WhenAnswer;
    });
    for (const std::string& raw : *lines) {
      const std::string upper = quest::UpperLine(raw);
      const std::optional<quest::Command> command = quest::Recognize(upper);
      if (!command) continue;
      switch (*command) {
        case quest::Command::Display: line += quest::ReadDisplay(upper).text; break;
        case quest::Command::DisplayLf:
          line += quest::ReadDisplayLf(upper).text;
          if (std::string shown(platform::text::Trim(line)); !shown.empty()) last_line = shown;
          line.clear();
          break;
        case quest::Command::Space: line += ' '; break;
        case quest::Command::Ask:
        case quest::Command::Choose: {
          const std::string on_line(platform::text::Trim(line));
          const int slot = *command == quest::Command::Ask ? quest::ReadAsk(upper).slot
                                                           : quest::ReadChoose(upper).slot;
          Asked(slot, on_line.empty() ? last_line : on_line);
          line.clear();
          last_line.clear();
          break;
        }
        case quest::Command::BlankLine:
        case quest::Command::ClearScreen:
        case quest::Command::DisplayFile:
        case quest::Command::ListAnswer:
        case quest::Command::Pause: line.clear(); break;
        case quest::Command::OutputAnswer:
          if (IsSlot(quest::ReadOutputAnswer(upper).slot)) line.clear();
          break;
        case quest::Command::IfYes: {
          const std::string next = quest::ReadIfYes(upper).id;
          if (seen_.count(next) == 0 && !Script(next)) {
            questions_.missing.push_back(quest::ScriptFileName(next));
          }
          break;
        }
        case quest::Command::Quit:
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
    std::vector<std::string>& prompts = questions_.prompts[slot];
    if (!prompt.empty() && std::find(prompts.begin(), prompts.end(), prompt) == prompts.end()) {
      prompts.push_back(prompt);
    }
  }

  const ScriptSource& source_;
  std::set<std::string> seen_;
  ScriptQuestions questions_;
};

}  // namespace

std::optional<ScriptQuestions> ReadQuestions(std::string_view id, const ScriptSource& source) {
  Walk walk(source);
  if (!walk.Script(id)) return std::nullopt;
  return walk.Result();
}

std::optional<std::vector<std::string>> ReadScriptFile(platform::Files& files,
                                                       const std::string& file_name) {
  std::vector<std::string> lines;
  if (platform::ReadTextLines(files, file_name, quest::kMaxLine, &lines) != 0) return std::nullopt;
  return lines;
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

bool LabelsFit(const ScriptQuestions& questions, std::size_t answers) {
  return answers == questions.slots.size();
}

}  // namespace maker
