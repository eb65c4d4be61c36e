/*
 * Turns the records of an answer file into UTF-8 text, CSV, JSON and tally reports. The work takes
 * two passes: AddShown first gathers what must be known of the records, then Columns fixes the
 * layout from it and the walk hands the records over one at a time. ValueOf decides which column
 * an answer belongs to, so the reports agree on its place. The answer writers send each record out
 * as it comes and can leave partial output when the walk fails; the tallies are counted in full by
 * Tallies and written only on success. The functions that return strings or columns run the same
 * code over report.records.
 */
#include "maker/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "platform/text/cp437.h"
#include "platform/text/fields.h"

namespace maker {
namespace {

// A tally row takes 2 + 24 + 1 + 40 + 1 + 5 + 1 + 3 + 1 = 78 columns (indent, answer, bar, count,
// per cent and the blanks between), so widening the answer or the bar by more than two in all
// breaks the 80-column promise.
constexpr std::size_t kTextWidth = 80;
constexpr std::size_t kAnswerWidth = 24;
constexpr std::size_t kBarWidth = 40;
constexpr std::size_t kMostCommon = 5;
// A code page 437 byte; it has to go through GlyphUtf8 before it joins the UTF-8 output.
constexpr uint8_t kFullBlock = 0xDB;

// --- Columns -------------------------------------------------------------------------------

struct Column {
  // Also tells the two kinds of column apart in ValueOf and in the JSON writers, which give null
  // for 0.
  int slot = 0;           // 0: a column by position
  std::size_t index = 0;  // the answer's place in a record's answers
  std::string title;      // UTF-8; a question asked for two slots names its slot too
  std::string question;   // UTF-8, the question's own label (labelled columns only)
};

// False for every record when there are no questions, which sends all answers to the columns by
// position.
bool Fits(const Report& report, const AnswerRecord& record) {
  return report.questions && LabelsFit(*report.questions, record.answers.size());
}

// Labelled columns come first, in the order of the slots, then "answer 1" up to the most answers
// of a record that did not fit. `shown` must therefore cover all the records to be walked: an
// answer past widest_numbered would have no column and drop out of the report.
std::vector<Column> Columns(const Report& report, const ShownRecords& shown) {
  std::vector<Column> columns;
  if (report.questions) {
    const std::vector<int>& slots = report.questions->slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      Column c;
      c.slot = slots[i];
      c.index = i;
      c.question = Utf8(QuestionLabel(*report.questions, slots[i]));
      columns.push_back(c);
    }
    // A second loop, since a repeated question can only be found once every label is in place. The
    // count includes the column itself, hence more than 1: two slots that both ask "NAME?" become
    // "NAME? (slot 3)" and "NAME? (slot 7)".
    for (Column& c : columns) {
      const auto same = std::count_if(columns.begin(), columns.end(),
                                      [&](const Column& o) { return o.question == c.question; });
      c.title = same > 1 ? c.question + " (slot " + std::to_string(c.slot) + ")" : c.question;
    }
  }
  for (std::size_t i = 0; i < shown.widest_numbered; ++i) {
    columns.push_back({0, i, "answer " + std::to_string(i + 1), ""});
  }
  return columns;
}

// The record's answer in the column, or none when it has none there.
const std::string* ValueOf(const Report& report, const AnswerRecord& record, const Column& c) {
  const bool fits = Fits(report, record);
  // A record feeds either the labelled columns or those by position, never both, so no answer is
  // shown or tallied twice. The labelled case indexes without a bound of its own: it relies on
  // LabelsFit accepting only records with an answer for each slot.
  if (c.slot != 0) return fits ? &record.answers[c.index] : nullptr;
  return !fits && c.index < record.answers.size() ? &record.answers[c.index] : nullptr;
}

// --- Plain text ------------------------------------------------------------------------------

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string Join(const std::vector<std::string>& items, std::string_view between) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += between;
    out += item;
  }
  return out;
}

// The blanks a tallied answer is trimmed of: the blank, and FFh, the no-break space of code
// page 437, which a UTF-8 caller's no-break space is stored as and every screen shows blank.
constexpr std::string_view kBlanks = std::string_view(" \xFF", 2);

// Characters of UTF-8 text (each is one column on a terminal: every glyph of the table is).
std::size_t Width(std::string_view utf8) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): an accented letter stored
  // as C3 A9 counts once.
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

// The text in at most `width` characters: a longer one is cut and ends in an ellipsis.
std::string Cut(std::string_view utf8, std::size_t width) {
  // `width` must be at least 1, one character being kept for the ellipsis.
  if (Width(utf8) <= width) return std::string(utf8);
  std::size_t kept = 0, at = 0;
  for (; at < utf8.size(); ++at) {
    // Continuation bytes are passed over before the limit is tested, so the cut always falls at
    // the start of a character. With width 24 the loop stops at the 24th character, keeping 23
    // whole ones and the ellipsis.
    if ((static_cast<uint8_t>(utf8[at]) & 0xC0) == 0x80) continue;
    if (kept == width - 1) break;
    ++kept;
  }
  return std::string(utf8.substr(0, at)) + "\u2026";
}

// Pads by characters, not bytes; a printf-style field width would count the bytes of accented
// letters and block glyphs and put the columns out of line.
std::string PadRight(std::string text, std::size_t width) {
  const std::size_t w = Width(text);
  if (w < width) text.append(width - w, ' ');
  return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
  const std::size_t w = Width(text);
  return w < width ? std::string(width - w, ' ') + text : text;
}

std::string RecordCountLine(const Report& report, const ShownRecords& shown) {
  std::string line = report.answer_file + ": ";
  // "of" appears only when filters left some records out, as in "3 of 10 records"; the singular or
  // plural follows the file's total, so one match reads "1 of 10 records".
  if (shown.count != report.records_in_file) {
    line += std::to_string(shown.count) + " of ";
  }
  return line + Count(report.records_in_file, "record", "records");
}

std::string SourceLine(const Report& report) {
  if (!report.questions) {
    return "No script " + report.script_file + ": the answers are numbered, not labelled";
  }
  std::string line = "Questions from " + Join(report.questions->scripts, ", ");
  if (!report.questions->missing.empty()) {
    line += " (not there: " + Join(report.questions->missing, ", ") + ")";
  }
  return line;
}

// Why a record of `answers` answers is not labelled by the scripts' questions.
std::string WhyNumbered(const Report& report, std::size_t answers) {
  // Reads report.questions directly, so it may be called only when there are questions.
  const std::size_t asked = report.questions->slots.size();
  const std::string given = "not labelled: " + Count(answers, "answer", "answers");
  if (asked == 0) {
    return given + ", but the " +
           (report.questions->scripts.size() > 1 ? "scripts ask" : "script asks") + " no questions";
  }
  // Seven answers to five questions gives "7 answers to only 5 questions"; three to five gives the
  // last message, as nothing in the record tells which slots the three belong to.
  if (answers > asked) return given + " to only " + Count(asked, "question", "questions");
  return given + " to " + Count(asked, "question", "questions") +
         "; which were left unset is unknown";
}

// "  QUESTION? answer": a question that ends in a colon or question mark needs no colon.
std::string Entry(const std::string& title, const std::string& answer) {
  const bool marked = !title.empty() && (title.back() == ':' || title.back() == '?');
  // An empty answer leaves no blank at the end of the line: "NAME?" stays "  NAME?", and "answer
  // 1" becomes "  answer 1:".
  if (answer.empty()) return "  " + title + (marked ? "" : ":");
  return "  " + title + (marked ? " " : ": ") + answer;
}

}  // namespace

std::string Utf8(std::string_view cp437) { return platform::text::Cp437ToUtf8(cp437); }

std::string FoldCase(std::string_view utf8) {
  std::string out(utf8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(out[i]);
    // Works byte by byte without decoding: the bytes of a multi-byte character are all 80h or
    // more, so none is mistaken for A-Z. The length never changes.
    if (b >= 'A' && b <= 'Z') {
      out[i] = static_cast<char>(b + 32);
    } else if (b == 0xC3 && i + 1 < out.size()) {
      // U+00C0-U+00DE are the capitals of U+00E0-U+00FE, except U+00D7 (the sign ×).
      const uint8_t next = static_cast<uint8_t>(out[i + 1]);
      // Capital and small letter share the lead byte C3 and differ by 20h in the second: É (C3 89)
      // becomes é (C3 A9).
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

std::string CsvField(std::string_view utf8) {
  // A quote inside the text is enough to need quoting: say "hi" is written as "say ""hi""", outer
  // quotes included.
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  const auto plain = [](char c) {
    return c != '"' && c != '\\' && static_cast<uint8_t>(c) >= 0x20;
  };
  // The common case, with nothing to escape, is copied whole. Bytes of 80h and above count as
  // plain, so UTF-8 characters pass through as they are.
  if (std::all_of(utf8.begin(), utf8.end(), plain)) return out.append(utf8) += '"';
  for (char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // The cast matters where char is signed: without it the bytes of an accented letter would
        // be negative, test as below 20h and be escaped one by one. The buffer's 8 bytes hold the
        // six characters of the escape and the closing zero.
        if (static_cast<uint8_t>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void AddShown(const Report& report, const AnswerRecord& record, ShownRecords* shown) {
  const std::string date = IsoDate(record);
  // The dates are compared as text, which for ISO dates is also their order in time. The test for
  // the first record is needed because first_date starts empty and no date sorts before an empty
  // string; so the count may go up only after both comparisons.
  if (shown->count == 0 || date < shown->first_date) shown->first_date = date;
  if (shown->count == 0 || date > shown->last_date) shown->last_date = date;
  ++shown->count;
  if (!Fits(report, record)) {
    ++shown->numbered;
    // Sets how many columns by position Columns will add. With no questions every record comes
    // through here.
    shown->widest_numbered = std::max(shown->widest_numbered, record.answers.size());
  }
}

platform::Status WriteAnswersText(const Report& report, const ShownRecords& shown,
                                  const RecordWalk& walk, std::ostream& out) {
  const std::vector<Column> columns = Columns(report, shown);
  out << RecordCountLine(report, shown) << "\n" << SourceLine(report) << "\n";
  std::string text;
  // The columns are fixed before the walk starts; each record is built whole in `text` and then
  // written, so when the walk fails the records before it are already on the stream.
  return walk([&](const AnswerRecord& record) {
    text = "\n" + (record.name.empty() ? std::string("(no name)") : Utf8(record.name)) + ", " +
           IsoDateTime(record) + "\n";
    if (record.answers.empty()) text += "  (no answers)\n";
    const bool fits = Fits(report, record);
    // Without questions the reason is left out here, since the source line at the top has already
    // given it for all the records.
    if (!fits && report.questions && !record.answers.empty()) {
      text += "  (" + WhyNumbered(report, record.answers.size()) + ")\n";
    }
    // Goes through every column, but ValueOf gives none for those of the other kind, so a record
    // lists only its own answers.
    for (const Column& c : columns) {
      if (const std::string* value = ValueOf(report, record, c)) {
        text += Entry(c.title, Utf8(*value)) + "\n";
      }
    }
    out << text;
  });
}

platform::Status WriteAnswersCsv(const Report& report, const ShownRecords& shown,
                                 const RecordWalk& walk, std::ostream& out) {
  const std::vector<Column> columns = Columns(report, shown);
  std::string row = "name,date";
  for (const Column& c : columns) row += "," + CsvField(c.title);
  out << row << "\r\n";
  return walk([&](const AnswerRecord& record) {
    row = CsvField(Utf8(record.name));
    row += ",";
    row += IsoDateTime(record);
    for (const Column& c : columns) {
      // The comma is written even when the record has no answer for the column; the empty cell
      // keeps later answers under their own headings.
      row += ",";
      if (const std::string* value = ValueOf(report, record, c)) row += CsvField(Utf8(*value));
    }
    row += "\r\n";
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  });
}

platform::Status WriteAnswersJson(const Report& report, const ShownRecords& shown,
                                  const RecordWalk& walk, std::ostream& out) {
  // The count gathered beforehand decides this, and the walk is not started at all.
  if (shown.count == 0) {
    out << "[]\n";
    return platform::Status();
  }
  const std::vector<Column> columns = Columns(report, shown);
  // What stands before each column's answer, the same in every record.
  std::vector<std::string> answer_of;
  answer_of.reserve(columns.size());
  for (const Column& c : columns) {
    // Built once per column and used by the same index as `columns`, so the question text is not
    // escaped again for each record.
    answer_of.push_back("{\"slot\": " + (c.slot ? std::to_string(c.slot) : "null") +
                        ", \"question\": " + (c.slot ? JsonString(c.question) : "null") +
                        ", \"answer\": ");
  }
  out << "[\n";
  bool first_record = true;
  std::string text;
  platform::Status error = walk([&](const AnswerRecord& record) {
    const bool fits = Fits(report, record);
    // The separator goes in front of each record but the first, because the walk does not tell
    // which record is the last.
    text = first_record ? "  {\"line\": " : ",\n  {\"line\": ";
    text += std::to_string(record.line);
    text += ", \"name\": ";
    text += JsonString(Utf8(record.name));
    text += ", \"date\": \"";
    text += IsoDateTime(record);
    text +=
        fits ? "\", \"labelled\": true, \"answers\": [" : "\", \"labelled\": false, \"answers\": [";
    first_record = false;
    bool first = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string* value = ValueOf(report, record, columns[i]);
      if (!value) continue;
      // The index cannot stand in for this flag: in a record that does not fit, the labelled
      // columns before its first answer are all skipped.
      if (!first) text += ", ";
      text += answer_of[i];
      text += JsonString(Utf8(*value));
      text += '}';
      first = false;
    }
    text += "]}";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  });
  // The array is closed even after a failed walk, so the output still parses; only the returned
  // status tells that records are missing.
  out << "\n]\n";
  return error;
}

ShownRecords Shown(const Report& report) {
  ShownRecords shown;
  for (const AnswerRecord& record : report.records) AddShown(report, record, &shown);
  return shown;
}

RecordWalk WalkRecords(const std::vector<AnswerRecord>& records) {
  // The vector is held by reference, not copied: it must outlive the returned walk and stay
  // unchanged while the walk runs.
  return [&records](const RecordVisit& visit) {
    for (const AnswerRecord& record : records) visit(record);
    return platform::Status();
  };
}

namespace {

// Goes through report.records twice, once to gather ShownRecords and once to write.
std::string Written(const Report& report,
                    platform::Status (*write)(const Report&, const ShownRecords&, const RecordWalk&,
                                              std::ostream&)) {
  std::ostringstream out;
  // Records held in memory: no read to fail.
  (void)write(report, Shown(report), WalkRecords(report.records), out);
  return out.str();
}

}  // namespace

std::string AnswersText(const Report& report) { return Written(report, WriteAnswersText); }
std::string AnswersCsv(const Report& report) { return Written(report, WriteAnswersCsv); }
std::string AnswersJson(const Report& report) { return Written(report, WriteAnswersJson); }

namespace {

// One group per different folded key in a column; the spelling shown is that of the first record
// to give the answer.
struct Group {
  std::string shown;  // UTF-8, trimmed, as first spelt
  std::string key;    // folded
  std::size_t count = 0;
};

struct ColumnTally {
  Column column;
  // Counts only records that have an answer in this column, an empty one included, so it can
  // differ from column to column and is the base of the percentages.
  std::size_t answers = 0;
  std::vector<Group> groups;  // most common first
  bool mostly_distinct = false;
};

// The tally of every column, counted in one walk through the records; keeps a count per
// different answer of each column, not the records.
platform::Status Tallies(const Report& report, const ShownRecords& shown, const RecordWalk& walk,
                         std::vector<ColumnTally>* tallies) {
  const std::vector<Column> columns = Columns(report, shown);
  tallies->assign(columns.size(), ColumnTally{});
  // For each column, from the folded answer to its index in `groups`. An index stays good when the
  // vector grows, where a pointer would not.
  std::vector<std::unordered_map<std::string, std::size_t>> places(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) (*tallies)[i].column = columns[i];
  platform::Status error = walk([&](const AnswerRecord& record) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string* value = ValueOf(report, record, columns[i]);
      if (!value) continue;
      ColumnTally& t = (*tallies)[i];
      // Trimmed before conversion because kBlanks holds code page 437 bytes: in UTF-8 the no-break
      // space is two bytes and FFh would no longer match it. "Yes", " yes " and "YES" thus end as
      // one group, shown as "Yes", with a count of 3.
      std::string shown_text = Utf8(platform::text::Trim(*value, kBlanks));
      std::string key = FoldCase(shown_text);
      // The present size of `groups` is the index the new group will get; for a known key
      // try_emplace changes nothing and returns the index stored earlier.
      auto [at, added] = places[i].try_emplace(std::move(key), t.groups.size());
      // The key is copied back from the map because `key` has been moved into it.
      if (added) t.groups.push_back({std::move(shown_text), at->first, 0});
      ++t.groups[at->second].count;
      ++t.answers;
    }
  });
  for (ColumnTally& t : *tallies) {
    // Sorting makes the indexes in `places` stale, so it has to wait until the walk is over. Keys
    // differ within a column, so ties are fully settled and the order is the same on every run.
    std::sort(t.groups.begin(), t.groups.end(), [](const Group& a, const Group& b) {
      return a.count != b.count ? a.count > b.count : a.key < b.key;
    });
    // Doubling avoids a fraction: 6 different answers among 11 count as mostly distinct (12 > 11),
    // among 12 they do not. Five or fewer never do.
    t.mostly_distinct = t.groups.size() > kMostCommon && t.groups.size() * 2 > t.answers;
  }
  return error;
}

// Whole per cent, halves rounded up.
std::size_t Percent(std::size_t count, std::size_t total) {
  // `total` must not be zero; callers ask only for a group that exists, so the column has an
  // answer. 1 of 8 gives 208 / 16 = 13. Each share is rounded by itself: three equal groups show
  // 33 each, 99 together.
  return (count * 200 + total) / (2 * total);
}

// Blocks for a count, the largest count filling the bar; any count gets at least one.
std::size_t BarLength(std::size_t count, std::size_t largest) {
  // Rounds to the nearest block: 3 against a largest of 7 gives 247 / 14 = 17 blocks. 1 against
  // 100 rounds to 0 and is raised to 1, so a rare answer still shows a bar.
  return std::max<std::size_t>(1, (count * kBarWidth * 2 + largest) / (2 * largest));
}

}  // namespace

platform::Status WriteTallyText(const Report& report, const ShownRecords& shown,
                                const RecordWalk& walk, std::ostream& stream) {
  std::vector<ColumnTally> tallies;
  // The report is built in memory and sent at the end, so a failed read leaves the stream
  // untouched.
  if (platform::Status error = Tallies(report, shown, walk, &tallies); !error.ok()) return error;
  std::string out = "Tally of " + RecordCountLine(report, shown) + "\n" + SourceLine(report) + "\n";
  if (report.questions) {
    // Left out when the scripts ask nothing, as there are then no labelled columns to set these
    // records apart from.
    if (shown.numbered > 0 && !report.questions->slots.empty()) {
      out += Count(shown.numbered, "record", "records") +
             " not labelled (see --answers): tallied by position as answer 1, ...\n";
    }
  }
  const std::string block(platform::text::GlyphUtf8(kFullBlock));
  for (const ColumnTally& t : tallies) {
    const std::string count = "  (" + Count(t.answers, "answer", "answers") + ")";
    // The title gives way to the count: "  (12 answers)" takes 14 characters and leaves 66 for the
    // question.
    out += "\n" + Cut(t.column.title, kTextWidth - Width(count)) + count + "\n";
    // Happens to labelled columns when no record shown fits the questions. Leaving here also keeps
    // front() below from being called on an empty vector.
    if (t.answers == 0) {
      out += "  no answers\n";
      continue;
    }
    std::size_t groups = t.groups.size();
    if (t.mostly_distinct) {
      // Within bounds, since a mostly distinct column has more than kMostCommon groups; at least
      // one is then left for the "more" line. The word "five" in the text below has to follow the
      // constant.
      groups = kMostCommon;
      out += "  " + std::to_string(t.groups.size()) + " different answers; the five most common:\n";
    }
    const std::size_t largest = t.groups.front().count;
    for (std::size_t g = 0; g < groups; ++g) {
      const Group& group = t.groups[g];
      std::string bar;
      for (std::size_t b = BarLength(group.count, largest); b > 0; --b) bar += block;
      out +=
          "  " +
          PadRight(Cut(group.shown.empty() ? "(empty)" : group.shown, kAnswerWidth), kAnswerWidth) +
          " " + PadRight(bar, kBarWidth) + " " + PadLeft(std::to_string(group.count), 5) + " " +
          PadLeft(std::to_string(Percent(group.count, t.answers)), 3) + "%\n";
    }
    if (groups < t.groups.size()) {
      out += "  ... and " + std::to_string(t.groups.size() - groups) + " more\n";
    }
  }
  stream << out;
  return platform::Status();
}

platform::Status WriteTallyJson(const Report& report, const ShownRecords& shown,
                                const RecordWalk& walk, std::ostream& stream) {
  std::vector<ColumnTally> tallies;
  if (platform::Status error = Tallies(report, shown, walk, &tallies); !error.ok()) return error;
  // Empty only when there are neither labelled columns nor answers by position. With questions but
  // no records, each question is still listed, with 0 answers and an empty counts array.
  if (tallies.empty()) {
    stream << "[]\n";
    return platform::Status();
  }
  std::string out = "[\n";
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    const ColumnTally& t = tallies[i];
    out += std::string(i == 0 ? "" : ",\n") +
           "  {\"slot\": " + (t.column.slot ? std::to_string(t.column.slot) : "null") +
           ", \"question\": " + JsonString(t.column.slot ? t.column.question : t.column.title) +
           ", \"answers\": " + std::to_string(t.answers) +
           ", \"distinct\": " + std::to_string(t.groups.size()) +
           ", \"mostly_distinct\": " + (t.mostly_distinct ? "true" : "false") + ", \"counts\": [";
    // Lists all the groups even when mostly_distinct is true; the flag leaves it to the reader
    // whether to shorten the list.
    for (std::size_t g = 0; g < t.groups.size(); ++g) {
      const Group& group = t.groups[g];
      out += std::string(g == 0 ? "" : ", ") + "{\"answer\": " + JsonString(group.shown) +
             ", \"count\": " + std::to_string(group.count) +
             ", \"percent\": " + std::to_string(Percent(group.count, t.answers)) + "}";
    }
    out += "]}";
  }
  stream << out << "\n]\n";
  return platform::Status();
}

std::string TallyText(const Report& report) { return Written(report, WriteTallyText); }
std::string TallyJson(const Report& report) { return Written(report, WriteTallyJson); }

platform::Status CountTally(const Report& report, const ShownRecords& shown, const RecordWalk& walk,
                            std::vector<TallyColumn>* columns) {
  std::vector<ColumnTally> tallies;
  // The caller's vector is cleared only after the count has succeeded; on failure it keeps what it
  // held.
  if (platform::Status error = Tallies(report, shown, walk, &tallies); !error.ok()) return error;
  columns->clear();
  for (const ColumnTally& t : tallies) {
    TallyColumn c;
    c.title = t.column.title;
    c.answers = t.answers;
    c.distinct = t.groups.size();
    c.mostly_distinct = t.mostly_distinct;
    const std::size_t groups = t.mostly_distinct ? kMostCommon : t.groups.size();
    for (std::size_t g = 0; g < groups; ++g) {
      const Group& group = t.groups[g];
      // The share is of all the column's answers, not just those in the groups listed, so the
      // shares of a shortened column can add up to well under 100.
      c.shown.push_back({group.shown, group.count, Percent(group.count, t.answers)});
    }
    c.not_shown = t.groups.size() - groups;
    columns->push_back(std::move(c));
  }
  return platform::Status();
}

std::vector<TallyColumn> TallyColumns(const Report& report) {
  std::vector<TallyColumn> columns;
  // Records held in memory: no read to fail.
  (void)CountTally(report, Shown(report), WalkRecords(report.records), &columns);
  return columns;
}

}  // namespace maker
