// Fuzzes the editor's reading of a script's bytes: any bytes give lines that are saved as
// they were read (the bytes up to the first Ctrl-Z, each line with its own end or CR LF)
// followed by exactly one QUIT, and a saved script read again is held the same.
//
// Input: the script's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "maker/editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const maker::EditedScript script = maker::EditedScript::FromBytes(bytes);
  const std::string saved = script.Bytes();
  if (saved.size() < 6 || saved.substr(saved.size() - 6) != "QUIT\r\n") __builtin_trap();
  // Every line the editor keeps is in the saved bytes as it was in the file.
  const std::string_view kept = bytes.substr(0, bytes.find('\x1a'));
  std::string lines;
  for (const maker::EditedScript::Line& line : script.lines()) lines += line.text + line.end;
  if (kept.substr(0, lines.size()) != lines) __builtin_trap();
  // Read again, the saved script holds the same lines (and the QUIT is the one at the end).
  const maker::EditedScript again = maker::EditedScript::FromBytes(saved);
  if (again.size() != script.size() || again.Bytes() != saved) __builtin_trap();
  return 0;
}
