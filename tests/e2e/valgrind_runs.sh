#!/usr/bin/env bash
# Whole runs of both programs under valgrind: the door playing the demo questionnaire for a
# caller on a loopback socket (answers saved), and the maker building a script from keys on
# a pipe. Any invalid access, or a leak that valgrind calls definite or indirect, fails.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
abs() { (cd "$(dirname "$1")" 2>/dev/null && echo "$(pwd)/$(basename "$1")"); }
door=$(abs "$1")
maker=$(abs "$2")
src=$3
command -v valgrind >/dev/null || { echo "valgrind is missing: skipped"; exit 77; }
command -v node >/dev/null || { echo "node is missing: skipped"; exit 77; }
# A build with the address sanitizer has its own checks, and valgrind cannot run it.
if ldd "$door" 2>/dev/null | grep -q libasan; then echo "sanitizer build: skipped"; exit 77; fi

work=$(mktemp -d /tmp/askwell-valgrind-XXXXXX)
trap 'rm -rf "$work"' EXIT
vg=(valgrind --quiet --error-exitcode=1 --leak-check=full
    --errors-for-leak-kinds=definite,indirect --track-fds=no)
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# --- The door, with a caller who answers everything ------------------------------------
mkdir "$work/door"
cp "$src/examples/QUESTDEM.Q-A" "$src/examples/WELCOME.ANS" "$src/examples/WELCOME.ASC" "$work/door/"
printf 'WILLOW CREEK BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nPAT\r\nQUILL\r\nMILL VALLEY, CA\r\n1\r\n25\r\n30\r\n' \
  >"$work/door/DORINFO1.DEF"
cat >"$work/caller.js" <<'EOF'
// Plays the BBS and the caller: the door gets the BBS's end of a loopback connection as
// descriptor 3; the caller answers each prompt when it has arrived.
'use strict';
const net = require('node:net');
const { spawn } = require('node:child_process');
const [cmd, ...args] = process.argv.slice(2);
const steps = [['(CAPITALS):', 'PQ\r'], ['FAVOURITE DOOR GAME?', 'Chess\r'],
  ['HOW DID YOU FIND US?', 'A friend\r'], ['(Y/N)', 'Y'], ['Press any key to continue', ' '],
  ['Is this what you wanted? ', 'Y']];
const server = net.createServer();
server.listen(0, '127.0.0.1', () => {
  const caller = net.connect(server.address().port, '127.0.0.1');
  caller.on('error', () => {});
  server.once('connection', (bbsEnd) => {
    server.close();
    const child = spawn(cmd, args, {
      stdio: ['ignore', 'inherit', 'inherit', bbsEnd],
      env: { ...process.env, ASKWELL_LINE: 'fd:3' },
    });
    let got = '';
    caller.on('data', (d) => {
      got += d.toString('latin1');
      while (steps.length && got.includes(steps[0][0])) caller.write(steps.shift()[1]);
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), 120000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      bbsEnd.destroy();
      caller.destroy();
      if (steps.length) console.error(`the caller still waited for: ${steps[0][0]}`);
      process.exit(steps.length ? 2 : code === null ? 3 : code);
    });
  });
});
EOF
(cd "$work/door" && node "$work/caller.js" "${vg[@]}" "$door" DEM >"$work/door.out" 2>"$work/door.err")
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/door.err"; fail "the door under valgrind ended with $rc"; }
grep -q "Normal Exit" "$work/door.out" || fail "the door's report is missing"
grep -q "^PQ"$'\r'"\$" "$work/door/QUESTDEM.ASW" 2>/dev/null || fail "the answers were not saved"
[ -s "$work/door.err" ] && { echo "--- valgrind (door) ---"; cat "$work/door.err"; }

# --- The maker, keys from a pipe ------------------------------------------------------
mkdir "$work/maker"
keys='E2E\rY210\rY4\rYY314\r1\rNY711\r0\rHello there\rYF4\rNXT\rYG4\r10\rYQYx'
(cd "$work/maker" && printf "$keys" | timeout 120 "${vg[@]}" "$maker" >"$work/maker.out" 2>"$work/maker.err")
rc=$?
[ "$rc" -eq 0 ] || { cat "$work/maker.err"; fail "the maker under valgrind ended with $rc"; }
want=$(printf 'ASK 10  4\r\nCHANGECOLOR 14 1 N\r\nDISPLAYLF 11 0 Hello there\r\nIFYES 4  NXT\r\nVALIDATE 4  10\r\nQUIT\r\n' | od -An -c)
[ "$(od -An -c <"$work/maker/QUESTE2E.Q-A" 2>/dev/null)" = "$want" ] || fail "the maker's script is not as typed"
[ -s "$work/maker.err" ] && { echo "--- valgrind (maker) ---"; cat "$work/maker.err"; }

[ "$failed" -eq 0 ] && echo "valgrind: no errors and no leaks in a door run and a maker run"
exit "$failed"
