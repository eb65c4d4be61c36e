#!/usr/bin/env bash
# The sysop's screen in a real terminal (tmux): a local-mode run, and a remote run whose
# console is a tmux pane named by ASKWELL_CONSOLE. capture-pane shows the echo in rows 1-23 and
# the status line on rows 24-25 in black on light grey with the caller's details.
set -u
door=$1
version=$("$door" --version); version=${version##* }  # the status line shows "Askwell VERSION"
. "$(dirname "$0")/lib/tmux.sh"
fail=0
# Polls the pane until it shows the text; never a fixed sleep.
wait_for() {
  wait_pane "$1" "$2" && return 0
  echo "timed out waiting for \"$2\" in $1"; t capture-pane -p -t "$1"; return 1
}
check() { if "$@"; then :; else fail=1; fi; }
# Row 24 and 25 must be black on light grey: tmux writes SGR 30;47 (or 30;47 in any order).
status_colours() {
  local pane=$1
  local rows; rows=$(t capture-pane -p -e -t "$pane" | sed -n '24,25p')
  printf '%s' "$rows" | grep -q $'\e\\[[0-9;]*30;47m\|\e\\[[0-9;]*47;30m\|\e\\[30m\e\\[47m' || {
    echo "rows 24-25 are not black on light grey:"; printf '%s\n' "$rows" | od -c | head; return 1; }
}
status_text() {
  local pane=$1 want24=$2 want25=$3
  local r24 r25
  r24=$(t capture-pane -p -t "$pane" | sed -n '24p'); r25=$(t capture-pane -p -t "$pane" | sed -n '25p')
  [[ "$r24" == *"$want24"* && "$r24" == *"[Line 1]"* ]] || { echo "row 24: '$r24'"; return 1; }
  [[ "$r25" == *"$want25"* && "$r25" == *"[ANSI]"* && "$r25" == *"Askwell $version"* ]] || { echo "row 25: '$r25'"; return 1; }
}

# 1. Local mode: the door in the pane, the sysop types the answer.
mkdir "$work/local"
printf 'EXAMPLE BBS\r\nJANE\r\nDOE\r\nCOM0\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\nNEW YORK, NY\r\n1\r\n20\r\n45\r\n' > "$work/local/DORINFO1.DEF"
printf 'DISPLAYLF 14 1 LOCAL SURVEY\r\nDISPLAY 3  0 NAME? \r\nASK 20  1\r\nLISTANSWER 1\r\nPAUSE\r\nQUIT\r\n' > "$work/local/QUESTLOC.Q-A"
t new-session -d -s local -x 80 -y 25 "cd $work/local && $door LOC; echo DOOR-EXIT=\$?; sleep 30"
check wait_for local "NAME?"
check status_text local "John Smith of New York, Ny at 38400 baud" "Security: 20"
check status_colours local
t send-keys -t local -l "Sysop typed"
t send-keys -t local Enter
check wait_for local "Press any key to continue"
r=$(t capture-pane -p -t local)
grep -q '^LOCAL SURVEY' <<<"$r" && grep -q 'NAME? Sysop typed' <<<"$r" || { echo "echo rows wrong:"; echo "$r"; fail=1; }
t send-keys -t local -l "x"
check wait_for local "DOOR-EXIT=0"
[ $fail -eq 0 ] && echo "ok local mode: echo in rows 1-23, status line on 24-25 in black on light grey"

# 2. Remote runs: the caller on a socket pair (fd:N), the console on a tmux pane
# (ASKWELL_CONSOLE); once with a made-up drop file, then with each real one of the test data.
here=$(cd "$(dirname "$0")" && pwd)
remote_run() {
  local drop=$1 want24=$2 label=$3
  t kill-session -t pane 2>/dev/null
  t new-session -d -s pane -x 80 -y 25 "sleep 600"
  local tty; tty=$(t display-message -p -t pane '#{pane_tty}')
  rm -rf "$work/remote"; mkdir -p "$work/remote/node1"
  cp "$drop" "$work/remote/node1/"
  printf 'DISPLAYLF 14 1 REMOTE SURVEY\r\nDISPLAY 3  0 NAME? \r\nASK 20  1\r\nQUIT\r\n' > "$work/remote/QUESTREM.Q-A"
  (cd "$work/remote" && ASKWELL_CONSOLE="$tty" node -e '
    const net = require("node:net"); const { startDoor } = require(process.argv[1]);
    const s = net.createServer((sock) => { s.close();
      const d = startDoor(process.argv[2], ".", ["REM", "node1"], sock);
      d.done.then((r) => { console.log("exit " + r.code); process.exit(0); }); });
    s.listen(0, "127.0.0.1", () => {
      const c = net.connect(s.address().port, "127.0.0.1");
      let got = ""; c.on("data", (b) => { got += b.toString("latin1");
        if (got.includes("NAME? ") && !c.sent) { c.sent = true; setTimeout(() => c.write("Remote caller\r"), 300); } });
      c.on("error", () => {});
    });
    setTimeout(() => process.exit(3), 30000);' "$here/harness.js" "$door" > "$work/remote.out" 2>&1) &
  local runner=$!
  local before=$fail
  check wait_for pane "NAME?"
  check status_text pane "$want24" "Security: 20"
  check status_colours pane
  wait $runner
  grep -q "exit 0" "$work/remote.out" || { echo "remote run:"; cat "$work/remote.out"; fail=1; }
  check wait_for pane "NAME? Remote caller"
  [ $fail -eq $before ] && echo "ok remote run ($label): the console on a tmux pane shows the echo and the status line"
}
if command -v node >/dev/null && [ -d "$here/node_modules/@xterm/headless" ]; then
  sed 's/COM0/COM1/' "$work/local/DORINFO1.DEF" > "$work/DORINFO1.DEF"
  remote_run "$work/DORINFO1.DEF" "John Smith of New York, Ny at 38400 baud" "made-up drop file"
  for f in "$4"/dropfiles/*/*; do
    [ -f "$f" ] || continue
    case "$f" in *.md) continue ;; esac
    kind=$(basename "$(dirname "$f")")
    baud=$(sed -n '5p' "$f" | cut -d' ' -f1)
    remote_run "$f" "John Smith of New York, Ny at $baud baud" "real drop file: $kind"
  done
else
  echo "node or @xterm/headless (npm ci in tests/e2e) missing: remote pane runs skipped"
fi
exit $fail
