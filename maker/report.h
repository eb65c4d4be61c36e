// The sysop's reports on an answer file: the answers as text, CSV or JSON, and a tally per
// question. Pure functions from records to output text; reading the files and the command
// line is the tools' (maker/tools.h).
//
// Every text of the files is code page 437 and every report is UTF-8: each byte becomes the
// character the PC shows for it (the console's table), control bytes included, so a report
// never carries a control character of a caller's making to a terminal or a spreadsheet.
//
// Columns. With the script's questions at hand, a record whose answers fit them (LabelsFit)
// gives one column per slot the scripts ask, titled with its question. A record that does not
// fit, or every record when there is no script, gives its answers by position, in columns
// "answer 1", "answer 2", ... after the labelled ones: nothing is put under a question it may
// not belong to.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maker/answerfile.h"
#include "maker/labels.h"

namespace maker {

struct Report {
  std::string answer_file;                   // "QUEST{id}.ASW"
  std::string script_file;                   // "QUEST{id}.Q-A"
  std::optional<ScriptQuestions> questions;  // none: no script to be read
  std::vector<AnswerRecord> records;         // the records shown, in file order
  std::size_t records_in_file = 0;           // before the filters
};

// CP437 text as UTF-8, one character per byte.
std::string Utf8(std::string_view cp437);
// UTF-8 text with the letters folded to lower case for comparing: A-Z, and the accented
// capitals of Latin-1 (which hold every accented capital of code page 437).
std::string FoldCase(std::string_view utf8);

// One CSV field (RFC 4180): quoted, with quotes doubled, when it holds a comma, a quote, a CR
// or an LF; otherwise as it is.
std::string CsvField(std::string_view utf8);
// A JSON string literal, quotes included: " and \ escaped, control characters as \n, \r, \t,
// \b, \f or \u00XX.
std::string JsonString(std::string_view utf8);

// One block per record: the name and date, then a line per answer.
std::string AnswersText(const Report& report);
// A header row (name, date, then the columns), then a row per record; CR LF after each row.
std::string AnswersCsv(const Report& report);
// An array of one object per record, keys in the order line, name, date, labelled, answers;
// each answer an object slot, question, answer (slot and question null when not labelled).
std::string AnswersJson(const Report& report);

// The tally: per column, the answers trimmed of blanks (the blank and the no-break space FFh)
// and grouped without regard to case (FoldCase), each group shown in the spelling it first has
// in the file; most common first, ties in the order of their folded text. A column whose answers
// are mostly distinct (more than five different answers, and more different answers than half its
// answers: names, free text) shows how many different answers there are and the five most common
// only.
//
// Text: fits 80 columns; each group with a bar of up to 40 blocks scaled to the largest group,
// its count and its share of the column's answers in whole per cent (halves rounded up).
std::string TallyText(const Report& report);
// JSON: an array of one object per column: slot (null for a column by position), question,
// answers, distinct, mostly_distinct, and counts (every group: answer, count, percent).
std::string TallyJson(const Report& report);

// The tally's numbers as TallyText shows them, for other renderings of it: per column, its
// title, its answers and the groups shown (every group, or the five most common of a mostly
// distinct column), each with its answer (UTF-8, trimmed, "" for an empty one), count and
// share in whole per cent.
struct TallyShown {
  std::string answer;
  std::size_t count = 0;
  std::size_t percent = 0;
};
struct TallyColumn {
  std::string title;
  std::size_t answers = 0;
  std::size_t distinct = 0;
  bool mostly_distinct = false;
  std::vector<TallyShown> shown;
  std::size_t not_shown = 0;  // groups left out of a mostly distinct column
};
std::vector<TallyColumn> TallyColumns(const Report& report);

// HTML: one self-contained UTF-8 page (inline CSS and SVG, nothing fetched, no script) with
// the questionnaire, the period of the saves shown, and one bar chart per column: the groups
// TallyColumns gives, most common first, bars scaled to the largest count. Every text is
// escaped, so an answer holding markup shows as the characters typed.
std::string TallyHtml(const Report& report);

// The same reports written as they go, for an answer file of any size: the records are not
// held but gone through, each handed to the report in file order, and what the report must
// know of them before the first one is written is gathered beforehand (ShownRecords). The
// bytes written are those of the functions above for a Report holding those records.
//
// What the reports need to know of the records they show before they write the first one.
struct ShownRecords {
  std::size_t count = 0;
  std::size_t numbered = 0;           // records not labelled by the questions
  std::size_t widest_numbered = 0;    // the most answers of a record not labelled
  std::string first_date, last_date;  // IsoDate, the earliest and the latest
};
// Counts in one more record shown.
void AddShown(const Report& report, const AnswerRecord& record, ShownRecords* shown);
ShownRecords Shown(const Report& report);  // of report.records

// Goes through the records shown, in file order, handing each one to `visit` (valid during
// that call only). Returns the failure of a read, if one fails.
using RecordVisit = std::function<void(const AnswerRecord& record)>;
using RecordWalk = std::function<platform::Status(const RecordVisit& visit)>;
RecordWalk WalkRecords(const std::vector<AnswerRecord>& records);

// Each walks once through the records (report.records is not looked at); returns the walk's
// failure, if it fails, after which the output is incomplete.
platform::Status WriteAnswersText(const Report& report, const ShownRecords& shown,
                                  const RecordWalk& walk, std::ostream& out);
platform::Status WriteAnswersCsv(const Report& report, const ShownRecords& shown,
                                 const RecordWalk& walk, std::ostream& out);
platform::Status WriteAnswersJson(const Report& report, const ShownRecords& shown,
                                  const RecordWalk& walk, std::ostream& out);
platform::Status WriteTallyText(const Report& report, const ShownRecords& shown,
                                const RecordWalk& walk, std::ostream& out);
platform::Status WriteTallyJson(const Report& report, const ShownRecords& shown,
                                const RecordWalk& walk, std::ostream& out);
platform::Status WriteTallyHtml(const Report& report, const ShownRecords& shown,
                                const RecordWalk& walk, std::ostream& out);
// TallyColumns of the records the walk goes through.
platform::Status CountTally(const Report& report, const ShownRecords& shown, const RecordWalk& walk,
                            std::vector<TallyColumn>* columns);

}  // namespace maker
