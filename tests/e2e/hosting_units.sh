#!/usr/bin/env bash
# The systemd units of examples/hosting as systemd reads them: systemd-analyze verify on the
# socket and its service template, with the program and the door's folder put where they are
# on this machine (verify requires that the program exists). Any finding fails, warnings
# included. Where systemd-analyze is not installed the test is skipped.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
door=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$3
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/door"
for unit in askwell.socket askwell@.service; do
  sed -e "s|/usr/bin/askwell1|$door|" -e "s|/bbs/doors/askwell|$work/door|" \
    "$src/examples/hosting/$unit" > "$work/$unit"
done
grep -q "^ExecStart=$door " "$work/askwell@.service" || { echo "FAIL: the service runs no /usr/bin/askwell1"; exit 1; }
cd "$work"
# The socket is checked with the service its connections start (an instance of the template).
if ! systemd-analyze verify ./askwell.socket ./askwell@.service > out 2>&1 || [ -s out ]; then
  echo "FAIL: systemd-analyze verify:"; cat out; exit 1
fi
echo "systemd-analyze verify askwell.socket askwell@.service: ok"
