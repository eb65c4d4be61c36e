#!/usr/bin/env bash
# The code map of docs/developers.md names every file of the source tree: each file's name
# (or its path) stands in the map's entry of its top folder (a .cpp may go by its header's
# name), and each
# top-level program by its own entry. Tests picked up by pattern (*_test.cpp, *.test.js, the
# scripts of tests/e2e) go by their folder's line; fuzz seeds and Node packages are data.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
src=$(cd "$3" && pwd)
map=$src/docs/developers.md
[ -f "$map" ] || { echo "FAIL: $map is missing"; exit 1; }

# The map's entries, one "ENTRY<TAB>TEXT" a line: an entry is a line of the map block that
# starts in the first column, its text that line and the indented lines after it.
entries=$(awk '
  /^## Code map/ { in_section = 1; next }
  in_section && /^```/ { if (in_block) exit; in_block = 1; next }
  !in_block { next }
  /^[^ ]/ { if (entry != "") print entry "\t" text; entry = $1; text = $0; next }
  { text = text " " $0 }
  END { if (entry != "") print entry "\t" text }
' "$map")
[ -n "$entries" ] || { echo "FAIL: no code map block in $map"; exit 1; }

names() {  # the text of the entry $1
  local entry text
  while IFS=$'\t' read -r entry text; do
    [ "$entry" = "$1" ] && printf '%s\n' "$text"
  done <<< "$entries"
}
named() {  # whether the text $1 names the file $2 as a word of its own
  local words=" ${1//[(),;:\`]/ } "
  [[ $words == *" $2 "* ]]
}

fail=0
cd "$src"
while IFS= read -r path; do
  path=${path#./}
  name=${path##*/}
  case $path in
    tests/*/*_test.cpp | tests/e2e/*.test.js | tests/e2e/[!/]*.sh)
      [[ $path == tests/e2e/*/* ]] || continue ;;
  esac
  if [[ $path == */* ]]; then
    text=$(names "${path%%/*}/")
    tail=$path  # the path, then the path from each of its folders down
    while ! named "$text" "$tail" && [[ $tail == */* ]]; do tail=${tail#*/}; done
    named "$text" "$tail" && continue
    [[ $name == *.cpp ]] && named "$text" "${name%.cpp}.h" && continue
  else
    [ -n "$(names "$name")" ] && continue
  fi
  echo "FAIL: $path is missing from the code map in docs/developers.md"
  fail=1
done < <(find . -type d \( -name node_modules -o -name seeds -o -name .git -o -name 'build*' \) -prune \
           -o -type f \( -path './bench/*' -o -path './cmake/*' -o -path './docs/*' \
           -o -path './door/*' -o -path './examples/hosting/*' -o -path './fuzz/*' \
           -o -path './kit/*' -o -path './maker/*' -o -path './man/*' -o -path './platform/*' \
           -o -path './quest/*' -o -path './tests/*' -o -path './tools/*' -o -path './.ci/*' \
           -o -name CMakeLists.txt -o -name run-demo -o -name run-tests \) -print | sort)

[ $fail -eq 0 ] && echo "the code map names every file: ok"
exit $fail
