#!/usr/bin/env bash
# The caller's screen drawn by a real terminal emulator (@xterm/headless, pinned in
# package-lock.json): the demo played through, colours and positions, real display files.
set -u
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null || { echo "node is missing: skipped"; exit 77; }
[ -d "$here/node_modules/@xterm/headless" ] || { echo "@xterm/headless not installed (npm ci in tests/e2e): skipped"; exit 77; }
ASKWELL_DOOR_BIN="$1" ASKWELL_SOURCE_DIR="$3" ASKWELL_TESTDATA="$4" exec node --test "$here/caller_screen.test.js"
