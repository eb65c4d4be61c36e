#!/usr/bin/env bash
# Every caller's terminal, drawn by a real terminal emulator (@xterm/headless, pinned in
# package-lock.json) as a BBS terminal or as a UTF-8 one: ASKWELL_TERMINAL=utf8 and auto, and
# the keys that such terminals send.
set -u
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null || { echo "node is missing: skipped"; exit 77; }
[ -d "$here/node_modules/@xterm/headless" ] || { echo "@xterm/headless not installed (npm ci in tests/e2e): skipped"; exit 77; }
ASKWELL_DOOR_BIN="$1" ASKWELL_SOURCE_DIR="$3" ASKWELL_TESTDATA="$4" exec node --test "$here/terminal_kinds.test.js"
