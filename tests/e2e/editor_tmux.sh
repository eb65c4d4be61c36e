#!/usr/bin/env bash
# askmaker --edit in a real terminal (a private tmux server, 80x25): a hand-written script
# opened, a command inserted through the maker's dialogue, a line deleted, a line moved, the
# listing seen, saved, checked byte for byte and by askmaker --check; then edits ended by
# Ctrl-C and by a hang-up, which leave the script as it was and the terminal usable.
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

# True when the file holds exactly these bytes (given as printf format).
same_bytes() { [ -f "$1" ] && [ "$(od -An -c <"$1")" = "$(printf "$2" | od -An -c)" ]; }

type_line() { tmux -S "$sock" send-keys -t e2e -l -- "$1"; tmux -S "$sock" send-keys -t e2e Enter; }
key() { tmux -S "$sock" send-keys -t e2e -l -- "$1"; }

no_new_file() {
  ls "$work" | grep -q '\.new-' && fail "a new file was left beside the script: $(ls "$work")"
  return 0
}

tmux -S "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 -c "$work" \
  "env PS1='sh\$ ' bash --norc --noprofile" || fail "tmux did not start"
wait_for 'sh$'

# A hand-written script: LF line ends, a comment, a command in lower case.
original=' the survey\nclearscreen\nDISPLAY 7  0 Name?\nASK 20  1\nPOSTINFO\nQUIT\n'
printf "$original" >"$work/QUESTED.Q-A"

# --- Open, insert, delete, move, list, save ------------------------------------------------
type_line "cd '$work' && '$maker' --edit ed; echo EXIT=\$?"
wait_for "Editing QUESTED.Q-A"
wait_for "    6: QUIT"
wait_for "Press any key to continue"
key x
wait_for "Editing QUESTED.Q-A: 5 lines, then QUIT on line 6"
wait_for "Which would you like?"

key I
wait_for "Insert before which line? (1-6, 0 to go back)"
type_line 3
wait_for "Inserting before line 3 of QUESTED.Q-A"
wait_for "Which would you like to add?"
key 6
wait_for "Which foreground color would you like?"
type_line 14
wait_for "Which background color would you like?"
type_line 1
wait_for "(without a linefeed)"
type_line "Welcome"
wait_for "Is this what you wanted?"
key Y
wait_for "Line 3 inserted: DISPLAY 14 1 Welcome"

key D
wait_for "Delete which line? (1-6, 0 to go back)"
type_line 2
wait_for "    2: clearscreen"
wait_for "Delete this line?"
key Y
wait_for "Line 2 deleted."

key M
wait_for "Move which line? (1-5, 0 to go back)"
type_line 1
wait_for "Move it before which line? (1-6, 0 to go back)"
type_line 6
wait_for "Line 1 is now line 5."

key L
wait_for "Press any key to continue"
listing=$(screen)
for want in "    1: DISPLAY 14 1 Welcome" "    2: DISPLAY 7  0 Name?" "    3: ASK 20  1" \
            "    4: POSTINFO" "    5:  the survey" "    6: QUIT"; do
  printf '%s\n' "$listing" | grep -qxF -- "$want" || fail "the listing lacks: $want"
done
same_bytes "$work/QUESTED.Q-A" "$original" || fail "the script changed before it was saved"
key x
wait_for "Which would you like?"
key S
wait_for "Saved QUESTED.Q-A"
wait_for "EXIT=0"
saved='DISPLAY 14 1 Welcome\r\nDISPLAY 7  0 Name?\nASK 20  1\nPOSTINFO\n the survey\nQUIT\r\n'
same_bytes "$work/QUESTED.Q-A" "$saved" || { od -c "$work/QUESTED.Q-A"; fail "the saved script is not as edited"; }
no_new_file
[ "$("$maker" --check "$work/QUESTED.Q-A")" = "1 script checked: nothing found" ] \
  || fail "the saved script does not check clean: $("$maker" --check "$work/QUESTED.Q-A")"

# --- Ctrl-C leaves the script as it was ----------------------------------------------------
tmux -S "$sock" send-keys -t e2e "clear" Enter
type_line "'$maker' --edit ED; echo EXIT=\$?"
wait_for "Press any key to continue"
key x
wait_for "Which would you like?"
key D
wait_for "Delete which line?"
type_line 1
wait_for "Delete this line?"
key Y
wait_for "Line 1 deleted."
tmux -S "$sock" send-keys -t e2e C-c
wait_for "EXIT=255"
same_bytes "$work/QUESTED.Q-A" "$saved" || fail "Ctrl-C changed the script"
no_new_file

# The terminal is back in its ordinary modes.
tmux -S "$sock" send-keys -t e2e "clear; stty -a | tr ';' '\n' | tr ' ' '\n' | grep -xE -- '-?(echo|icanon)'" Enter
wait_for "icanon"
modes=$(screen)
printf '%s\n' "$modes" | grep -qx "echo" || fail "echo is not back on"
printf '%s\n' "$modes" | grep -qx "icanon" || fail "icanon is not back on"

# --- A hang-up leaves the script as it was -------------------------------------------------
tmux -S "$sock" new-window -d -t e2e -n hup -c "$work" \
  "sh -c 'echo \$\$ >\"$work/editor.pid\"; exec \"$maker\" --edit ED'"
for i in $(seq 1 200); do
  [ -s "$work/editor.pid" ] && tmux -S "$sock" capture-pane -p -t e2e:hup | grep -qF "Press any key" && break
  sleep 0.05
done
pid=$(cat "$work/editor.pid")
tmux -S "$sock" send-keys -t e2e:hup -l x
tmux -S "$sock" send-keys -t e2e:hup -l I
tmux -S "$sock" send-keys -t e2e:hup -l 1
tmux -S "$sock" send-keys -t e2e:hup Enter
tmux -S "$sock" send-keys -t e2e:hup -l 4
for i in $(seq 1 200); do
  tmux -S "$sock" capture-pane -p -t e2e:hup | grep -qF "Line 1 inserted: CLEARSCREEN" && break
  sleep 0.05
done
tmux -S "$sock" capture-pane -p -t e2e:hup | grep -qF "Line 1 inserted: CLEARSCREEN" \
  || fail "the editor in the second window did not insert"
tmux -S "$sock" kill-window -t e2e:hup
for i in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null && fail "the editor did not end on the hang-up"
same_bytes "$work/QUESTED.Q-A" "$saved" || fail "the hang-up changed the script"
no_new_file
echo "editor in tmux: ok"
