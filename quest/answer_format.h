// The framing of an answer file QUEST{id}.ASW, shared by the door (which appends blocks, and
// reads them back for ANSWERED and TALLY) and the maker (which reads them for the reports).
//
// The door appends one block per confirmed save, in code page 437, every line ended by CR LF:
//
//   a line of 77 minus signs
//   NAME " Questionaire answers on " MM/DD/YY " at " HH:MM
//   a line of 77 minus signs
//   one line per answer slot that was set, in slot order (slot numbers are not written)
//   a line of 77 minus signs
//
// NAME is the caller's name as the drop file gives it, in ProperCase; an empty name leaves the
// heading beginning with the blank of " Questionaire".
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/status.h"

namespace platform {
class Files;
class File;
}  // namespace platform

namespace quest {

inline constexpr std::size_t kDashCount = 77;
// The heading's fixed end after the name: " Questionaire answers on MM/DD/YY at HH:MM".
inline constexpr std::string_view kHeadingWords = " Questionaire answers on ";
inline constexpr std::size_t kHeadingTail = 42;
// The most answers a block can hold: one per answer slot.
inline constexpr std::size_t kMaxBlockAnswers = 20;

// The line of 77 minus signs, without its line end.
const std::string& DashLine();
bool IsDashLine(std::string_view line);

// The heading of a block saved by `name` (already in ProperCase) at that date and time: the
// date month first, the year as two digits (6 February 1991 is 02/06/91), the time as HH:MM.
std::string HeadingLine(std::string_view name, int month, int day, int year, int hour, int minute);

struct Heading {
  std::string name;  // everything before the fixed end; may be empty
  int year2 = 0, month = 0, day = 0, hour = 0, minute = 0;
};
// A line shaped as a heading. The digits are not checked for a possible date, so that a
// heading with an impossible date still starts a block of its own.
std::optional<Heading> ReadHeading(std::string_view line);
// Two-digit years 70-99 are 19xx, 00-69 are 20xx.
int FullYear(int year2);
bool PossibleDate(int year, int month, int day, int hour, int minute);

// Who a block is of, for telling whether two names are the same caller: the name without the
// blanks at its ends, letters a-z taken as A-Z. The heading holds ProperCase of the drop
// file's name, so "PAT QUILL", "pat quill " and the heading's "Pat Quill" are one caller.
std::string CallerKey(std::string_view name);

// One whole block read back from an answer file, as the reader hands it on: valid during
// that call only.
struct AnswerBlock {
  std::string_view name;                                   // as the heading holds it
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;  // year in full
  std::span<const std::string> answers;  // in the order written; an empty answer is ""
};

// Reads an answer file's bytes piece by piece, as they come, and hands on every whole block
// with a possible date, in file order: the blocks that the maker's reader keeps. The memory it
// needs is that of one block, whatever the file's size.
//
// Lines end at CR LF, a CR alone or an LF alone, except that an LF alone after a line ended by
// CR belongs to its line unless that line is a line of dashes (an older door kept an LF the
// caller typed in the answer). A line of dashes followed by a heading starts a block, also
// inside a block whose closing line is missing (that block is dropped); a block with more than
// 20 answers is no block. The end-of-file mark 1Ah ends the line it stands in; what follows a
// mark is read only when, past line ends and further marks, a line of dashes comes next
// (blocks appended behind the mark), as the maker's reader does (maker/answerfile.h).
//
// A reader made with an AnswersSink hands on the same blocks, each as its answers alone (the
// views valid during that call only), for counting: it reads the common file of CR LF lines
// with one look at each byte and copies no answer that ends in the piece it began in, and hands
// every other line (a CR or an LF alone, a mark, a line running past a piece, a very long line)
// to the same rules as the reader of blocks.
class AnswerBlockReader {
 public:
  using BlockSink = std::function<void(const AnswerBlock&)>;
  using AnswersSink = std::function<void(std::span<const std::string_view> answers)>;
  explicit AnswerBlockReader(BlockSink sink) : sink_(std::move(sink)) {}
  explicit AnswerBlockReader(AnswersSink sink);
  void Feed(std::string_view bytes);
  // The end of the file: a last line without a line end, and a last block, are handed on.
  void Finish();

 private:
  void FeedLines(std::string_view bytes);
  std::size_t PlainLines(std::string_view bytes, std::size_t at);
  bool LineStart() const;
  void KeepAnswers();
  void DropAnswers();
  std::size_t Lines(std::string_view bytes, std::size_t at);
  std::size_t AfterMark(std::string_view bytes, std::size_t at);
  void ResumeAfterMark();
  void Line(std::string_view line);
  void Line(std::string_view line, bool dashes);  // dashes: IsDashLine(line)
  void Emit();
  void AddAnswer(std::string_view line);

  enum class State { kOutside, kAfterDash, kAfterHeading, kBody, kBodyDash };
  BlockSink sink_;
  std::string pending_;  // the line being read, when it runs on past a piece
  bool in_line_ = false;
  bool after_cr_ = false;    // the last line ended by CR (and an LF may still follow it)
  bool cr_at_end_ = false;   // the last piece ended in the CR of a line
  bool after_mark_ = false;  // just past a mark: is a line of dashes next?
  std::string probe_;        // what follows the mark, until that is known
  bool stopped_ = false;     // the rest of the file is text after a mark
  State state_ = State::kOutside;
  Heading heading_;
  // The block's answers: the first `answers_` of them; the strings are kept for the next
  // block, so that reading a file allocates next to nothing.
  std::vector<std::string> answer_lines_;
  std::size_t answers_ = 0;
  // For an AnswersSink: the answers as views, the first `owned_` of them into answer_lines_,
  // the rest into the piece being read (copied before that piece goes).
  AnswersSink answers_sink_;
  std::array<std::string_view, kMaxBlockAnswers> views_{};
  std::size_t owned_ = 0;
  bool plain_ = false;  // the line comes whole from the piece being read
};

// Reads the open file from its start in pieces into `reader` (Finish included). A failed
// read's Status is returned.
platform::Status ReadAnswerFile(platform::Files& files, platform::File& file,
                                AnswerBlockReader& reader);

// True when the file's bytes hold a whole block of the caller whose CallerKey is `caller`:
// its heading between two lines of dashes, the block closed by a third. Reads the open file
// from its start in pieces, looking only at the lines around each heading, so that it costs
// about what a scan of the file for one word costs. A failed read's Status is returned.
platform::Status HasBlockOf(platform::Files& files, platform::File& file, std::string_view caller,
                            bool* found);

// Answers are counted trimmed of the blanks around them (the blank, and FFh, the no-break
// space of code page 437) and without regard to case: A-Z as a-z, and the eight capitals of
// code page 437 that are Latin-1 capitals (80h, 8Eh, 8Fh, 90h, 92h, 99h, 9Ah, A5h) as their
// small forms, so that the door groups CP437 answers as the maker's tally groups them after
// turning them into UTF-8.
std::string TrimAnswer(std::string_view answer);
std::string FoldAnswer(std::string_view cp437);
// The same without a string made per answer, for counting many: the trimmed answer as a part
// of `answer`, and the folded text into `*out` (its room kept from answer to answer).
std::string_view TrimmedAnswer(std::string_view answer);
void FoldAnswerInto(std::string_view cp437, std::string* out);

}  // namespace quest
