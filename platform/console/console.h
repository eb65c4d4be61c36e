// The local console: an 80x25 text screen model, fed by a character stream and by direct
// cell writes, shown on a terminal or written out as a byte stream, with a keyboard.
//
// The model (ScreenModel) never does I/O. Console owns one model and decides where it goes:
//   - a terminal: Flush() mirrors the model onto it, sending only changed cells, with
//     colours, CP437 drawn as UTF-8 glyphs (raw bytes under a locale that is set and is not
//     UTF-8, with the control and C1 bytes drawn as '?'); at the end the final screen stays, the
//     cursor is left on a fresh line below the last text, and the terminal is put back (cursor
//     shown, colours reset, settings as found) on every way out, signals included;
//   - a stream (a file or a pipe): the character stream is written to it byte for byte, as
//     DOS writes a redirected standard output; direct cell writes stay in the model;
//   - nowhere: the model alone.
// Flush runs as a flush hook of the console's clock before every wait and pause (clock.h),
// from the clock's output wait at least a few times a second, and at exit.
//
// The display is the sysop's view, never a reason to stop serving the caller: it is written
// without blocking (outlet.h). A terminal that lags gets fewer frames; one that takes nothing
// for a second loses what it did not take and gets the whole screen anew once it takes output
// again. A stream is written out at least every half second while text comes; one that takes
// nothing for a second is given up (NoticeTo says where that is said).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // foreground bits 0-3, background bits 4-6, blink bit 7
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  static constexpr int kBytes = kCols * kRows * 2;
  // An ESC [ sequence with more parameter bytes than this is broken; it is consumed up to its
  // final byte and dropped.
  static constexpr int kMaxEscArgs = 32;

  ScreenModel();

  // The screen as video text memory: kBytes bytes, character then attribute per cell,
  // row after row. Direct cell writes go here.
  uint8_t* Memory() { return mem_; }
  const uint8_t* Memory() const { return mem_; }
  // Cells and rows, counted from 1. Positions off the screen read as a blank and are not
  // written.
  Cell At(int col, int row) const;
  void Put(int col, int row, Cell cell);
  std::string RowText(int row) const;  // the 80 character bytes of a row

  int CursorX() const { return cx_; }  // 1-80
  int CursorY() const { return cy_; }  // 1-25
  void SetCursor(int col, int row);    // clamped to the screen
  uint8_t Attr() const { return attr_; }
  void SetAttr(uint8_t attr) { attr_ = attr; }

  // The character stream, interpreted as a DOS console with ANSI.SYS: printable bytes (and
  // every byte that is not a control below) at the cursor in the current attribute, wrapping
  // at column 80 and scrolling at the bottom; CR, LF (scrolls on row 25), BS (moves left,
  // stops at column 1), BEL (counted in bells(), nothing drawn), TAB (to the next multiple of
  // 8); ESC [ sequences: m (SGR 0,1,5,7,8,22,25,27,30-37,39,40-47,49), H and f, A B C D,
  // J (2J clears and homes), K, s, u. An unknown or broken sequence is dropped; a sequence
  // may be split across calls.
  void Write(std::string_view bytes);
  // Write, with rows 1 to `last_row` kept as a text area that the cursor does not stay
  // below: whenever a byte leaves the cursor below `last_row`, those rows scroll up one (the
  // bottom one keeps its attributes and gets blanks) and the cursor goes back to `last_row`
  // in its column. The result is that of writing the bytes one at a time and scrolling after
  // each, but a long text costs one pass over its bytes rather than a scroll of the rows per
  // line. `plain` is the caller's promise that no byte of `bytes` is below 20h but CR and LF
  // (a CR LF may be cut between writes, a CR or LF may stand alone); with it, plain text that
  // scrolls the whole area away costs about as much as the rows that stay, and the result is
  // the same. Text that breaks the promise may show otherwise.
  void WriteKeepingRows(std::string_view bytes, int last_row, bool plain = false);
  // A long write (SkipFromBytes and more) that is not plain starts where its bytes alone decide
  // the text area, the cursor and the attribute, whatever the screen held before, and nothing
  // before that place reaches what they leave alone: what comes before scrolls away unseen,
  // and only its bells are counted. Text of short lines may also start late, where the columns
  // that the bytes before never write are known from the screen as it was (screen_tail.cpp).
  // The result is the same to the cell. 0 tries every write; SIZE_MAX none (every byte is
  // interpreted, as the tests compare).
  static constexpr std::size_t kSkipFromBytes = 8192;
  void SkipFromBytes(std::size_t bytes) { skip_from_bytes_ = bytes; }
  // How many bytes were so left out, all told.
  uint64_t skipped() const { return skipped_; }
  // True between an ESC and the end of its sequence (the next byte belongs to it).
  bool InSequence() const { return esc_state_ != 0; }
  // True for a byte that, outside a sequence, is drawn at the cursor (no control above).
  static bool Draws(uint8_t b) {
    return b != '\r' && b != '\n' && b != '\b' && b != 0x07 && b != '\t' && b != 0x1B;
  }

  void ClearScreen();  // every cell a blank in the current attribute, cursor home
  void ClearToEol();   // from the cursor to column 80, in the current attribute
  void ScrollUp();     // rows 2-25 to 1-24, row 25 blank in the current attribute

  int bells() const { return bells_; }

 private:
  // The first cell of a row. While a text area is kept its rows form a ring: the area
  // scrolls by turning the ring, and Settle puts the rows back in order.
  uint8_t* Row(int row) {
    int at = row - 1;
    if (row <= kept_rows_) {
      at += ring_top_;
      if (at >= kept_rows_) at -= kept_rows_;
    }
    return mem_ + at * kCols * 2;
  }
  const uint8_t* Row(int row) const { return const_cast<ScreenModel*>(this)->Row(row); }
  void Settle();
  void KeepTextArea();
  // Where `bytes`, written with kept_rows_ kept from any screen, may begin for the same
  // result (screen_tail.cpp), and the bells of what comes before; `bytes.data()` when they
  // must all be interpreted.
  const char* UnseenEnd(std::string_view bytes, int* bells);
  // The same where the tail alone does not decide the screen but, with what the bytes before
  // it are seen to leave alone, the screen as it was before them does (screen_tail.cpp); the
  // rows are brought to what those bytes leave before the tail is interpreted.
  const char* InheritedEnd(std::string_view bytes, int* bells);
  void WriteStream(std::string_view bytes);
  const char* CommonSteps(const char* p, const char* end);
  // CommonSteps' own steps (screen_model.cpp) and their state.
  struct Steps;
  void Save(const Steps& s);
  void Load(Steps& s);
  void StepLineFeed(Steps& s);
  bool ArtSteps(const char*& p, const char* end, Steps& s);
  void TextStep(const char*& p, const char* end, Steps& s);
  bool SequenceStep(const char*& p, const char* end, Steps& s);
  const char* SkipScrolledText(const char* p, const char* end, int& cx, uint8_t attr,
                               const char** walked);
  static constexpr std::ptrdiff_t kSkipRetryBytes = 1024;
  void PutChar(uint8_t ch);
  void LineFeed();
  void EscapeByte(uint8_t b);
  void RunSequence(uint8_t final_byte);
  std::size_t WholeSequence(std::string_view rest);
  void Apply(uint8_t final_byte, const int* p, int count);
  // The cells, and after them room for a run's cell stores to reach past the last cell (the
  // bytes there are written back as read and never shown).
  static constexpr int kCellSlack = 64;
  uint8_t mem_[kBytes + kCellSlack];
  int cx_ = 1, cy_ = 1;
  int saved_x_ = 1, saved_y_ = 1;
  uint8_t attr_ = 0x07;
  int bells_ = 0;
  int esc_state_ = 0;  // 0 none, 1 after ESC, 2 inside ESC [
  // The parameter bytes of the sequence under way; `esc_broken_` once it ran too long.
  char esc_args_[kMaxEscArgs];
  int esc_len_ = 0;
  bool esc_broken_ = false;
  // Sequences of colour (SGR without 8) and ESC [n C met before, found again by their bytes
  // after the '[' (KeyOf) in a table of the last two of each hash. Either kind comes down to
  // the attribute becoming (attr & keep) | set and the cursor moving `count` columns right (a
  // colour moves it none, a move keeps the attribute), so a known one is carried out the same
  // way whichever it is.
  struct SequenceBytes {
    uint64_t bytes[2] = {0, 0};  // up to the final byte, the rest zero
  };
  static int KeyOf(const char* p, const char* end, SequenceBytes* key);
  // A known sequence in sixteen bytes: the first eight bytes of its key, then the next five
  // (a longer key is not kept) and what it does.
  struct KnownSequence {
    uint64_t key0 = 0;
    uint64_t rest = 0;  // key bytes 8-12 in bits 0-39, then keep, set and count a byte each
    static constexpr int kKeyBytes = 13;
    KnownSequence() = default;
    KnownSequence(const SequenceBytes& key, uint8_t keep, uint8_t set, uint8_t count)
        : key0(key.bytes[0]),
          rest(key.bytes[1] | uint64_t{keep} << 40 | uint64_t{set} << 48 | uint64_t{count} << 56) {}
    bool Holds(uint64_t k0, uint64_t k1) const { return ((key0 ^ k0) | ((rest ^ k1) << 24)) == 0; }
    uint8_t keep() const { return static_cast<uint8_t>(rest >> 40); }
    uint8_t set() const { return static_cast<uint8_t>(rest >> 48); }
    int count() const { return static_cast<int>(rest >> 56); }
  };
  static constexpr int kKnownBits = 11;
  static std::size_t KnownHash(uint64_t key0, uint64_t key1) {
    return static_cast<std::size_t>(
        ((key0 * 0x9E3779B97F4A7C15ULL) ^ (key1 * 0xC2B2AE3D27D4EB4FULL)) >> (64 - kKnownBits));
  }
  // Per hash, the one met last first.
  alignas(32) KnownSequence known_[1 << kKnownBits][2];
  std::size_t skip_from_bytes_ = kSkipFromBytes;
  uint64_t skipped_ = 0;
  std::size_t last_tail_ = 0;  // the length of the last tail that proved the result
  bool inherited_ = false;     // the last write left out was proved by InheritedEnd
  int kept_rows_ = 0;          // the text area's last row while WriteKeepingRows runs, else 0
  int ring_top_ = 0;           // the ring place of the text area's row 1
};

// How many bytes from the start of `bytes` are no control character (20h and above), looked
// at sixteen (or eight) at a time.
std::size_t ControlFreeRun(std::string_view bytes);

class Clock;
class ExitPath;

class Console {
 public:
  // The console waits on `clock` and registers its flush hooks with it; it puts its terminal
  // back at every end of `exits`.
  Console(Clock& clock, ExitPath& exits);
  // Test seam: a console shown nowhere, whose keys are the ones QueueKeys gives and whose
  // character stream is kept for TakeStream.
  struct ForTest {};
  Console(Clock& clock, ExitPath& exits, ForTest);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The screen model, up to date with every write made so far (long writes are interpreted on
  // a thread of their own, screen_worker.h, while the program goes on).
  ScreenModel& Screen();

  // Whether a terminal the console is then shown on or keyed from is drawn and read in UTF-8
  // (else as bytes): the locale's word, Settings::locale_utf8. UTF-8 until told.
  void UseUtf8Terminals(bool utf8);

  // Where the console is shown. ShowOnTerminal switches nothing of the terminal's input.
  // Leaving a display gives it its end (see Restore) first.
  void ShowOnTerminal(int fd);
  // On a terminal when `fd` is one, else as a stream.
  void ShowOn(int fd);
  // A stream on the null device, which throws every byte away, is shown nowhere.
  void ShowAsStream(int fd);
  void ShowNowhere();
  bool ShownOnTerminal() const;
  bool ShownNowhere() const;
  // Where the console says, once, that it gave up a display that stopped taking output (a
  // stream stalled for a second); -1, the default: nowhere.
  void NoticeTo(int fd);
  bool DisplayGivenUp() const;

  // Where keys come from. A terminal is put into raw mode (restored on every way out), and
  // its escape sequences for arrows, Home, End, PgUp, PgDn, Ins, Del and F1-F10 become 0
  // followed by the PC scan code; 7Fh becomes 8 (Backspace). A stream gives its bytes as
  // keys. With break_key set, Ctrl-C from this keyboard (or SIGINT) ends the program with
  // code 255 (the local break key).
  void KeyboardFromTerminal(int fd, bool break_key);
  void KeyboardFromStream(int fd, bool break_key);
  void NoKeyboard();
  // From a terminal when `fd` is one, else as a stream.
  void KeyboardFrom(int fd, bool break_key);
  // When on, a SIGHUP or SIGTERM seen while waiting for a key ends the program with code 255
  // (the maker, which has no caller to lose). Off by default: the door treats those signals
  // as a lost caller in its own checks.
  void EndOnHangupSignal(bool on);

  // The character stream (echo and local lines). WriteLine adds CR LF.
  void Write(std::string_view text);
  void WriteLine(std::string_view text);
  // Write, with the screen's rows 1 to `last_row` kept as a text area
  // (ScreenModel::WriteKeepingRows, whose promise `plain` is).
  void WriteKeepingRows(std::string_view text, int last_row, bool plain = false);

  // The console library's operations.
  void GotoXY(int col, int row);
  int WhereX() const;
  int WhereY() const;
  void ClrEol();
  void ClrScr();
  void TextColor(int color);       // 0-15, plus 128 for blink
  void TextBackground(int color);  // 0-7
  void TextAttr(uint8_t attr);

  // Keys. KeyPressed never blocks. ReadKey blocks in the clock's wait until a key comes;
  // an extended key is 0 and then its scan code. A keyboard whose input has ended has no
  // more keys: KeyPressed is false and ReadKey ends the program with run-time failure 100.
  bool KeyPressed();
  uint8_t ReadKey();
  int KeyboardFd() const;  // for waits; -1 when there is none or its input has ended
  // A keyboard was given and its input has ended, every key of it read (a closed terminal,
  // the end of a piped file). When it is found, the wait under way or the next one returns
  // at once, so that its caller can see it.
  bool KeyboardEnded() const;

  // The edited line read of the maker: echo, Backspace removes one character, Esc the whole
  // line, at most `max` characters (further keys ignored), Enter ends it (not echoed).
  std::string ReadLine(int max = 126);

  // Pushes the model (terminal) or the held stream bytes out, as far as the display takes
  // them now; never blocks.
  void Flush();
  // The end of the run: the held stream bytes or the last frame, waited for only while the
  // display takes them (never after a hang-up, terminate or break signal); a terminal is then
  // given back (colours reset, cursor shown on a fresh line below the last text) and shows
  // no more frames, and the keyboard terminal's settings are put back. The final screen
  // stays. Safe to call more than once.
  void Restore();

  // Test seam: keys as if typed on the local keyboard.
  void QueueKeys(std::string_view keys);
  // Test seam: everything written as the character stream since the last call.
  std::string TakeStream();

 private:
  void Wrote(std::string_view text);  // what follows a write to the model
  // Brings the display up to date a last time and lets it go (see Restore).
  void LeaveDisplay();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ScreenModel screen_;
};

}  // namespace platform
