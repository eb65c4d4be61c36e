#!/usr/bin/env bash
# The demo questionnaire in a real 80x25 terminal (tmux), as the sysop runs it with ./run-demo:
# the echo of the caller's screen in the rows above, the status line with the caller's details
# on rows 24-25, and the demo's questions answered at the keyboard.
set -u
door=$1
version=$("$door" --version); version=${version##* }  # the status line shows "Askwell VERSION"
source_dir=$3
. "$(dirname "$0")/lib/tmux.sh"
fail=0
screen() { pane_text demo; }
# Polls the pane until it shows the text (at most 15 s); never a fixed sleep.
wait_for() { wait_pane demo "$1" && return 0; echo "timed out waiting for \"$1\""; screen; return 1; }
check() { "$@" || fail=1; }
# Waits for the text, then types the keys (literal text, then Enter unless told otherwise).
answer() {
  local text=$1 keys=$2 enter=${3:-yes}
  wait_for "$text" || { fail=1; return 1; }
  t send-keys -t demo -l "$keys"
  [ "$enter" = yes ] && t send-keys -t demo Enter
  return 0
}

mkdir "$work/demo"
cp -r "$source_dir"/examples/* "$work/demo/"
t new-session -d -s demo -x 80 -y 25 "cd '$work/demo' && '$door' DEM; echo DOOR-EXIT=\$?; sleep 60"

check wait_for "YOUR HANDLE (CAPITALS):"
rows=$(screen)
r24=$(sed -n 24p <<<"$rows"); r25=$(sed -n 25p <<<"$rows")
[[ "$r24" == *"Pat Quill of Mill Valley, Ca at 38400 baud"* ]] || { echo "row 24: '$r24'"; fail=1; }
[[ "$r25" == *"Security: 25"* && "$r25" == *"Askwell $version"* ]] || { echo "row 25: '$r25'"; fail=1; }
grep -qF "Welcome to the Willow Creek survey" <<<"$rows" || { echo "no welcome file:"; echo "$rows"; fail=1; }
grep -qF "Hello, Pat Quill of Mill Valley, Ca!" <<<"$rows" || { echo "no information codes:"; echo "$rows"; fail=1; }

# The sysop's arrows, Home and PgDn type nothing into the handle (no letters of scan codes).
wait_for "YOUR HANDLE (CAPITALS):" || fail=1
t send-keys -t demo -l "pat"
t send-keys -t demo Up Left Right Home PageDown F1
answer "PAT" " the bold"
answer "FAVOURITE DOOR GAME?" "Trade Wars"
answer "HOW DID YOU FIND US?" "a friend"
answer "READY TO SEE YOUR ANSWERS? (Y/N)" "x" no
t send-keys -t demo -l "y"
check wait_for "YOU ANSWERED:"
rows=$(screen)
grep -qF "YOUR HANDLE (CAPITALS): PAT THE BOLD" <<<"$rows" && echo "unexpected: first screen kept" && fail=1
grep -qx "PAT THE BOLD *" <<<"$rows" || { echo "no listed answer:"; echo "$rows"; fail=1; }
grep -qF "GAME: Trade Wars" <<<"$rows" || { echo "no output answer:"; echo "$rows"; fail=1; }
grep -qF "FOUND US: a friend" <<<"$rows" || { echo "no output answer 3:"; echo "$rows"; fail=1; }
answer "[Press any key to continue]" "k" no

# The answers are saved once the caller confirms them.
for _ in $(seq 300); do
  rows=$(screen)
  grep -qF "DOOR-EXIT=" <<<"$rows" && break
  if grep -qF "Is this what you wanted?" <<<"$rows" && [ -z "${confirmed:-}" ]; then
    confirmed=1; t send-keys -t demo -l "y"
  fi
  sleep 0.05
done
check wait_for "DOOR-EXIT=0"
check wait_for "Now back to Willow Creek Bbs"
if [ -n "${confirmed:-}" ]; then
  grep -q "^PAT THE BOLD" "$work/demo/QUESTDEM.ASW" && grep -q "^Trade Wars" "$work/demo/QUESTDEM.ASW" \
    || { echo "answers not saved:"; cat "$work/demo/QUESTDEM.ASW"; fail=1; }
fi
[ $fail -eq 0 ] && echo "ok demo: welcome file, status line, answers echoed, listed and saved; local arrows type nothing"
exit $fail
