// Reading an answer file QUEST{id}.ASW back into records, for the sysop's reports.
//
// The door appends one block per confirmed save, framed as quest/answer_format.h says.
//
// The reader works on the file's bytes and does no I/O, so that what it makes of a file can be
// checked byte for byte. It reads whatever is readable and reports the rest by line number:
// a block cut off by a crash, a block broken by a hand edit, text between blocks.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/status.h"
#include "quest/answer_format.h"

namespace maker {

// The most answers a block can hold: one per answer slot.
inline constexpr std::size_t kMaxAnswers = quest::kMaxBlockAnswers;

struct AnswerRecord {
  int line = 0;      // the line of the block's first line of dashes, counted from 1
  std::string name;  // the caller's name as the heading holds it (CP437); may be empty
  int year = 0;      // in full: two-digit years 70-99 are 19xx, 00-69 are 20xx
  int month = 0, day = 0, hour = 0, minute = 0;
  std::vector<std::string> answers;  // CP437, in the order written; an empty answer is ""
};

struct BlockProblem {
  int line = 0;      // where the trouble starts, counted from 1
  std::string what;  // one sentence, no line end
};

struct AnswerFileContents {
  std::vector<AnswerRecord> records;
  std::vector<BlockProblem> problems;
};

// Every record of the file, and what could not be read.
//
// Lines: each line ends at CR LF, at a CR alone or at an LF alone, so that a file converted
// by a Linux editor (LF lines) reads whole also after the door has appended its CR LF blocks.
// One LF is no line end: an LF alone after a line ended by CR belongs to its line, unless the
// line it ends is a line of dashes. An older door kept an LF the caller typed as part of the
// answer (this door ends the answer there); LF lines after CR lines start with the line of
// dashes of their block. A last line without a line end is still a line.
//
// The byte 1Ah is an end-of-file mark. Text after a mark that is left over from an editor or a
// copy is ignored; but when the next thing after it (past line ends and further marks) is a
// line of dashes, blocks were appended behind the mark (files joined byte for byte, an older
// door that wrote after the mark), and they are read too: the mark is dropped, and any line
// ends right after it, and it ends the line it stands in.
//
// Blocks: a line of dashes followed by a heading starts a block, also where the previous
// block's closing line is missing (that block is then reported as cut off). Inside a block a
// line of dashes closes it. Empty lines between blocks are passed over; any other text there
// is reported. A block is kept only when it is whole, with a possible date and time.
//
// A save appends its block while a report may be reading, without a lock, so the file may
// end anywhere inside the block being added (its first line of dashes included): such a last
// block is reported as cut off, saying that a save may be in progress.
AnswerFileContents ReadAnswerText(std::string_view bytes);

// Reads up to `length` bytes at `offset` into `into`, setting *got (0 at the end of the file).
// Returns the failure of a read, if one fails.
using PieceReader =
    std::function<platform::Status(off_t offset, char* into, std::size_t length, std::size_t* got)>;
// A record or a problem, valid during the call only.
using RecordSink = std::function<void(const AnswerRecord& record)>;
using ProblemSink = std::function<void(const BlockProblem& problem)>;

// What ReadAnswerText makes of the bytes that `read` gives, from offset 0 on in pieces of
// `piece` bytes: the same records and problems in the same order, each handed on as soon as
// it is known, so that the memory needed is that of a piece and a block, whatever the file's
// size (and of the longest line). Text left unread behind a mark is not read. Returns the
// failure of a read, if one fails; past a failed read nothing more is handed on.
// `*bytes_read` (when given): how many bytes were read.
platform::Status ReadAnswerRecords(const PieceReader& read, std::size_t piece,
                                   const RecordSink& on_record, const ProblemSink& on_problem,
                                   off_t* bytes_read = nullptr);

// "YYYY-MM-DD" and "YYYY-MM-DD HH:MM".
std::string IsoDate(const AnswerRecord& record);
std::string IsoDateTime(const AnswerRecord& record);

}  // namespace maker
