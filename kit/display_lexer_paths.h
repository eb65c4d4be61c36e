// The display lexer's ways of finding the end of a run of text, one per instruction set, for
// the tests and benchmarks that hold them side by side. Every way gives the same answer for
// the same bytes; NextDisplayEvent takes the fastest the machine has.
#pragma once

#include <cstddef>
#include <string_view>

#include "kit/display_lexer.h"

namespace kit::display_lexer_paths {

enum class Path {
  kBytes,  // one byte at a time (eight at a time over bytes of 20h and above)
  kSse2,   // sixteen at a time
  kAvx2,   // thirty-two at a time, where the processor has AVX2
};

// The fastest way this machine has; what NextDisplayEvent uses.
Path Best();
// Whether `path` can run here. A way that cannot is never taken: the nearest slower one is.
bool Runs(Path path);

// A run of text from the start of `held`: how many bytes stand for themselves, the CR LFs
// taken along (with `whole_lines`), and whether every byte is 20h or above apart from those.
struct TextRun {
  std::size_t length = 0;
  int line_ends = 0;
  bool plain = true;
};
TextRun FindTextRun(Path path, std::string_view held, bool whole_lines);

// NextDisplayEvent, its runs of text found the way `path` finds them.
DisplayEvent NextDisplayEvent(Path path, std::string_view held, bool ended, bool whole_lines);

}  // namespace kit::display_lexer_paths
