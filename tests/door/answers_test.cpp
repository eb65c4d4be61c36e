// The answer file: the block's exact bytes, the caller's confirmation and refusal, the
// end-of-file mark cut away, a full disk that leaves the file exactly as it was, and the block
// on the disk before the caller is sent another byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/door.h"
#include "kit/doorstate.h"
#include "platform/dos/files.h"
#include "tests/door/door_fixture.h"

namespace {

// Checks what a save does to the answer file and what the caller sees meanwhile. AnswerBlock is
// tested directly for its layout; the other tests queue the caller's keys, run SaveAnswers or a
// small script, then compare the end code, the bytes sent and the whole file. The keys must be
// queued before the run, because the save waits for a Y or N. A save that goes through is expected
// to give -1, a refused one 0.
const std::string kDash = std::string(77, '-') + "\r\n";

class AnswersTest : public doortest::DoorTest {
 protected:
  AnswersTest() {
    DoorState.UserName = "CALLER ONE";
    // The 59 seconds show that the heading cuts the time to the minute and does not round it:
    // 14:05, not 14:06.
    clock().Set(1991, 2, 6, 14, 5, 59);
  }

  // The block of this caller at 14:05 on 6 February 1991, with these answer lines.
  static std::string Block(const std::string& answers) {
    // The name is expected in mixed case although the user name above is all capitals.
    return kDash + "Caller One Questionaire answers on 02/06/91 at 14:05\r\n" + kDash + answers +
           kDash;
  }
};

struct BlockCase {
  const char* name;
  std::string user;
  int month, day, year, hour, minute;
  // Slots are addressed by number, so the order in which a case lists them has no effect: 20, 1, 7
  // come out as 1, 7, 20.
  std::map<int, std::string> slots;  // the rest unset
  std::string heading;               // without its line end
  std::string answers;               // the answer lines
};

TEST_F(AnswersTest, BlockLayout) {
  const BlockCase cases[] = {
      {"nothing answered: four lines",
       "CALLER ONE",
       2,
       6,
       1991,
       14,
       5,
       {},
       "Caller One Questionaire answers on 02/06/91 at 14:05",
       ""},
      {"answers in slot order, unset slots left out",
       "caller one",
       12,
       31,
       1999,
       23,
       59,
       {{20, "last"}, {1, "first"}, {7, "middle"}},
       "Caller One Questionaire answers on 12/31/99 at 23:59",
       "first\r\nmiddle\r\nlast\r\n"},
      {"an empty answer is an empty line, a single blank is unset",
       "CALLER ONE",
       1,
       1,
       2000,
       0,
       0,
       {{1, "a"}, {2, ""}, {3, " "}, {4, "b"}},
       "Caller One Questionaire answers on 01/01/00 at 00:00",
       "a\r\n\r\nb\r\n"},
      {"an empty name leaves the blank first",
       "",
       10,
       9,
       2026,
       9,
       7,
       {{5, "  two blanks"}},
       " Questionaire answers on 10/09/26 at 09:07",
       "  two blanks\r\n"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Slots keep their text from one case to the next, so without the reset the answer in slot 20
    // would turn up in the later blocks.
    door::ResetAnswers(door());
    for (const auto& [slot, text] : c.slots) door().AnswerSlots[slot] = text;
    EXPECT_EQ(door::AnswerBlock(door(), c.user, c.month, c.day, c.year, c.hour, c.minute),
              kDash + c.heading + "\r\n" + kDash + c.answers + kDash);
  }
}

TEST_F(AnswersTest, ConfirmedSaveAppendsTheBlockAndSaysNothingMore) {
  door().AnswerSlots[1] = "Red";
  // An empty string is an answer and gets an empty line, while slot 2, left unset, gets none.
  // Hence two line ends after Red.
  door().AnswerSlots[3] = "";
  dir().Write("QUESTT.ASW", "earlier\r\n");
  Type("x?y");  // only Y or N ends the wait
  EXPECT_EQ(EndCode([&] { door::SaveAnswers(door(), "T"); }), -1);
  EXPECT_EQ(Sent(), "\r\n\x1b[0;0;36;40mIs this what you wanted? ");
  EXPECT_EQ(dir().Read("QUESTT.ASW"), "earlier\r\n" + Block("Red\r\n\r\n"));
  EXPECT_TRUE(clock().pauses.empty());
}

TEST_F(AnswersTest, EveryPostInfoAppendsTheSlotsAsTheyAreThen) {
  // The keys are used in order: Red for the first ASK, y to confirm, Blue for the second ASK, y
  // again. The second block repeats Red because a save does not clear the slots.
  Type("Red\ryBlue\ry");
  EXPECT_EQ(RunScriptText("ASK 10  2\r\nPOSTINFO\r\nASK 10  4\r\nPOSTINFO\r\n"), -1);
  EXPECT_EQ(dir().Read("QUESTT.ASW"), Block("Red\r\n") + Block("Red\r\nBlue\r\n"));
}

// The block starts on a line of its own: after the cut-off mark, and after a last line that
// has no line end (which would otherwise swallow the block's first line of dashes).
TEST_F(AnswersTest, EndOfFileMarkNearTheEndIsCutBeforeTheBlock) {
  const std::string far_text(200, 'x');
  struct Row {
    const char* name;
    std::string before;
    std::string kept;  // what of it stays in front of the block, a line end put in included
  } rows[] = {
      {"no file yet", "", ""},
      {"mark at the very end", "old\r\n\x1a", "old\r\n"},
      {"cut at the first mark, the rest goes", "old\r\n\x1a\x1a junk", "old\r\n"},
      {"mark exactly 128 bytes from the end", "a\x1a" + std::string(127, 'z'), "a\r\n"},
      {"mark at the start of the file", "\x1a" + std::string(127, 'z'), ""},
      {"mark further back stays", "a\x1a" + std::string(128, 'z'),
       "a\x1a" + std::string(128, 'z') + "\r\n"},
      {"text without a last line end", far_text, far_text + "\r\n"},
      {"LF lines", "one\ntwo\n", "one\ntwo\n"},
      {"a last line cut after its CR", "one\r\ntwo\r", "one\r\ntwo\r"},
      {"a mark right after a line without its end", "one\r\ntwo\x1a", "one\r\ntwo\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::remove((dir().path() + "/QUESTT.ASW").c_str());
    if (!r.before.empty()) dir().Write("QUESTT.ASW", r.before);
    Type("Y");
    EXPECT_EQ(EndCode([&] { door::SaveAnswers(door(), "T"); }), -1);
    EXPECT_EQ(dir().Read("QUESTT.ASW"), r.kept + Block(""));
  }
}

TEST_F(AnswersTest, RefusalSavesNothingPausesThreeSecondsAndSaysFarewell) {
  ReportEnds();
  dir().Write("QUESTT.ASW", "earlier\r\n");
  Type("n");
  EXPECT_EQ(EndCode([&] { door::SaveAnswers(door(), "T"); }), 0);
  EXPECT_EQ(Sent(),
            "\r\n\x1b[0;0;36;40mIs this what you wanted? No\r\n\r\n"
            "\x1b[0;1;31;40mAnswers not saved\r\n\r\n"
            "\r\n\r\n\x1b[0;0;36;40mNow back to \x1b[0;1;36;40mWillow Creek Bbs\r\n"
            "\x1b[0;0;37;40m\r\n");
  // One pause of 3000 milliseconds, recorded by the test clock.
  EXPECT_EQ(clock().pauses, std::vector<int>{3000});
  EXPECT_EQ(dir().Read("QUESTT.ASW"), "earlier\r\n");
}

// A local extended key is no answer to the confirmation, whatever letter its scan code is
// (Shift-F6 is 0 and 59h, a Y).
TEST_F(AnswersTest, LocalExtendedKeyIsNoAnswerToTheConfirmation) {
  LocalKeys(std::string("\0Yn", 3));
  EXPECT_EQ(EndCode([&] { door::SaveAnswers(door(), "T"); }), 0);
  EXPECT_NE(Sent().find("Is this what you wanted? No\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir().path() + "/QUESTT.ASW"));
}

TEST_F(AnswersTest, FullDiskLeavesTheFileExactlyAsItWasAndEndsWithAWriteFailure) {
  struct Row {
    const char* name;
    std::string before;
    // A block without answers is 291 bytes: three dash lines of 79 and a heading of 54. Room for
    // 120 therefore runs out inside the heading, after the first dash line.
    long room;  // bytes that still fit
  } rows[] = {
      {"nothing fits", "earlier\r\n", 0},
      {"half a block fits", "earlier\r\n", 120},
      {"the cut mark comes back", "earlier\r\n\x1a tail bytes", 100},
      // The mark is overwritten in place, the rest of the block needs a new page.
      {"a whole page ending in the mark", std::string(4095, 't') + "\x1a", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ReportEnds();
    dir().Write("QUESTT.ASW", r.before);
    files().disk_full_after = r.room;
    Type("y");
    EXPECT_EQ(EndCode([&] { door::SaveAnswers(door(), "T"); }), platform::kErrDiskWrite);
    files().Reset();
    // Compared with the full earlier text, so a mark that was cut before the failed write has to
    // be back, together with the bytes behind it.
    EXPECT_EQ(dir().Read("QUESTT.ASW"), r.before);
    const std::string local = Local();
    // The comparison stops after the segment line, so the rest of the address is left open.
    EXPECT_NE(local.find("\x0f Run-time error occurred\r\n\x0f Exitcode = 101\r\n"
                         "\x0f Address of error:\r\n\x0f   Segment: 4\r\n"),
              std::string::npos)
        << local;
  }
}

// The caller takes the door's going on for the promise that the answers are kept: the block
// is written, the lock let go, and the file synced (with its folder when the save made the
// file) before the script's next text goes out.
TEST_F(AnswersTest, TheBlockIsOnTheDiskBeforeTheCallerGetsTheNextText) {
  struct Row {
    const char* name;
    bool file_there;
    std::vector<std::string> calls;
  } rows[] = {
      {"a file already there", true, {"WriteAt", "Truncate", "Unlock", "Sync", "Close"}},
      {"the save makes the file",
       false,
       {"WriteAt", "Truncate", "Unlock", "Sync", "Close", "SyncFolder QUESTT.ASW"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::remove((dir().path() + "/QUESTT.ASW").c_str());
    if (r.file_there) dir().Write("QUESTT.ASW", "earlier\r\n");
    files().Reset();
    const std::size_t start = fossil().sent.size();
    std::vector<std::string> sent_at;  // what the caller had been sent at each call
    files().on_call = [&](const std::string&) { sent_at.push_back(fossil().sent.substr(start)); };
    Type("y");
    EXPECT_EQ(RunScriptText("POSTINFO\r\nDISPLAYLF 7  0 NEXT\r\n"), -1);
    EXPECT_EQ(files().calls, r.calls);
    ASSERT_EQ(sent_at.size(), r.calls.size());
    for (std::size_t i = 0; i < sent_at.size(); ++i) {
      SCOPED_TRACE(r.calls[i]);
      EXPECT_EQ(sent_at[i], sent_at.front()) << "the caller got more before the block was kept";
    }
    EXPECT_EQ(sent_at.front().find("NEXT"), std::string::npos);
    EXPECT_NE(fossil().sent.find("NEXT", start + sent_at.front().size()), std::string::npos);
    EXPECT_EQ(dir().Read("QUESTT.ASW"), (r.file_there ? "earlier\r\n" : "") + Block(""));
  }
}

// A sync that fails is a write failure: the door ends with 101 and the caller hears no more.
TEST_F(AnswersTest, AFailedSyncEndsWithAWriteFailure) {
  struct Row {
    const char* name;
    bool file_there;
    std::string failing;  // the call that fails
  } rows[] = {
      {"the file's data", true, "Sync"},
      {"the new file's folder entry", false, "SyncFolder QUESTT.ASW"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ReportEnds();
    std::remove((dir().path() + "/QUESTT.ASW").c_str());
    if (r.file_there) dir().Write("QUESTT.ASW", "earlier\r\n");
    files().Reset();
    files().on_call = [&](const std::string& call) {
      if (call == r.failing) files().sync_error = platform::kErrDiskWrite;
    };
    Type("y");
    EXPECT_EQ(RunScriptText("POSTINFO\r\nDISPLAYLF 7  0 NEXT\r\n"), platform::kErrDiskWrite);
    EXPECT_EQ(std::count(files().calls.begin(), files().calls.end(), r.failing), 1);
    files().Reset();
    EXPECT_EQ(Sent().find("NEXT"), std::string::npos);
    const std::string local = Local();
    EXPECT_NE(local.find("\x0f Run-time error occurred\r\n\x0f Exitcode = 101\r\n"),
              std::string::npos)
        << local;
  }
}

}  // namespace
