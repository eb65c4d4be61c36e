// Long writes handed to the screen worker leave the model exactly as the same writes made in
// place, in the same order, whatever is mixed in between and however many wait.
#include "platform/console/screen_worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"

namespace platform {
namespace {

// ANSI-art-like text: runs of letters, colour and cursor sequences, CR LF, the odd control.
std::string ArtLike(std::mt19937& rng, std::size_t size) {
  static const char* const kPieces[] = {"\x1b[1;33m", "\x1b[0m", "\x1b[44m",  "\x1b[5C", "\x1b[2A",
                                        "\x1b[s",     "\x1b[u",  "\x1b[K",    "\r\n",    "\t",
                                        "\b",         "\a",      "\x1b[12;7H"};
  std::string out;
  while (out.size() < size) {
    const unsigned pick = rng() % 20;
    if (pick < 13) {
      out += kPieces[pick];
    } else {
      out.append(1 + rng() % 90, static_cast<char>('A' + rng() % 26));
    }
  }
  return out;
}

void ExpectSame(const ScreenModel& a, const ScreenModel& b) {
  EXPECT_EQ(std::memcmp(a.Memory(), b.Memory(), ScreenModel::kBytes), 0);
  EXPECT_EQ(a.CursorX(), b.CursorX());
  EXPECT_EQ(a.CursorY(), b.CursorY());
  EXPECT_EQ(a.Attr(), b.Attr());
  EXPECT_EQ(a.bells(), b.bells());
  EXPECT_EQ(a.InSequence(), b.InSequence());
}

TEST(ScreenWorkerTest, WritesHandedOverLeaveTheModelAsWritesInPlace) {
  std::mt19937 rng(19);
  ScreenModel handed, in_place;
  {
    ScreenWorker worker(handed);
    for (int round = 0; round < 60; ++round) {
      SCOPED_TRACE(round);
      // Short and long writes, sequences cut between them, more in a row than may wait.
      const std::size_t size = rng() % 4 == 0 ? rng() % 100 : 8192 + rng() % 70000;
      const std::string bytes = ArtLike(rng, size);
      const int last_row = rng() % 3 == 0 ? 25 : 23;
      const std::size_t cut = rng() % bytes.size();
      for (std::string_view piece :
           {std::string_view(bytes).substr(0, cut), std::string_view(bytes).substr(cut)}) {
        worker.WriteKeepingRows(piece, last_row, false);
        in_place.WriteKeepingRows(piece, last_row);
      }
      if (round % 7 == 3) {
        // Long plain text is written in place: whatever was gathered before goes first.
        std::string plain;
        while (plain.size() < 9000) plain += "plain text of a line\r\n";
        worker.WriteKeepingRows(plain, last_row, true);
        in_place.WriteKeepingRows(plain, last_row, true);
      }
      if (round % 5 == 4) {
        worker.CatchUp();
        ExpectSame(handed, in_place);
        // A write in place between handed ones, as the status line is drawn.
        handed.Write("\x1b[25;1Hstatus");
        in_place.Write("\x1b[25;1Hstatus");
      }
    }
    worker.CatchUp();
    ExpectSame(handed, in_place);
    // Left with writes under way: the worker finishes them before it goes.
    for (int i = 0; i < 5; ++i) {
      const std::string bytes = ArtLike(rng, 50000);
      worker.WriteKeepingRows(bytes, 23, false);
      in_place.WriteKeepingRows(bytes, 23);
    }
  }
  ExpectSame(handed, in_place);
}

// A display file's long runs (256 KB) among short ones: a write that would overflow the batch
// being formed sends that batch ahead of it, and the model ends as the same writes in place.
TEST(ScreenWorkerTest, LongWritesAmongShortOnesLeaveTheModelAsWritesInPlace) {
  std::mt19937 rng(23);
  ScreenModel handed, in_place;
  {
    ScreenWorker worker(handed);
    for (int round = 0; round < 24; ++round) {
      SCOPED_TRACE(round);
      const std::size_t size = round % 3 == 0 ? 60000 + rng() % 6000 : 250000 + rng() % 12000;
      const std::string bytes = ArtLike(rng, size);
      worker.WriteKeepingRows(bytes, 23, false);
      in_place.WriteKeepingRows(bytes, 23);
      if (round % 8 == 7) {
        worker.CatchUp();
        ExpectSame(handed, in_place);
      }
    }
  }
  ExpectSame(handed, in_place);
}

// Through the console: every way of looking at the screen sees the long writes made so far.
TEST(ScreenWorkerTest, TheConsoleIsUpToDateWhereverItIsRead) {
  FakeClock clock;
  ExitPath exits;
  Console console(clock, exits, Console::ForTest{});
  ScreenModel in_place;
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string bytes = ArtLike(rng, 20000 + rng() % 40000);
    console.WriteKeepingRows(bytes, 23);
    in_place.WriteKeepingRows(bytes, 23);
    EXPECT_EQ(console.WhereX(), in_place.CursorX());
    console.WriteKeepingRows(bytes, 23);
    in_place.WriteKeepingRows(bytes, 23);
    EXPECT_EQ(console.WhereY(), in_place.CursorY());
    console.WriteKeepingRows(bytes, 23);
    in_place.WriteKeepingRows(bytes, 23);
    console.GotoXY(3, 4);  // a change in place after handed writes
    in_place.SetCursor(3, 4);
    console.WriteKeepingRows(bytes, 23);
    in_place.WriteKeepingRows(bytes, 23);
    ExpectSame(console.Screen(), in_place);
  }
}

}  // namespace
}  // namespace platform
