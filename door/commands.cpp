// The screen and answer commands of a script, each working on the current upper-cased line.
#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "kit/inputline.h"
#include "kit/lintel.h"
#include "kit/showfile.h"
#include "kit/statusline.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "platform/console/terminal.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "quest/answer_format.h"
#include "quest/questions.h"
#include "quest/script.h"

namespace door {

namespace {

const std::string& Line(const Door& d) { return d.Interp.CurrentLine.str(); }

uint8_t Byte(int16_t n) { return static_cast<uint8_t>(n); }

}  // namespace

void DoCapitals(Door& d) { d.Interp.CapitalsOn = quest::CapitalsOn(Line(d)); }

void DoAsk(Door& d) {
  const quest::AskFields f = quest::ReadAsk(Line(d));
  const uint16_t upper = d.Interp.CapitalsOn ? 1 : 0;
  // REQUIRE and NUMERIC hold for this ASK alone.
  const int16_t require = d.Interp.RequireLength;
  const std::optional<quest::RangeFields> range = d.Interp.NumericRange;
  d.Interp.RequireLength = 0;
  d.Interp.NumericRange.reset();
  // The typed characters are echoed in whatever colour the caller's screen last received.
  const int longest = std::clamp<int>(f.length, 0, kit::kLongestAnswer);
  const bool rules = (require > 0 || range) && quest::RulesCanPass(longest, require, range);
  // A key that cannot lead to a number in the range is refused as it is typed.
  const kit::LineRule number_so_far = [&](std::string_view typed) {
    return quest::NumericPrefix(typed, range->low, range->high);
  };
  // Whatever the rules, no answer is the answer file's line of dashes.
  std::string answer = kit::InputLineKept(
      d.lintel, upper, f.length,
      [&](std::string_view typed) {
        if (IsBlockDashLine(typed)) return false;
        return !rules || (quest::LongEnough(typed, require) &&
                          (!range || quest::NumericAnswer(typed, range->low, range->high)));
      },
      rules && range ? &number_so_far : nullptr);
  if (rules && range) answer = *quest::NumericAnswer(answer, range->low, range->high);
  if (f.slot >= 1 && f.slot <= kSlots) d.AnswerSlots[f.slot] = answer;
}

void DoChangeColor(Door& d) {
  const quest::ColorFields f = quest::ReadChangeColor(Line(d));
  // Sent at once; CurrentColor stays, so a following text in that colour sends no change.
  kit::SetColor(d.lintel, Byte(f.background), Byte(f.foreground), f.blink ? 1 : 0);
}

void DoClearScreen(Door& d) {
  kit::ClearScreen(d.lintel);
  kit::GotoXY(d.lintel, 1, 1);
}

void DoBlankLine(Door& d) { kit::SendLine(d.lintel, 0, 0, 0, " "); }

void DoDisplay(Door& d) {
  const quest::DisplayFields f = quest::ReadDisplay(Line(d));
  SayColored(d.lintel, Byte(f.background), Byte(f.foreground), f.text);
}

void DoDisplayLf(Door& d) {
  const quest::DisplayFields f = quest::ReadDisplayLf(Line(d));
  SayColored(d.lintel, Byte(f.background), Byte(f.foreground), f.text);
  kit::NewLine(d.lintel);
}

void DoDisplayFile(Door& d) { kit::ShowFile(d.lintel, quest::ReadDisplayFile(Line(d))); }

void DoSpace(Door& d) { SayText(d.lintel, 7, " "); }

void DoGetChoice(Door& d) { GetChoice(d.lintel, quest::ReadGetChoice(Line(d))); }

void DoListAnswer(Door& d) {
  if (const kit::PString<255>* text = SlotText(d, quest::ReadListAnswer(Line(d)))) {
    SayLine(d.lintel, 11, text->str());
  }
}

void DoOutputAnswer(Door& d) {
  const quest::SlotTextFields f = quest::ReadOutputAnswer(Line(d));
  SayText(d.lintel, 3, f.text + " ");
  if (const kit::PString<255>* text = SlotText(d, f.slot)) SayLine(d.lintel, 11, text->str());
}

void DoPause(Door& d) {
  SayText(d.lintel, 14, "[");
  SayText(d.lintel, 15, "Press any key to continue");
  SayText(d.lintel, 14, "]");
  kit::GetKey(d.lintel);
  kit::NewLine(d.lintel);
}

void DoQuit(Door& d) {
  d.Interp.ScriptFile.Close();
  Farewell(d.lintel);
}

void DoRequire(Door& d) { d.Interp.RequireLength = quest::ReadRequire(Line(d)); }

void DoNumeric(Door& d) {
  const quest::RangeFields f = quest::ReadNumeric(Line(d));
  // A range that holds no value would refuse every answer: such a line sets no rule.
  if (f.low <= f.high) {
    d.Interp.NumericRange = f;
  } else {
    d.Interp.NumericRange.reset();
  }
}

void DoChoose(Door& d) {
  const quest::SlotTextFields f = quest::ReadChoose(Line(d));
  const char key = GetChoice(d.lintel, f.text);
  // The key stands as a typed answer: echoed as it is kept, then the line end.
  const kit::ColorTriple& c = d.lintel.DoorState.CurrentColor;
  kit::SendText(d.lintel, c.background, c.foreground, c.blink, std::string(1, key));
  kit::NewLine(d.lintel);
  if (d.lintel.DoorState.StatusLineOn) kit::DrawStatusLine(d.lintel);
  if (f.slot >= 1 && f.slot <= kSlots) d.AnswerSlots[f.slot] = std::string(1, key);
}

void DoGoto(Door& d) { JumpToLabel(d, quest::ReadGoto(Line(d))); }

void DoWhenAnswer(Door& d) {
  const quest::WhenAnswerFields f = quest::ReadWhenAnswer(Line(d));
  const kit::PString<255>* answer = SlotText(d, f.slot);
  if (answer && quest::AnswerEquals(answer->str(), f.text)) JumpToLabel(d, f.label);
}

namespace {

// Opens this questionnaire's answer file for reading under a shared lock, so that a save of
// another node is never seen half done. False when there is no such file (nothing saved yet);
// any other failure ends the door with its run-time report, as a failed save would.
bool OpenAnswerFile(Door& d, platform::File* file) {
  kit::Lintel& k = d.lintel;
  const std::string name = quest::AnswerFileName(d.QuestionnaireId.str());
  platform::Status status = k.files.Open(name, O_RDONLY, 0, file);
  const int code = status.code();
  if (code == platform::kErrFileNotFound || code == platform::kErrPathNotFound) return false;
  if (status.ok()) status = LockWholeFile(k, *file, false);
  if (!status.ok()) platform::RunError(status.code(), platform::unit::kAnswerFile);
  return true;
}

// Lets go of the answer file; `read` is how reading it went. A failure of either ends the
// door with its run-time report.
void CloseAnswerFile(Door& d, platform::File& file, const platform::Status& read) {
  // A lock that cannot be let go here goes with the close.
  (void)d.lintel.files.Unlock(file, 0, 0);
  const platform::Status closed = d.lintel.files.Close(file);
  const int code = read.ok() ? closed.code() : read.code();
  if (code != 0) platform::RunError(code, platform::unit::kAnswerFile);
}

}  // namespace

void DoAnswered(Door& d) {
  const std::string label = quest::ReadAnswered(Line(d));
  platform::File file;
  if (!OpenAnswerFile(d, &file)) return;
  bool found = false;
  const platform::Status read = quest::HasBlockOf(
      d.lintel.files, file, quest::CallerKey(d.lintel.DoorState.UserName.str()), &found);
  CloseAnswerFile(d, file, read);
  if (found) JumpToLabel(d, label);
}

namespace {

// The tally's order among groups of one count: that of their folded text in UTF-8, as the
// maker's tally orders its groups.
std::string OrderKey(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    const uint8_t b = static_cast<uint8_t>(c);
    out += b >= 0x20 && b < 0x7F ? std::string(1, c) : platform::term::GlyphUtf8(b);
  }
  return out;
}

struct Group {
  std::string shown;  // as first spelt
  std::string order;
  std::size_t count = 0;
  bool own = false;
};

// The set slots of `slots`: the answers a save of them writes.
std::size_t SetSlots(const Slots& slots) {
  return static_cast<std::size_t>(
      std::count_if(slots.begin() + 1, slots.end(), [](const auto& s) { return s != " "; }));
}

}  // namespace

void TallyRows(Door& d, int slot, std::size_t max_rows, std::vector<TallyRow>* rows) {
  rows->clear();
  if (slot < 1 || slot > kSlots || max_rows == 0) return;
  kit::Lintel& k = d.lintel;
  const std::optional<quest::ScriptQuestions> questions = quest::ReadQuestions(
      d.QuestionnaireId.str(),
      [&k](const std::string& file_name) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> lines;
        if (!platform::ReadTextLines(k.files, file_name, quest::kMaxLine, &lines).ok()) {
          return std::nullopt;
        }
        return lines;
      });
  const std::optional<std::size_t> place =
      questions ? quest::SlotPlace(*questions, slot) : std::nullopt;
  std::map<std::string, Group> groups;  // by folded text
  // Counting makes no string but for an answer met for the first time: the file may hold
  // hundreds of thousands of blocks, and TALLY costs about one reading of it.
  std::string folded;
  auto add = [&groups, &folded](std::string_view answer, bool own) {
    const std::string_view shown = quest::TrimmedAnswer(answer);
    quest::FoldAnswerInto(shown, &folded);
    auto at = groups.find(folded);
    if (at == groups.end()) {
      at = groups.emplace(folded, Group{}).first;
      at->second.shown = std::string(shown);
      at->second.order = OrderKey(at->first);
    }
    ++at->second.count;
    at->second.own = at->second.own || own;
  };
  if (place) {
    platform::File file;
    if (OpenAnswerFile(d, &file)) {
      quest::AnswerBlockReader reader(
          quest::AnswerBlockReader::AnswersSink([&](std::span<const std::string_view> answers) {
            if (quest::LabelsFit(*questions, answers.size())) add(answers[*place], false);
          }));
      const platform::Status read = quest::ReadAnswerFile(k.files, file, reader);
      CloseAnswerFile(d, file, read);
    }
  }
  // The caller's own answer, unless the last save of this call has put it in the file where
  // it was counted: a block that fits the questions, with this answer in the slot.
  if (d.AnswerSlots[slot] != " ") {
    const bool counted = place && d.LastSaved &&
                         (*d.LastSaved)[slot].str() == d.AnswerSlots[slot].str() &&
                         quest::LabelsFit(*questions, SetSlots(*d.LastSaved));
    if (counted) {
      groups[quest::FoldAnswer(quest::TrimAnswer(d.AnswerSlots[slot].str()))].own = true;
    } else {
      add(d.AnswerSlots[slot].str(), true);
    }
  }
  std::vector<Group> sorted;
  sorted.reserve(groups.size());
  for (auto& [key, group] : groups) sorted.push_back(std::move(group));
  std::sort(sorted.begin(), sorted.end(), [](const Group& a, const Group& b) {
    return a.count != b.count ? a.count > b.count : a.order < b.order;
  });
  const std::size_t whole = sorted.size() <= max_rows ? sorted.size() : max_rows - 1;
  for (std::size_t i = 0; i < whole; ++i) {
    rows->push_back({sorted[i].shown, sorted[i].count, sorted[i].own, false});
  }
  if (whole < sorted.size()) {
    TallyRow others{"", 0, false, true};
    for (std::size_t i = whole; i < sorted.size(); ++i) {
      others.count += sorted[i].count;
      others.own = others.own || sorted[i].own;
    }
    rows->push_back(others);
  }
}

namespace {

// The caller's screen holds rows 1-23 above the status line: a heading and the rows.
constexpr std::size_t kTallyRowsShown = 22;
constexpr std::size_t kTallyAnswerWidth = 22;
constexpr std::size_t kTallyBarWidth = 40;
constexpr char kFullBlock = '\xDB';
constexpr char kCutMark = '\xAF';  // >> : the answer goes on past what is shown

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The answer as a row shows it: at most kTallyAnswerWidth characters, a longer one cut with
// the mark; a control byte of an old file shown as a blank.
std::string RowAnswer(const TallyRow& row) {
  if (row.others) return "(others)";
  if (row.answer.empty()) return "(empty)";
  std::string text = row.answer;
  for (char& c : text) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (text.size() > kTallyAnswerWidth) text = text.substr(0, kTallyAnswerWidth - 1) + kCutMark;
  return text;
}

}  // namespace

void DoTally(Door& d) {
  const int slot = quest::ReadTally(Line(d));
  if (slot < 1 || slot > kSlots) return;
  kit::Lintel& k = d.lintel;
  std::vector<TallyRow> rows;
  TallyRows(d, slot, kTallyRowsShown, &rows);
  if (rows.empty()) {
    SayLine(k, 14, "No answers yet.");
    return;
  }
  std::size_t total = 0, largest = 0;
  for (const TallyRow& row : rows) {
    total += row.count;
    largest = std::max(largest, row.count);
  }
  SayLine(k, 14, "Answers so far: " + std::to_string(total));
  for (const TallyRow& row : rows) {
    // Each row 78 columns wide: the caller's own answer is marked with "<" after its share.
    const std::size_t blocks =
        std::max<std::size_t>(1, (row.count * kTallyBarWidth * 2 + largest) / (2 * largest));
    const std::size_t percent = (row.count * 200 + total) / (2 * total);
    SayText(k, 11, "  " + Padded(RowAnswer(row), kTallyAnswerWidth) + " ");
    SayText(k, row.own ? 14 : 10, std::string(blocks, kFullBlock));
    SayText(k, 3,
            std::string(kTallyBarWidth - blocks + 1, ' ') +
                RightAligned(std::to_string(row.count), 5) + " " +
                RightAligned(std::to_string(percent), 3) + "%");
    if (row.own) {
      SayLine(k, 15, " <");
    } else {
      kit::NewLine(k);
    }
  }
}

}  // namespace door
