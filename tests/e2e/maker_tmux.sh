#!/usr/bin/env bash
# askmaker in a real terminal (a private tmux server, 80x25): a script built through the
# dialogues, checked byte for byte, on the screen and by askmaker --check, and run by the
# door; then a script that cannot be written, whose error number is shown and returned, with
# the terminal usable afterwards.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
maker=$(cd "$(dirname "$2")" 2>/dev/null && pwd)/$(basename "$2")
. "$(dirname "$0")/lib/tmux.sh"
[ -x "$maker" ] || { echo "no maker binary at $maker"; exit 1; }

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  tmux -S "$sock" capture-pane -p -t e2e 2>/dev/null
  exit 1
}

screen() { pane_text e2e; }

# Waits (at most 10 s) until the screen shows the fixed text.
wait_for() { wait_pane e2e "$1" 200 || fail "the screen never showed: $1"; }

# Waits (at most 10 s) until the file holds exactly these bytes (given as printf format).
wait_file() {
  local want i
  want=$(printf "$2" | od -An -c)
  for i in $(seq 1 200); do
    [ -f "$1" ] && [ "$(od -An -c <"$1")" = "$want" ] && return 0
    sleep 0.05
  done
  echo "file $1:"; od -c "$1" 2>/dev/null
  fail "$1 never held: $2"
}

type_line() { tmux -S "$sock" send-keys -t e2e -l -- "$1"; tmux -S "$sock" send-keys -t e2e Enter; }
key() { tmux -S "$sock" send-keys -t e2e -l -- "$1"; }

tmux -S "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 -c "$work" \
  "env PS1='sh\$ ' bash --norc --noprofile" || fail "tmux did not start"
wait_for 'sh$'

# --- A script built through the dialogues ----------------------------------------------
type_line "cd '$work' && '$maker'; echo EXIT=\$?"
wait_for "Questionairre filename:"
type_line "e2e"
wait_for "The filename will be QUESTE2E.Q-A, is this what you wanted?"
key Y
wait_for "Filename to be created when finished - E2E"
wait_for "G. VALIDATE"
# The lines go to a file of their own beside the script until the run ends.
final=$work/QUESTE2E.Q-A
for i in $(seq 1 200); do
  script=$(ls "$work"/QUESTE2E.Q-A.new-* 2>/dev/null | head -1)
  [ -n "$script" ] && break
  sleep 0.05
done
[ -n "$script" ] || fail "no QUESTE2E.Q-A.new-PID beside the script"
[ -e "$final" ] && fail "QUESTE2E.Q-A exists before the run ended"
wait_file "$script" ""

key 2
wait_for "(76 charactors max)."
type_line 10
wait_for "You want to allow 10 charactors:"
key Y
wait_for "stored as? (1-20)?"
type_line 4
wait_for "You want to the answer saved as variable #4"
key Y
wait_for "variable #4, Do I have it right?"
key Y
wait_file "$script" 'ASK 10  4\r\n'

key 3
wait_for "15.White"
wait_for "Which foreground color would you like?"
type_line 14
wait_for "Which background color would you like?"
type_line 1
wait_for "Want it to blink?"
key N
wait_for "This is a test of what you said"
key Y
wait_file "$script" 'ASK 10  4\r\nCHANGECOLOR 14 1 N\r\n'

key 7
wait_for "Which foreground color would you like?"
type_line 11
wait_for "Which background color would you like?"
type_line 0
wait_for "(with a linefeed)"
type_line "Hello there"
wait_for "Is this what you wanted?"
key Y
wait_file "$script" 'ASK 10  4\r\nCHANGECOLOR 14 1 N\r\nDISPLAYLF 11 0 Hello there\r\n'

key F
wait_for "(1-20)"
type_line 4
wait_for "(QUEST???)"
type_line NXT
wait_for "QUESTNXT.Q-A, right?"
key Y
wait_file "$script" 'ASK 10  4\r\nCHANGECOLOR 14 1 N\r\nDISPLAYLF 11 0 Hello there\r\nIFYES 4  NXT\r\n'

key G
wait_for "check for a yes answer (1-20)"
type_line 4
wait_for "should the person be validate to?"
type_line 10
wait_for "if the answer to 4 is yes?"
key Y
body='ASK 10  4\r\nCHANGECOLOR 14 1 N\r\nDISPLAYLF 11 0 Hello there\r\nIFYES 4  NXT\r\nVALIDATE 4  10\r\n'
wait_file "$script" "$body"

key Q
wait_for "Want to see the file?"
wait_file "$final" "${body}QUIT\\r\\n"
[ -e "$script" ] && fail "$script is still there after the run"
key Y
wait_for "Press any key to continue"
listing=$(screen)
for want in "    1: ASK 10  4" "    2: CHANGECOLOR 14 1 N" "    3: DISPLAYLF 11 0 Hello there" \
            "    4: IFYES 4  NXT" "    5: VALIDATE 4  10" "    6: QUIT"; do
  printf '%s\n' "$listing" | grep -qxF -- "$want" || fail "the listing lacks: $want"
done
row23=$(printf '%s\n' "$listing" | sed -n 23p)
[ "$row23" = "                           Press any key to continue" ] || fail "row 23 is: $row23"
key x
wait_for "All done"
wait_for "EXIT=0"

# --- The door runs the script the maker wrote ------------------------------------------
printf 'EXAMPLE BBS\r\nJANE\r\nDOE\r\nCOM0\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\nNEW YORK, NY\r\n1\r\n20\r\n45\r\n' > "$work/DORINFO1.DEF"
printf 'DISPLAYLF 10 0 The chained questionnaire\r\nQUIT\r\n' > "$work/QUESTNXT.Q-A"
type_line "clear; '$1' E2E; echo DOOR=\$?"
version=$("$1" --version); wait_for "Askwell ${version##* }"
type_line "yes"
wait_for "HELLO THERE"
wait_for "Is this what you wanted?"
key Y
wait_for "THE CHAINED QUESTIONNAIRE"
wait_for "DOOR=0"
[ "$(sed -n 4p "$work/QUESTE2E.ASW" | tr -d '\r')" = "yes" ] || fail "the door did not save the answer: $(od -c "$work/QUESTE2E.ASW" | head)"

# The checker finds nothing in what the maker wrote.
checked=$(cd "$work" && "$maker" --check E2E NXT)
[ "$checked" = "2 scripts checked: nothing found" ] || fail "askmaker --check: $checked"

# --- A script that cannot be written ---------------------------------------------------
tmux -S "$sock" send-keys -t e2e "clear" Enter
printf 'KEEP\r\n' >"$work/QUESTRO.Q-A"
chmod 444 "$work/QUESTRO.Q-A"
run=("$maker")
if [ "$(id -u)" = 0 ]; then
  # Permissions do not bind the superuser: run the maker as an ordinary user.
  command -v setpriv >/dev/null || { echo "running as root without setpriv: skipped"; exit 77; }
  chmod 755 "$work"
  # A copy nobody can reach, wherever the build is (a checkout under /root is closed to it).
  cp "$maker" "$work/askmaker-copy" && chmod 755 "$work/askmaker-copy"
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups "$work/askmaker-copy")
fi
type_line "$(printf "'%s' " "${run[@]}"); echo EXIT=\$?"
wait_for "Questionairre filename:"
type_line ro
wait_for "The filename will be QUESTRO.Q-A, is this what you wanted?"
key Y
wait_for "Cannot create QUESTRO.Q-A: error 5 (access denied)"
wait_for "EXIT=5"
[ "$(cat "$work/QUESTRO.Q-A")" = $'KEEP\r' ] || fail "the read-only script was changed"

# The terminal is back in its ordinary modes.
tmux -S "$sock" send-keys -t e2e "clear; stty -a | tr ';' '\n' | tr ' ' '\n' | grep -xE -- '-?(echo|icanon)'" Enter
wait_for "icanon"
modes=$(screen)
printf '%s\n' "$modes" | grep -qx "echo" || fail "echo is not back on"
printf '%s\n' "$modes" | grep -qx "icanon" || fail "icanon is not back on"
echo "maker in tmux: ok"
