// Fuzzes the console's character-stream interpreter: any bytes, split at any point, leave the
// cursor on the screen, touch nothing outside the screen model, and leave the same screen as
// the same bytes written one at a time; written with a text area kept, the screen is the one
// that the bytes one at a time with the area's scroll after each give; made plain and written
// with the promise of plain text, the screen is the one that they give without the promise;
// a model that leaves out what scrolls away unseen gives the screen of one that does not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace {

bool Same(const platform::ScreenModel& a, const platform::ScreenModel& b) {
  return std::memcmp(a.Memory(), b.Memory(), platform::ScreenModel::kBytes) == 0 &&
         a.CursorX() == b.CursorX() && a.CursorY() == b.CursorY() && a.Attr() == b.Attr() &&
         a.bells() == b.bells() && a.InSequence() == b.InSequence();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks where the stream is split, so sequences cut across writes are tried;
  // the second the last row of the kept text area and the row the cursor starts on.
  const size_t cut = data[0] % (size - 1);
  const int last_row = 1 + data[1] % 25;
  const int start_row = 1 + (data[1] / 25) % 25;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  size -= 2;
  const std::string_view head(bytes, std::min(cut, size)),
      tail(bytes + head.size(), size - head.size());

  platform::ScreenModel split, single, kept, kept_single;
  for (platform::ScreenModel* s : {&split, &single, &kept, &kept_single}) {
    s->SetCursor(40, start_row);
  }
  split.Write(head);
  split.Write(tail);
  if (split.CursorX() < 1 || split.CursorX() > 80 || split.CursorY() < 1 || split.CursorY() > 25) {
    __builtin_trap();
  }
  for (size_t i = 0; i < size; ++i) single.Write(std::string_view(bytes + i, 1));
  if (!Same(split, single)) __builtin_trap();

  kept.WriteKeepingRows(head, last_row);
  kept.WriteKeepingRows(tail, last_row);
  for (size_t i = 0; i < size; ++i) {
    kept_single.Write(std::string_view(bytes + i, 1));
    if (kept_single.CursorY() <= last_row) continue;
    uint8_t* mem = kept_single.Memory();
    std::memmove(mem, mem + 160, static_cast<size_t>(last_row - 1) * 160);
    for (int col = 0; col < 80; ++col) mem[(last_row - 1) * 160 + col * 2] = ' ';
    kept_single.SetCursor(kept_single.CursorX(), last_row);
  }
  if (!Same(kept, kept_single)) __builtin_trap();

  // Written with the area kept by a model that leaves out of each write what scrolls away
  // unseen and by one that interprets every byte: the same screen after each write, the saved
  // cursor too (as a restore after a byte that ends any sequence shows it).
  static platform::ScreenModel skipping, full;
  skipping = platform::ScreenModel();
  full = platform::ScreenModel();
  skipping.SkipFromBytes(0);
  full.SkipFromBytes(SIZE_MAX);
  for (platform::ScreenModel* s : {&skipping, &full}) s->SetCursor(40, start_row);
  for (std::string_view piece : {head, tail}) {
    skipping.WriteKeepingRows(piece, last_row);
    full.WriteKeepingRows(piece, last_row);
    if (!Same(skipping, full)) __builtin_trap();
  }
  skipping.Write("\x18\x1b[u");
  full.Write("\x18\x1b[u");
  if (!Same(skipping, full)) __builtin_trap();

  // The same bytes made plain (every control byte but CR and LF a letter), written with the
  // promise of plain text and without it, from the same start: the same screen.
  std::string plain(bytes, size);
  for (char& c : plain) {
    if (static_cast<uint8_t>(c) < 0x20 && c != '\r' && c != '\n') c = static_cast<char>('@' + c);
  }
  const std::string_view plain_head = std::string_view(plain).substr(0, head.size()),
                         plain_tail = std::string_view(plain).substr(head.size());
  platform::ScreenModel promised, unpromised;
  for (platform::ScreenModel* s : {&promised, &unpromised}) s->SetCursor(40, start_row);
  promised.WriteKeepingRows(plain_head, last_row, true);
  unpromised.WriteKeepingRows(plain_head, last_row);
  if (!Same(promised, unpromised)) __builtin_trap();
  promised.WriteKeepingRows(plain_tail, last_row, true);
  unpromised.WriteKeepingRows(plain_tail, last_row);
  if (!Same(promised, unpromised)) __builtin_trap();
  return 0;
}
