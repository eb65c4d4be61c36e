#include "quest/check.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <utility>

#include "platform/text/fields.h"

namespace quest {
namespace {

constexpr int kPageLines = 24;        // a pausing display file's page, as the door pages it
constexpr int kLongestQuestion = 76;  // the widest answer a caller's line holds
constexpr int kLongestAnswer = 254;   // the door's line input takes no more
constexpr int kSlots = 20;

std::string Num(int n) { return std::to_string(n); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool Blank(char c) { return c == ' '; }

bool AllBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), Blank); }

std::string TrimRight(std::string_view text) {
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string Columns(int first, int last) {
  return first == last ? "column " + Num(first) : "columns " + Num(first) + "-" + Num(last);
}

// "is" or "are" for a column range.
const char* Are(int first, int last) { return first == last ? "is" : "are"; }

// A quoted piece of the line, shortened when long.
std::string Piece(std::string_view text) {
  if (text.size() > 24) return Quoted(std::string(text.substr(0, 21)) + "...");
  return Quoted(text);
}

// The edit distance of two words, a swap of neighbours counting as one edit.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string FirstToken(std::string_view text) {
  return std::string(text.substr(0, std::min(text.find(' '), text.size())));
}

bool IsSlot(int value) { return value >= 1 && value <= kSlots; }

// True for a field that must hold a value: left blank, the door reads 0 or an empty text,
// which names nothing (a colour, too, is then black, which is seldom what was meant).
bool Needed(const FieldColumns& field) {
  return field.without != nullptr || field.kind == FieldKind::kForeground ||
         field.kind == FieldKind::kBackground;
}

// "is" or "are" for a field's name ("the keys are").
const char* IsAre(const FieldColumns& field) {
  const std::string_view name = field.name;
  return !name.empty() && name.back() == 's' ? "are" : "is";
}

// --- Reading a line as the sysop meant it ------------------------------------------------

// The values of a command's fields as the sysop wrote them, separated by blanks rather than
// placed in columns: each field but a text one is the next word, a text is the rest of the
// line after one blank. None when the line does not hold one value per needed field and
// nothing more. `rest` is the line after the command word, in its own case.
std::optional<std::vector<std::string>> MeantValues(const CommandWord& row, std::string_view rest) {
  std::vector<std::string> values;
  std::size_t at = 0;
  for (const FieldColumns& field : row.fields) {
    if (field.kind == FieldKind::kText || field.kind == FieldKind::kAnswerText) {
      if (at < rest.size() && Blank(rest[at])) ++at;
      values.emplace_back(rest.substr(std::min(at, rest.size())));
      at = rest.size();
      continue;
    }
    while (at < rest.size() && Blank(rest[at])) ++at;
    std::size_t end = at;
    while (end < rest.size() && !Blank(rest[end])) ++end;
    std::string word(rest.substr(at, end - at));
    at = end;
    if (word.empty() && Needed(field)) return std::nullopt;
    if (IsNumberKind(field.kind) && !word.empty()) {
      // A number is what the door would read from the word: "5abc" is 5; a word that does
      // not start with one means nothing that can be told.
      const std::string up = UpperLine(word);
      if (ParseNumber(up) == 0 && up[0] != '0' && !HoldsOnlyNumber(up)) {
        return std::nullopt;
      }
      word = Num(ParseNumber(up));
    }
    values.push_back(std::move(word));
  }
  if (!AllBlank(rest.substr(std::min(at, rest.size())))) return std::nullopt;
  return values;
}

// The line the maker would write for these values; a command the maker has no form for
// gets each value at the first column of its field.
std::string Written(const CommandWord& row, const std::vector<std::string>& v) {
  switch (row.command) {
    case Command::Ask: return FormAsk(ParseNumber(v[0]), ParseNumber(v[1]));
    case Command::ChangeColor: {
      const std::string blink = UpperLine(v[2]);
      return FormChangeColor(ParseNumber(v[0]), ParseNumber(v[1]), blink == "Y" ? 'Y' : 'N');
    }
    case Command::Display: return FormDisplay(ParseNumber(v[0]), ParseNumber(v[1]), v[2]);
    case Command::DisplayLf: return FormDisplayLf(ParseNumber(v[0]), ParseNumber(v[1]), v[2]);
    case Command::DisplayFile: return FormDisplayFile(v[0]);
    case Command::ListAnswer: return FormListAnswer(ParseNumber(v[0]));
    case Command::IfYes: return FormIfYes(ParseNumber(v[0]), v[1]);
    case Command::Validate: return FormValidate(ParseNumber(v[0]), ParseNumber(v[1]));
    case Command::OutputAnswer: return FormOutputAnswer(ParseNumber(v[0]), v[1]);
    case Command::Require: return FormRequire(ParseNumber(v[0]));
    case Command::Numeric: return FormNumeric(ParseNumber(v[0]), ParseNumber(v[1]));
    case Command::Choose: return FormChoose(ParseNumber(v[0]), v[1]);
    case Command::Label: return FormLabel(v[0]);
    case Command::Goto: return FormGoto(v[0]);
    case Command::WhenAnswer: return FormWhenAnswer(ParseNumber(v[0]), v[1], v[2]);
    case Command::Answered: return FormAnswered(v[0]);
    case Command::Tally: return FormTally(ParseNumber(v[0]));
    default: break;
  }
  std::string line = row.word;
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    if (v[i].empty()) continue;
    const std::size_t first = static_cast<std::size_t>(row.fields[i].first - 1);
    if (line.size() < first) line.append(first - line.size(), ' ');
    line += v[i];
  }
  return line;
}

// --- One line on its own ---------------------------------------------------------------------

struct LineFindings {
  std::vector<Finding> list;
  bool columns = false;  // some finding about the columns, which a line written anew mends
  std::string fix;       // the line as it should be written, when a finding knows it
  int text_cut = 0;      // 1 + the index of a text field that runs past its last column
  void Add(FindingClass what, int column, std::string message) {
    if (what == FindingClass::kColumns) columns = true;
    list.push_back({0, column, Severity::kWarning, what, std::move(message)});
  }
  void Note(std::string message) {
    list.push_back({0, 0, Severity::kNote, FindingClass::kColumns, std::move(message)});
  }
};

// What a value out of its range makes the door do; empty when the value is in range.
std::string ValueProblem(const FieldColumns& field, int v) {
  switch (field.kind) {
    case FieldKind::kLength:
      if (v < 1) return "length " + Num(v) + ": " + field.without;
      if (v > kLongestQuestion) {
        return "length " + Num(v) + " is more than " + Num(kLongestQuestion) +
               ", the longest answer a caller's line holds: the answer can run past the end of "
               "the line" +
               (v > kLongestAnswer ? " (the door takes at most " + Num(kLongestAnswer) + ")"
                                   : std::string());
      }
      return {};
    case FieldKind::kSlotFilled:
    case FieldKind::kSlotRead:
      if (!IsSlot(v)) return "slot " + Num(v) + " is no answer slot (1-20): " + field.without;
      return {};
    case FieldKind::kForeground:
      if (v < 0 || v > 15) {
        return "foreground " + Num(v) + " is no colour (0-15): the door shows " + Num(v & 0x0F) +
               ", " + std::string(ColorName(v & 0x0F));
      }
      return {};
    case FieldKind::kBackground:
      if (v < 0 || v > 7) {
        return "background " + Num(v) + " is no background (0-7): the door shows " + Num(v & 0x07) +
               ", " + std::string(ColorName(v & 0x07));
      }
      return {};
    case FieldKind::kLevel:
      if (v < 1) return "level " + Num(v) + " (levels count from 1): " + field.without;
      return {};
    case FieldKind::kMinLength:
      if (v < 1) return "minimum length " + Num(v) + ": " + field.without;
      if (v > kLongestQuestion) {
        return "minimum length " + Num(v) + " is more than " + Num(kLongestQuestion) +
               ", the longest answer a caller's line holds";
      }
      return {};
    default: return {};
  }
}

// Why an answer longer than a caller's line is more than a matter of looks: the answer file
// frames each block with lines of 77 dashes and a heading, and an answer is a line of it.
void LongAnswerNote(const FieldColumns& field, int v, LineFindings* out) {
  if (field.kind != FieldKind::kLength || v <= kLongestQuestion) return;
  out->Note("an answer of more than " + Num(kLongestQuestion) +
            " characters can hold a line of 77 dashes or a heading like those that frame every "
            "block of the answer file, and readers of the file can take it for that framing");
}

// The word for a field in a message: "the slot", "the foreground".
std::string The(const FieldColumns& field) { return "the " + std::string(field.name); }

// The columns that no field reads, told by where they lie.
std::string Between(const CommandWord& row, int column) {
  const FieldColumns* before = nullptr;
  const FieldColumns* after = nullptr;
  for (const FieldColumns& f : row.fields) {
    if (f.last < column) before = &f;
    if (f.first > column && after == nullptr) after = &f;
  }
  if (before && after) return "between " + The(*before) + " and " + The(*after);
  if (after) return "between " + std::string(BareWord(row)) + " and " + The(*after);
  if (before) return "after " + The(*before);
  return "after " + std::string(BareWord(row));
}

// True when the first word of the switch's text looks meant as OFF.
bool LooksOff(std::string_view rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  const std::string word = FirstToken(UpperLine(rest.substr(start)));
  return word.size() >= 2 && Distance(word, "OFF") <= 1;
}

// The columns, the values and the command word of a command line. `original` is the line as
// written, `up` the same upper-cased.
void CheckCommandLine(const CommandWord& row, std::string_view original, const std::string& up,
                      LineFindings* out) {
  const std::string_view bare = BareWord(row);
  const int word_end = static_cast<int>(std::string_view(row.word).size());
  const int size = static_cast<int>(up.size());
  std::vector<bool> told(static_cast<std::size_t>(size) + 2, false);

  // A word that runs on: PAUSED is a PAUSE.
  const std::string token = FirstToken(up);
  if (token.size() > bare.size()) {
    out->Add(FindingClass::kWords, static_cast<int>(bare.size()) + 1,
             Quoted(FirstToken(original)) + " begins with the command word " + std::string(bare) +
                 ", so the door runs this line as " + std::string(bare));
    for (std::size_t c = 1; c <= token.size(); ++c) told[c] = true;
  }

  // Which field reads each column (-1: none).
  std::vector<int> owner(static_cast<std::size_t>(size) + 2, -1);
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    for (int c = row.fields[i].first; c <= row.fields[i].last && c <= size; ++c) {
      owner[static_cast<std::size_t>(c)] = static_cast<int>(i);
    }
  }
  auto at = [&](int c) { return c >= 1 && c <= size ? up[static_cast<std::size_t>(c - 1)] : ' '; };
  auto original_piece = [&](int first, int last) {
    return std::string(original.substr(static_cast<std::size_t>(first - 1),
                                       static_cast<std::size_t>(last - first + 1)));
  };

  bool switch_told = false;
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    const FieldColumns& f = row.fields[i];
    const std::string text = FieldText(up, f);
    const int value = ParseNumber(text);
    const std::string where = Columns(f.first, f.last);
    const bool off_meant = f.kind == FieldKind::kSwitch && text != "OFF" &&
                           LooksOff(original.substr(static_cast<std::size_t>(word_end)));

    // A value that runs on past its last column.
    const int next = f.last + 1;
    if (next <= size && owner[static_cast<std::size_t>(next)] == -1 && at(f.last) != ' ' &&
        at(next) != ' ' && !told[static_cast<std::size_t>(next)] && !off_meant) {
      int end = next;
      while (end + 1 <= size && at(end + 1) != ' ' &&
             owner[static_cast<std::size_t>(end) + 1] == -1) {
        ++end;
      }
      for (int c = next; c <= end; ++c) told[static_cast<std::size_t>(c)] = true;
      std::string message =
          The(f) + (IsAre(f)[0] == 'a' ? " run" : " runs") + " past column " + Num(f.last) + ": ";
      if (f.kind == FieldKind::kText) {
        message += "the door shows " + Columns(f.first, f.last) + " only, not " +
                   Piece(original_piece(next, end));
        out->text_cut = static_cast<int>(i) + 1;
      } else if (IsNumberKind(f.kind)) {
        message += "the door reads " + Num(value) + ", not " + Field(up, f.first, end);
      } else if (f.kind == FieldKind::kScriptId) {
        message += "the door chains to " + ScriptFileName(text) + ", not " +
                   ScriptFileName(Field(up, f.first, end));
      } else {
        message += "the door reads " + Quoted(text) + ", not " + Quoted(Field(up, f.first, end));
      }
      out->Add(FindingClass::kColumns, f.first, message);
    }

    if (off_meant) {
      out->Add(FindingClass::kValues, f.first,
               The(f) + " " + IsAre(f) + " read from " + where + ", " + Quoted(text) +
                   ": only OFF exactly there turns capitals off, so this line turns them on");
      out->fix = FormCapitals(false);
      switch_told = true;
    } else if (f.kind == FieldKind::kSwitch) {
      // Anything else there turns capitals on, as it is meant to.
    } else if (f.kind == FieldKind::kBlink) {
      if (!AllBlank(text) && text != "Y" && text != "N") {
        out->Add(FindingClass::kValues, f.first,
                 The(f) + " " + IsAre(f) + " read from " + where + ", " + Quoted(text) +
                     ": only Y there blinks, so the colour is steady");
      }
    } else if (AllBlank(text)) {
      if (Needed(f)) {
        std::string what;
        if (IsNumberKind(f.kind)) {
          what = std::string(f.name) + " 0, " +
                 (f.without != nullptr ? std::string(f.without) : std::string(ColorName(0)));
        } else {
          what = f.without;
        }
        std::string message = The(f) + " " + IsAre(f) + " read from " + where;
        message.append(", which ").append(Are(f.first, f.last)).append(" blank: ").append(what);
        out->Add(FindingClass::kColumns, f.first, message);
      }
    } else if (IsNumberKind(f.kind) && !HoldsOnlyNumber(text)) {
      std::string message = where + " hold" + (f.first == f.last ? "s " : " ") + Quoted(text) +
                            ", which is more than a number: the door reads " + std::string(f.name) +
                            " " + Num(value);
      const std::string problem = ValueProblem(f, value);
      if (!problem.empty()) message += "; " + problem;
      out->Add(FindingClass::kColumns, f.first, message);
      LongAnswerNote(f, value, out);
    } else if (IsNumberKind(f.kind)) {
      const std::string problem = ValueProblem(f, value);
      if (!problem.empty()) out->Add(FindingClass::kValues, f.first, problem);
      LongAnswerNote(f, value, out);
    }
  }
  if (switch_told) {
    for (int c = word_end + 1; c <= size; ++c) told[static_cast<std::size_t>(c)] = true;
  }

  // Characters in columns that no field reads.
  for (int c = word_end + 1; c <= size; ++c) {
    if (owner[static_cast<std::size_t>(c)] != -1 || at(c) == ' ' ||
        told[static_cast<std::size_t>(c)]) {
      continue;
    }
    int end = c;
    for (int e = c + 1; e <= size && owner[static_cast<std::size_t>(e)] == -1; ++e) {
      if (at(e) != ' ' && !told[static_cast<std::size_t>(e)]) end = e;
    }
    out->Add(FindingClass::kColumns, c,
             Columns(c, end) + " (" + Between(row, c) + ") " + Are(c, end) +
                 " not read: " + Piece(original_piece(c, end)) + " there is ignored");
    for (int e = c; e <= end; ++e) told[static_cast<std::size_t>(e)] = true;
    c = end;
  }
}

// The line written anew from what it means, when that line reads back as meant and is clean.
std::optional<std::string> Rewritten(const CommandWord& row, std::string_view rest) {
  const std::optional<std::vector<std::string>> meant = MeantValues(row, rest);
  if (!meant) return std::nullopt;
  const std::string line = Written(row, *meant);
  const std::string up = UpperLine(line);
  if (Recognize(up) != row.command) return std::nullopt;
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    const FieldColumns& f = row.fields[i];
    const std::string got = FieldText(up, f);
    const std::string want = UpperLine((*meant)[i]);
    if (IsNumberKind(f.kind) ? ParseNumber(got) != ParseNumber(want)
                             : TrimRight(got) != TrimRight(want)) {
      return std::nullopt;
    }
  }
  LineFindings again;
  CheckCommandLine(row, line, up, &again);
  if (again.columns) return std::nullopt;
  return line;
}

int ColumnFindings(const LineFindings& found) {
  return static_cast<int>(std::count_if(found.list.begin(), found.list.end(), [](const Finding& f) {
    return f.severity == Severity::kWarning && f.what == FindingClass::kColumns;
  }));
}

// Everything a line shows on its own: its columns and values when it is a command; when it
// is not, whether it looks like one that the door will skip.
LineFindings CheckOneLine(std::string_view original) {
  LineFindings out;
  const std::string up = UpperLine(original);
  if (const std::optional<Command> command = Recognize(up)) {
    const CommandWord& row = WordRow(*command);
    CheckCommandLine(row, original, up, &out);
    if (*command == Command::Numeric) {
      // Six columns hold numbers past 16 bits, which the door reads wrapped round.
      for (const FieldColumns& f : row.fields) {
        const std::string text = TrimRight(Field(up, f.first, f.last));
        const std::size_t start = text.find_first_not_of(' ');
        if (!HoldsOnlyNumber(text) || start == std::string::npos ||
            text.find('$') != std::string::npos) {
          continue;
        }
        const int64_t typed = *platform::text::WholeDecimal(text.substr(start), "+-");
        if (typed != ParseNumber(text)) {
          out.Add(FindingClass::kValues, f.first,
                  std::string(f.name) + " " + Num(static_cast<int>(typed)) +
                      " is past the door's numbers (-32768 to 32767): it reads " +
                      Num(ParseNumber(text)));
        }
      }
      const RangeFields range = ReadNumeric(up);
      if (range.low > range.high) {
        out.Add(FindingClass::kValues, row.fields[0].first,
                "low " + Num(range.low) + " is above high " + Num(range.high) +
                    ": no value fits, so the door sets no rule and the next ASK takes any answer");
      }
    }
    const bool word_runs_on = FirstToken(up).size() > BareWord(row).size();
    if (word_runs_on) {
      out.Note("to keep it as a comment, begin the line with a blank");
    } else if (!out.fix.empty()) {
      out.Note("write it as: " + out.fix);
    } else if (out.text_cut != 0 && ColumnFindings(out) == 1 &&
               (*command == Command::Display || *command == Command::DisplayLf)) {
      // Too long a text is shown in two parts: the first without a line end.
      const FieldColumns& f = row.fields[static_cast<std::size_t>(out.text_cut - 1)];
      const int fg = ParseNumber(Field(up, row.fields[0].first, row.fields[0].last));
      const int bg = ParseNumber(Field(up, row.fields[1].first, row.fields[1].last));
      const std::string_view first = original.substr(
          static_cast<std::size_t>(f.first - 1), static_cast<std::size_t>(f.last - f.first + 1));
      const std::string_view rest = original.substr(static_cast<std::size_t>(f.last));
      out.Note("write it as two lines: " + FormDisplay(fg, bg, first));
      out.Note("and then: " + (*command == Command::Display ? FormDisplay(fg, bg, rest)
                                                            : FormDisplayLf(fg, bg, rest)));
    } else if (out.columns && row.fields.empty()) {
      out.Note("write it as: " + FormWord(row.command));
    } else if (out.columns) {
      const std::string_view rest = original.substr(std::string_view(row.word).size());
      if (std::optional<std::string> line = Rewritten(row, rest);
          line && TrimRight(*line) != TrimRight(original)) {
        out.Note("write it as: " + *line);
      }
    }
    return out;
  }
  if (original.empty() || AllBlank(original)) return out;

  if (Blank(original[0])) {
    // Blanks before a command: the door takes the line for a comment.
    const std::string_view stripped = original.substr(original.find_first_not_of(' '));
    const std::string stripped_up = UpperLine(stripped);
    const std::optional<Command> command = Recognize(stripped_up);
    if (!command) return out;
    const CommandWord& row = WordRow(*command);
    LineFindings alone;
    CheckCommandLine(row, stripped, stripped_up, &alone);
    if (!alone.list.empty()) return out;  // prose that happens to begin with a word
    out.Add(FindingClass::kWords, 1,
            "the line begins with a blank, so the door skips it; from column 1 it would be " +
                std::string(BareWord(row)));
    out.Note("to run it, write it from column 1: " + std::string(stripped));
    return out;
  }

  // A command word misspelt, or DISPLAY without its blank.
  const std::string token = FirstToken(up);
  for (const CommandWord& row : kCommandWords) {
    const std::string_view bare = BareWord(row);
    const bool needs_blank = bare.size() != std::string_view(row.word).size();
    std::string message;
    std::size_t used = token.size();
    if (needs_blank && token.rfind(bare, 0) == 0) {
      message = std::string(bare) +
                " must be followed by a blank to be a command, so the door "
                "skips this line";
      used = bare.size();
    } else if (token.size() >= 3 && token != bare &&
               Distance(token, bare) <= (bare.size() >= 8 ? 2u : 1u)) {
      message = Quoted(FirstToken(original)) +
                " is no command word, so the door skips this line (" + std::string(bare) + " is)";
    } else {
      continue;
    }
    const std::optional<std::string> line = Rewritten(
        row, std::string(row.word).substr(bare.size()) + std::string(original.substr(used)));
    // A word close to a command word, followed by what does not fit the command, is text
    // rather than a slip.
    if (!line && !needs_blank) continue;
    out.Add(FindingClass::kWords, 1, message);
    if (line) out.Note("write it as: " + *line);
    return out;
  }
  return out;
}

// --- The script as a whole -------------------------------------------------------------------

std::string Key(std::string_view file_name) {
  std::string name(file_name);
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return UpperLine(name);
}

// What the chains need of a script: where each IFYES leads and which slots are filled before it.
struct Chains {
  struct Edge {
    std::string target;    // key of the script chained to
    std::set<int> before;  // slots ASK lines fill before the IFYES line
  };
  std::vector<Edge> edges;
};

Chains ChainsOf(const std::vector<std::string>& lines) {
  Chains chains;
  std::set<int> filled;
  for (const std::string& line : lines) {
    const std::string up = UpperLine(line);
    const std::optional<Command> command = Recognize(up);
    if (!command) continue;
    if (*command == Command::Quit) break;
    if (*command == Command::Ask && IsSlot(ReadAsk(up).slot)) filled.insert(ReadAsk(up).slot);
    if (*command == Command::Choose && IsSlot(ReadChoose(up).slot)) {
      filled.insert(ReadChoose(up).slot);
    }
    if (*command == Command::IfYes) {
      chains.edges.push_back({Key(ScriptFileName(ReadIfYes(up).id)), filled});
    }
  }
  return chains;
}

// The commands that wait for a key: a loop through one of them goes round once per key.
bool WaitsForKey(Command command) {
  return command == Command::Ask || command == Command::GetChoice || command == Command::Choose ||
         command == Command::Pause || command == Command::PostInfo;
}

// What the flow analysis keeps of a line: its command, and whether the door can reach it.
// Everything else is read again from the line's text where a finding needs it.
struct LineRecord {
  std::optional<Command> command;  // none: the door skips the line
  bool reached = true;
};

// How the door goes from line to line: each line goes on with the next one unless it is QUIT
// or a GOTO that jumps, and a jump goes to the first LABEL of its name (and on from there);
// one to a name that no LABEL has goes on with the next line, as does IFYES when it does not
// chain.
struct Flowchart {
  std::map<std::string, int> labels;  // name -> index of its first LABEL line
  std::vector<int> jump;              // per line: the index it can jump to, or -1
  std::vector<bool> goes_on;          // per line: whether the next line can follow it
  int Target(const std::string& name) const {
    const auto found = labels.find(name);
    return found == labels.end() ? -1 : found->second;
  }
};

Flowchart Chart(const std::vector<std::string>& lines, const std::vector<LineRecord>& records) {
  Flowchart chart;
  const int count = static_cast<int>(records.size());
  for (int i = 0; i < count; ++i) {
    if (records[static_cast<std::size_t>(i)].command == Command::Label) {
      chart.labels.emplace(ReadLabel(UpperLine(lines[static_cast<std::size_t>(i)])), i);
    }
  }
  chart.jump.assign(records.size(), -1);
  chart.goes_on.assign(records.size(), false);
  for (int i = 0; i < count; ++i) {
    const std::optional<Command> command = records[static_cast<std::size_t>(i)].command;
    int jump = -1;
    bool goes_on = true;
    if (command == Command::Quit) goes_on = false;
    if (command == Command::Goto || command == Command::WhenAnswer ||
        command == Command::Answered) {
      const std::string up = UpperLine(lines[static_cast<std::size_t>(i)]);
      if (command == Command::Goto) {
        jump = chart.Target(ReadGoto(up));
        goes_on = jump < 0;
      }
      if (command == Command::WhenAnswer) jump = chart.Target(ReadWhenAnswer(up).label);
      if (command == Command::Answered) jump = chart.Target(ReadAnswered(up));
    }
    chart.goes_on[static_cast<std::size_t>(i)] = goes_on && i + 1 < count;
    chart.jump[static_cast<std::size_t>(i)] = jump;
  }
  return chart;
}

// The lines that can be reached from `from` without passing a line that `stop` holds.
std::vector<bool> Reach(const Flowchart& chart, int from, const std::vector<bool>& stop) {
  std::vector<bool> seen(chart.jump.size(), false);
  if (from < 0 || static_cast<std::size_t>(from) >= seen.size()) return seen;
  std::vector<int> queue{from};
  seen[static_cast<std::size_t>(from)] = true;
  while (!queue.empty()) {
    const int at = queue.back();
    queue.pop_back();
    const std::size_t a = static_cast<std::size_t>(at);
    if (stop[a]) continue;
    const int next[2] = {chart.goes_on[a] ? at + 1 : -1, chart.jump[a]};
    for (int n : next) {
      if (n >= 0 && !seen[static_cast<std::size_t>(n)]) {
        seen[static_cast<std::size_t>(n)] = true;
        queue.push_back(n);
      }
    }
  }
  return seen;
}

class Checker {
 public:
  Checker(std::string_view file_name, const std::vector<std::string>& lines,
          const ScriptFolder& folder)
      : self_(Key(file_name)), lines_(lines), folder_(folder) {}

  ScriptCheck Run() {
    ScriptCheck result;
    std::vector<Finding> found_all;
    std::vector<Finding>* const per_line = &found_all;
    std::vector<LineRecord> lines(lines_.size());
    int quit_at = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const int number = static_cast<int>(i) + 1;
      lines[i].command = Recognize(UpperLine(lines_[i]));
      if (lines[i].command == Command::Quit && quit_at == 0) quit_at = number;
      LineFindings found = CheckOneLine(lines_[i]);
      for (Finding& f : found.list) {
        f.line = number;
        found_all.push_back(std::move(f));
      }
    }
    const Flowchart chart = Chart(lines_, lines);
    result.reached = Reach(chart, 0, std::vector<bool>(lines.size(), false));
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i].reached = result.reached[i];
    Unreached(lines, quit_at, per_line);
    Flow(lines, per_line);
    Jumps(lines, chart, per_line);
    Rules(lines, per_line);
    // By line; on a line, warnings by column, and each note after the warnings it follows,
    // at the column of the first.
    std::stable_sort(found_all.begin(), found_all.end(), [](const Finding& a, const Finding& b) {
      if (a.line != b.line) return a.line < b.line;
      const bool a_note = a.severity == Severity::kNote, b_note = b.severity == Severity::kNote;
      if (a_note != b_note) return b_note;
      return !a_note && a.column < b.column;
    });
    int line = 0, column = 0;
    for (Finding& f : found_all) {
      if (f.line != line) {
        line = f.line;
        column = f.severity == Severity::kNote ? 0 : f.column;
      }
      if (f.severity == Severity::kNote) f.column = column;
    }
    result.findings = std::move(found_all);
    return result;
  }

 private:
  static void Add(std::vector<Finding>* found, int line, int column, FindingClass what,
                  std::string message) {
    found->push_back({line, column, Severity::kWarning, what, std::move(message)});
  }

  // The line of that index as the door reads it.
  LineReading Reading(std::size_t i) const {
    return ReadScriptLine(static_cast<int>(i) + 1, lines_[i]);
  }

  static void Unreached(const std::vector<LineRecord>& lines, int quit_at,
                        std::vector<Finding>* per_line) {
    if (quit_at == 0) return;
    // The unreached lines straight after QUIT; a LABEL that a jump reaches ends them.
    int first = 0, last = 0;
    for (std::size_t i = static_cast<std::size_t>(quit_at); i < lines.size(); ++i) {
      const LineRecord& l = lines[i];
      const int number = static_cast<int>(i) + 1;
      if (l.reached) {
        if (first != 0) break;
        continue;
      }
      if (!l.command) continue;
      if (first == 0) first = number;
      last = number;
    }
    if (first == 0) return;
    const std::string message =
        first == last
            ? "this line follows QUIT on line " + Num(quit_at) + ": the door never runs it"
            : "lines " + Num(first) + "-" + Num(last) + " follow QUIT on line " + Num(quit_at) +
                  ": the door never runs them";
    Add(per_line, first, 1, FindingClass::kWords, message);
  }

  const Chains& ChainsFor(const std::string& key) {
    auto found = chains_.find(key);
    if (found != chains_.end()) return found->second;
    Chains chains;
    if (key == self_) {
      chains = ChainsOf(lines_);
    } else if (std::optional<std::vector<std::string>> lines = folder_.Lines(key)) {
      chains = ChainsOf(*lines);
    }
    return chains_.emplace(key, std::move(chains)).first->second;
  }

  // The slots that scripts chaining here may have filled before they chain: every script of
  // the folder that chains here, with what it and the scripts chaining to it filled.
  std::set<int> Inherited(bool* chained_to) {
    std::set<std::string> keys{self_};
    for (const std::string& name : folder_.Scripts()) keys.insert(Key(name));
    std::map<std::string, std::set<int>> filled;
    std::map<std::string, bool> reached;
    for (bool changed = true; changed;) {
      changed = false;
      for (const std::string& from : keys) {
        for (const Chains::Edge& edge : ChainsFor(from).edges) {
          if (!keys.count(edge.target)) continue;
          std::set<int>& into = filled[edge.target];
          const std::size_t had = into.size();
          into.insert(edge.before.begin(), edge.before.end());
          into.insert(filled[from].begin(), filled[from].end());
          if (!reached[edge.target]) changed = true;
          reached[edge.target] = true;
          if (into.size() != had) changed = true;
        }
      }
    }
    *chained_to = reached[self_];
    return filled[self_];
  }

  // The path of IFYES chains from `start` back to this script, when there is one.
  std::vector<std::string> PathBack(const std::string& start) {
    std::map<std::string, std::string> parent{{start, ""}};
    std::vector<std::string> queue{start};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const std::string at = queue[i];
      if (at == self_) {
        std::vector<std::string> path;
        for (std::string k = at; !k.empty(); k = parent[k]) path.insert(path.begin(), k);
        return path;
      }
      for (const Chains::Edge& edge : ChainsFor(at).edges) {
        if (parent.emplace(edge.target, at).second) queue.push_back(edge.target);
      }
    }
    return {};
  }

  void Flow(const std::vector<LineRecord>& lines, std::vector<Finding>* per_line) {
    bool chained_to = false;
    std::set<int> filled = Inherited(&chained_to);
    int first_ask = 0, first_ask_slot = 0;
    bool saves = false;
    std::optional<std::optional<LevelTable>> levels;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].reached || !lines[i].command) continue;
      const Command command = *lines[i].command;
      if (command == Command::PostInfo || command == Command::IfYes) saves = true;
      if (WordRow(command).fields.empty()) continue;
      const LineReading l = Reading(i);
      for (const FieldReading& f : l.fields) {
        if (f.field->kind == FieldKind::kSlotRead && IsSlot(f.value) && !filled.count(f.value)) {
          Add(per_line, l.number, f.field->first, FindingClass::kFlow,
              "no ASK fills slot " + Num(f.value) + " before this line" +
                  (chained_to ? " (nor in the scripts that chain here)" : "") +
                  ": the slot holds its unset value, a single blank");
        }
      }
      for (const FieldReading& f : l.fields) {
        switch (f.field->kind) {
          case FieldKind::kSlotFilled:
            if (IsSlot(f.value)) {
              filled.insert(f.value);
              if (first_ask == 0) {
                first_ask = l.number;
                first_ask_slot = f.value;
              }
            }
            break;
          case FieldKind::kFileName: DisplayFile(l.number, f, per_line); break;
          case FieldKind::kScriptId: Chain(l.number, f, per_line); break;
          case FieldKind::kLevel:
            if (!levels) levels = folder_.Levels();
            if (*levels) Level(l.number, f, **levels, per_line);
            break;
          default: break;
        }
      }
    }
    if (first_ask != 0 && !saves) {
      Add(per_line, first_ask, 1, FindingClass::kFlow,
          "the answers are never saved: the script asks (slot " + Num(first_ask_slot) +
              " here) but has no POSTINFO and no IFYES line");
    }
  }

  // Labels of one name twice, jumps to none, and loops that no key wait breaks.
  void Jumps(const std::vector<LineRecord>& lines, const Flowchart& chart,
             std::vector<Finding>* per_line) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].command != Command::Label) continue;
      const int number = static_cast<int>(i) + 1;
      const std::string label = ReadLabel(UpperLine(lines_[i]));
      const int first = chart.Target(label) + 1;
      if (first != number) {
        Add(per_line, number, WordRow(Command::Label).fields[0].first, FindingClass::kFlow,
            "LABEL " + Quoted(label) + " is on line " + Num(first) +
                " too: every jump goes to the first, on line " + Num(first));
      }
    }
    // A display file waits for a key or not by what it holds, and an ANSI caller may get
    // another file than a caller without ANSI: the lines that wait, for each kind.
    std::vector<bool> waits[2];  // [0]: callers without ANSI, [1]: ANSI callers
    for (int ansi : {0, 1}) {
      waits[ansi].assign(lines.size(), false);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::optional<Command> command = lines[i].command;
        if (!command) continue;
        waits[ansi][i] = WaitsForKey(*command) ||
                         (*command == Command::DisplayFile && DisplayWaits(Reading(i), ansi == 1));
      }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const LineRecord& l = lines[i];
      if (!l.reached || (l.command != Command::Goto && l.command != Command::WhenAnswer &&
                         l.command != Command::Answered)) {
        continue;
      }
      const int number = static_cast<int>(i) + 1;
      const std::string up = UpperLine(lines_[i]);
      const std::string name = l.command == Command::Goto       ? ReadGoto(up)
                               : l.command == Command::Answered ? ReadAnswered(up)
                                                                : ReadWhenAnswer(up).label;
      const FieldColumns& field =
          WordRow(*l.command).fields[l.command == Command::WhenAnswer ? 1 : 0];
      const int target = chart.Target(name);
      if (target < 0) {
        Add(per_line, number, field.first, FindingClass::kFlow,
            "no LABEL " + Quoted(name) +
                " in this script: the door writes the local line \"No "
                "label " +
                name + " in " + self_ + "\" and goes on with the next line");
        continue;
      }
      // A loop in line order has a jump back in it; it spins when no key wait is on its way.
      if (static_cast<std::size_t>(target) > i) continue;
      bool spins[2];
      for (int ansi : {0, 1}) {
        spins[ansi] =
            Reach(chart, target, waits[ansi])[i] && !waits[ansi][static_cast<std::size_t>(target)];
      }
      if (!spins[0] && !spins[1]) continue;
      // Spinning for one kind of caller only, a display file on the loop waits for the other.
      const std::string whom = spins[0] && spins[1] ? ""
                               : spins[0]
                                   ? " for callers without ANSI (the display file they get waits "
                                     "for no key)"
                                   : " for ANSI callers (the display file they get waits for no "
                                     "key)";
      Add(per_line, number, 1, FindingClass::kFlow,
          "lines " + Num(target + 1) + "-" + Num(number) +
              " can loop without a key wait (ASK, "
              "CHOOSE, GETCHOICE, PAUSE or POSTINFO) on the way" +
              whom +
              ": once this jump is taken, the door "
              "jumps on until it ends the call after " +
              Num(kMaxJumpsWithoutKey) + " jumps");
    }
  }

  // REQUIRE and NUMERIC hold for the next ASK: one with no ASK after it does nothing.
  void Rules(const std::vector<LineRecord>& lines, std::vector<Finding>* per_line) {
    std::optional<int> pending[2];  // the REQUIRE, the NUMERIC line waiting for an ASK
    auto tell = [&](int which, const std::string& why) {
      if (!pending[which]) return;
      Add(per_line, *pending[which], 1, FindingClass::kFlow,
          std::string(which == 0 ? "REQUIRE" : "NUMERIC") + " holds for the next ASK, but " + why +
              ": this line does nothing");
      pending[which].reset();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const LineRecord& l = lines[i];
      if (!l.reached || !l.command) continue;
      const int number = static_cast<int>(i) + 1;
      switch (*l.command) {
        case Command::Ask: {
          const auto line_of = [&](int n) {
            return UpperLine(lines_[static_cast<std::size_t>(n - 1)]);
          };
          const int length =
              std::clamp<int>(ReadAsk(UpperLine(lines_[i])).length, 0, kLongestAnswer);
          const int require = pending[0] ? ReadRequire(line_of(*pending[0])) : 0;
          std::optional<RangeFields> range;
          if (pending[1]) range = ReadNumeric(line_of(*pending[1]));
          // A NUMERIC whose low is above its high sets no rule (told on its own line).
          if (range && range->low > range->high) range.reset();
          if ((require > 0 || range) && !RulesCanPass(length, require, range)) {
            const std::string rules = require > 0 && range ? "REQUIRE and NUMERIC"
                                      : require > 0        ? "REQUIRE"
                                                           : "NUMERIC";
            Add(per_line, number, 1, FindingClass::kFlow,
                "no answer of at most " + Num(length) + " characters passes the " + rules +
                    " before it: the door drops the rules and takes any answer");
          }
          pending[0].reset();
          pending[1].reset();
          break;
        }
        case Command::Require:
        case Command::Numeric: {
          const int which = *l.command == Command::Require ? 0 : 1;
          tell(which, "the " + std::string(which == 0 ? "REQUIRE" : "NUMERIC") + " on line " +
                          Num(number) + " comes before an ASK and takes its place");
          pending[which] = number;
          break;
        }
        case Command::Quit:
          for (int which : {0, 1}) tell(which, "QUIT on line " + Num(number) + " comes first");
          break;
        default: break;
      }
    }
    for (int which : {0, 1}) tell(which, "no ASK follows it");
  }

  // Whether the display file of a DISPLAYFILE line can wait for a key, for an ANSI caller or
  // one without ANSI: the file the door picks for that caller, as it is on the disk.
  bool DisplayWaits(const LineReading& l, bool ansi) {
    std::string name;
    for (const FieldReading& f : l.fields) {
      if (f.field->kind == FieldKind::kFileName) name = f.text;
    }
    bool pausing = true;
    if (name.find('.') == std::string::npos) {
      if (ansi && folder_.Exists(name + ".ANS")) {
        name += ".ANS";
        pausing = false;  // ANSI art is shown without pauses
      } else {
        name += ".ASC";
      }
    }
    const auto key = std::make_pair(name, pausing);
    const auto found = display_waits_.find(key);
    if (found != display_waits_.end()) return found->second;
    return display_waits_[key] = folder_.WaitsForKey(name, pausing);
  }

  void DisplayFile(int number, const FieldReading& f, std::vector<Finding>* per_line) {
    if (AllBlank(f.text)) return;  // told with the columns
    const std::string& name = f.text;
    const int column = f.field->first;
    auto missing = [](const std::string& path) {
      return "\"ShowFile Error: missing file: " + path + "\"";
    };
    if (name.find('.') != std::string::npos) {
      if (!folder_.Opens(name)) {
        Add(per_line, number, column, FindingClass::kFiles,
            Quoted(name) + " is not here: every caller gets " + missing(name));
      }
      return;
    }
    const std::string ans = name + ".ANS", asc = name + ".ASC";
    const bool ans_there = folder_.Exists(ans);
    const bool ans_opens = ans_there && folder_.Opens(ans);
    const bool asc_opens = folder_.Opens(asc);
    if (!asc_opens && !ans_there) {
      Add(per_line, number, column, FindingClass::kFiles,
          "neither " + Quoted(ans) + " nor " + Quoted(asc) + " is here: every caller gets " +
              missing(asc));
    } else if (!asc_opens) {
      Add(per_line, number, column, FindingClass::kFiles,
          Quoted(asc) + " is not here: callers without ANSI get " + missing(asc));
    }
    if (ans_there && !ans_opens) {
      Add(per_line, number, column, FindingClass::kFiles,
          Quoted(ans) + " is there but cannot be shown: ANSI callers get " + missing(ans));
    }
  }

  void Chain(int number, const FieldReading& id, std::vector<Finding>* per_line) {
    const std::string target = ScriptFileName(id.text);
    const int column = id.field->first;
    if (!folder_.Lines(target)) {
      Add(per_line, number, column, FindingClass::kFiles,
          Quoted(target) +
              " is not here: on a yes the door saves the answers, then finds no "
              "script to run and ends the call");
      return;
    }
    const std::vector<std::string> path = PathBack(Key(target));
    if (path.empty()) return;
    std::string shown = self_;
    for (const std::string& k : path) shown += " -> " + k;
    Add(per_line, number, column, FindingClass::kFiles,
        "the chain comes back here (" + shown +
            "): every yes runs the scripts again one level "
            "deeper, until the door stops it after " +
            Num(kMaxChainDepth) + " chained runs");
  }

  void Level(int number, const FieldReading& level, const LevelTable& table,
             std::vector<Finding>* per_line) {
    const int v = level.value;
    if (v < 1) return;  // told with the values
    const int column = level.field->first;
    const int count = static_cast<int>(table.security.size());
    if (v > count) {
      Add(per_line, number, column, FindingClass::kFlow,
          table.level_file + " has no level " + Num(v) + " (it holds " + Num(count) +
              "): the door changes nothing");
      return;
    }
    const int sl = table.security[static_cast<std::size_t>(v - 1)];
    if (table.co_sysop && sl >= *table.co_sysop) {
      Add(per_line, number, column, FindingClass::kFlow,
          "level " + Num(v) + " gives SL " + Num(sl) + ", which reaches the co-sysop level " +
              Num(*table.co_sysop) + " of STATUS.DAT: the door refuses it and ends the call");
    }
  }

  std::string self_;
  const std::vector<std::string>& lines_;
  const ScriptFolder& folder_;
  std::map<std::string, Chains> chains_;
  std::map<std::pair<std::string, bool>, bool> display_waits_;  // (name, pausing): waits
};

}  // namespace

void DisplayKeyWait::Feed(std::string_view bytes) {
  constexpr char kWaitForEnter = '\x01', kPausesOn = '\x04', kPausesOff = '\x05';
  constexpr char kCallerInfo = '\x06', kSystemInfo = '\x0B', kEnd = '\x1A';
  for (const char c : bytes) {
    if (Done()) return;
    if (lf_may_follow_) {
      lf_may_follow_ = false;
      if (c == '\n') continue;  // the LF of a CR LF
    }
    const bool line_end = c == '\r' || c == '\n';
    if (code_follows_) {
      code_follows_ = false;
      // The code character of an information code; at a line end or the end there is none.
      if (!line_end && c != kEnd) continue;
    }
    if (c == kEnd) {
      End();
      return;
    }
    if (line_start_) {
      ++lines_;
      line_start_ = false;
      empty_line_ = line_end;
    }
    if (line_end) {
      lf_may_follow_ = c == '\r';
      LineEnded();
      continue;
    }
    switch (c) {
      case kWaitForEnter: waits_ = true; break;
      case kPausesOn: nonstop_ = false; break;
      case kPausesOff: nonstop_ = true; break;
      case kCallerInfo:
      case kSystemInfo: code_follows_ = true; break;
      default: break;
    }
  }
}

void DisplayKeyWait::End() {
  if (Done()) return;
  // The last line ends with the file.
  if (!line_start_) LineEnded();
  ended_ = true;
}

void DisplayKeyWait::LineEnded() {
  line_start_ = true;
  if (empty_line_) {
    empty_line_ = false;
    return;  // an empty line never leads to the prompt
  }
  if (pausing_ && !nonstop_ && lines_ % kPageLines == 0) waits_ = true;
}

LineReading ReadScriptLine(int number, std::string_view text) {
  LineReading reading;
  reading.number = number;
  reading.text = std::string(text);
  const std::string up = UpperLine(text);
  reading.command = Recognize(up);
  if (reading.command) {
    for (const FieldColumns& f : WordRow(*reading.command).fields) {
      FieldReading field;
      field.field = &f;
      field.text = FieldText(up, f);
      field.value = IsNumberKind(f.kind) ? ParseNumber(field.text) : 0;
      reading.fields.push_back(std::move(field));
    }
  }
  return reading;
}

int ScriptCheck::Warnings() const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
    return f.severity == Severity::kWarning;
  }));
}

ScriptCheck CheckScript(std::string_view file_name, const std::vector<std::string>& lines,
                        const ScriptFolder& folder) {
  return Checker(file_name, lines, folder).Run();
}

std::vector<Finding> CheckLine(std::string_view line) {
  std::vector<Finding> list = CheckOneLine(line).list;
  for (Finding& f : list) f.line = 1;
  return list;
}

std::string_view ColorName(int color) {
  static constexpr const char* kNames[] = {
      "black",     "blue",          "green",     "cyan",       "red",         "magenta",
      "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
      "light red", "light magenta", "yellow",    "white",
  };
  return color >= 0 && color <= 15 ? kNames[color] : "";
}

}  // namespace quest
