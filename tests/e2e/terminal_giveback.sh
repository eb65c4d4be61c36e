#!/usr/bin/env bash
# The sysop's terminal is always given back as it was: in a real terminal (tmux) under a shell
# that does not repair the terminal itself (dash), `stty -g` is the same before and after every
# way out of a local run of the door (normal end, Ctrl-C, SIGTERM, SIGHUP, the time limit) and
# of the maker (normal end, Ctrl-C, SIGTERM, SIGHUP); while the door is stopped (SIGTSTP) the
# terminal is as it was, and after `fg` it is the door's again, drawn anew. After a normal end
# the shell's next lines each stand alone on their rows: the status line is gone.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
door=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
maker=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
. "$(dirname "$0")/lib/tmux.sh"
command -v dash >/dev/null || { echo "dash is missing: skipped"; exit 77; }
fail=0
screen() { pane_text gb; }
# Polls the pane until it shows the text (at most 15 s); never a fixed sleep.
wait_for() { wait_pane gb "$1" && return 0; echo "timed out waiting for \"$1\""; screen; return 1; }
# Waits until a file exists and is not empty.
wait_file() { wait_nonempty "$1" && return 0; echo "no $1"; screen; return 1; }
run() { t send-keys -t gb -l "$1"; t send-keys -t gb Enter; }

mkdir "$work/run"
drop() {  # the local drop file, with this many minutes left
  printf 'EXAMPLE BBS\r\nJANE\r\nDOE\r\nCOM0\r\n38400 BAUD,N,8,1\r\n0\r\nPAT\r\nQUILL\r\nMILL VALLEY, CA\r\n1\r\n20\r\n%s\r\n' "$1" \
    > "$work/run/DORINFO1.DEF"
}
printf 'DISPLAYLF 14 1 LOCAL SURVEY\r\nDISPLAY 3  0 NAME? \r\nASK 20  1\r\nQUIT\r\n' > "$work/run/QUESTL.Q-A"

t new-session -d -s gb -x 80 -y 25 -c "$work/run" "env PS1='sh\$ ' dash -i"
wait_for 'sh$' || exit 1
tty=$(t display-message -p -t gb '#{pane_tty}')

# One way out: starts the program (its pid in a file), waits for its first screen, ends it
# the given way, and compares the settings the shell sees before and after.
n=0
way_out() {
  local what=$1 program=$2 ready=$3 how=$4
  n=$((n + 1))
  rm -f "$work/pid"
  run "clear; stty -g > before.$n; sh -c 'echo \$\$ > $work/pid; exec $program'; echo EXIT-$n=\$?; stty -g > after.$n"
  wait_file "$work/pid" || { fail=1; return; }
  wait_for "$ready" || { fail=1; return; }
  local pid; pid=$(cat "$work/pid")
  case $how in
    keys:*) t send-keys -t gb -l "${how#keys:}"; t send-keys -t gb Enter ;;
    ctrl-c) t send-keys -t gb C-c ;;
    signal:*) kill "-${how#signal:}" "$pid" ;;
    call:*) "${how#call:}" ;;
    none) ;;
  esac
  wait_file "$work/run/after.$n" || { fail=1; return; }
  if cmp -s "$work/run/before.$n" "$work/run/after.$n"; then
    echo "ok $what: stty -g as before ($(screen | grep -o "EXIT-$n=[0-9]*"))"
  else
    echo "FAIL $what: stty -g before $(cat "$work/run/before.$n"), after $(cat "$work/run/after.$n")"
    fail=1
  fi
}

drop 30
way_out "door, normal end" "'$door' L" "NAME?" "keys:Sysop"
# The shell's lines after a normal end each stand alone, down through rows 24 and 25.
run "clear; '$door' L; for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24; do echo SHELL-LINE-\$i; done"
wait_for "NAME?" && { t send-keys -t gb -l "x"; t send-keys -t gb Enter; }
wait_for "SHELL-LINE-24" || fail=1
rows=$(screen)
bad=$(grep 'SHELL-LINE' <<<"$rows" | grep -vx 'SHELL-LINE-[0-9]*')
if [ -n "$bad" ] || grep -qF "Pat Quill of Mill Valley" <<<"$rows"; then
  echo "FAIL the shell's lines share their rows with the door's screen:"; echo "$rows"; fail=1
else
  echo "ok after a normal end the shell's lines stand alone on their rows"
fi
way_out "door, Ctrl-C" "'$door' L" "NAME?" "ctrl-c"
way_out "door, SIGTERM" "'$door' L" "NAME?" "signal:TERM"
way_out "door, SIGHUP" "'$door' L" "NAME?" "signal:HUP"
drop 1
way_out "door, the time limit" "'$door' L" "Time Limit Exceeded" "none"
drop 30

# Stopped and continued: the terminal is the shell's while the door is stopped, the door's
# again after fg, with its screen drawn anew.
run "clear; stty -g > before.stop; sh -c 'echo \$\$ > $work/pid2; exec '\\''$door'\\'' L'; stty -g > after.stop"
wait_file "$work/pid2" && wait_for "NAME?" || fail=1
stop_pid=$(cat "$work/pid2")
kill -TSTP "$stop_pid"
wait_for "Stopped" || fail=1
stopped=$(stty -g < "$tty")
if [ "$stopped" = "$(cat "$work/run/before.stop")" ]; then
  echo "ok stopped: the terminal is as it was"
else
  echo "FAIL stopped: stty -g $stopped, before $(cat "$work/run/before.stop")"; fail=1
fi
run "clear; fg"
wait_for "NAME?" || fail=1
wait_for "Pat Quill of Mill Valley" || fail=1
if [ "$(stty -g < "$tty")" != "$(cat "$work/run/before.stop")" ]; then
  echo "ok continued: the door has the terminal again, its screen drawn anew"
else
  echo "FAIL continued: the terminal was not set for the door again"; fail=1
fi
t send-keys -t gb -l "x"; t send-keys -t gb Enter
wait_file "$work/run/after.stop" || fail=1
if cmp -s "$work/run/before.stop" "$work/run/after.stop"; then
  echo "ok after a stop and a continue: stty -g as before"
else
  echo "FAIL after a stop and a continue: stty -g differs"; fail=1
fi

# The maker: its first question, then each way out.
make_script() {
  t send-keys -t gb -l "mk"; t send-keys -t gb Enter
  wait_for "is this what you wanted?" && t send-keys -t gb -l "Y"
  wait_for "G. VALIDATE" && t send-keys -t gb -l "Q"
  wait_for "Want to see the file?" && t send-keys -t gb -l "N"
}
way_out "maker, normal end" "'$maker'" "Questionairre filename:" "call:make_script"
way_out "maker, Ctrl-C" "'$maker'" "Questionairre filename:" "ctrl-c"
way_out "maker, SIGTERM" "'$maker'" "Questionairre filename:" "signal:TERM"
way_out "maker, SIGHUP" "'$maker'" "Questionairre filename:" "signal:HUP"

exit $fail
