#!/usr/bin/env bash
# Debian's telnet client, driven by expect, calls a minimal BBS on loopback that starts the
# door on the accepted socket: once without negotiation (Enter arrives as CR LF), once after
# the BBS's WILL ECHO and WILL SGA (Enter arrives as CR NUL), and once with the door taking the
# socket its DOOR32.SYS names and negotiating itself (ASKWELL_TELNET=negotiate): telnet must
# then leave line mode, so that the "y" typed without Enter reaches the door. The caller
# answers, saves and sees the farewell; the answer file holds exactly the typed answers.
set -u
door=$1; here=$(cd "$(dirname "$0")" && pwd)
for tool in node expect telnet; do
  command -v $tool >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done
[ -d "$here/node_modules/@xterm/headless" ] || { echo "@xterm/headless not installed (npm ci in tests/e2e): skipped"; exit 77; }
fail=0
for mode in plain negotiate door; do
  dir=$(mktemp -d)
  if [ $mode = door ]; then
    printf '2\r\n3\r\n38400\r\nExample BBS\r\n7\r\nJohn Smith\r\nJohnny\r\n20\r\n45\r\n1\r\n1\r\n' > "$dir/door32.sys"
  else
    printf 'EXAMPLE BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\nNEW YORK, NY\r\n1\r\n20\r\n45\r\n' > "$dir/DORINFO1.DEF"
  fi
  printf 'DISPLAY 3  0 NAME? \r\nASK 30  1\r\nDISPLAY 3  0 CITY? \r\nASK 30  2\r\nPOSTINFO\r\nQUIT\r\n' > "$dir/QUESTTEL.Q-A"
  node "$here/bbs.js" "$door" "$dir" TEL "$mode" > "$dir/bbs.out" 2>&1 &
  bbs=$!
  for _ in $(seq 200); do grep -q '^port ' "$dir/bbs.out" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -n 's/^port //p' "$dir/bbs.out")
  cat > "$dir/caller.exp" <<'EXP'
set timeout 15

set port [lindex $argv 0]
set mode [lindex $argv 1]
spawn telnet 127.0.0.1 $port
expect {
  "NAME? " {}
  timeout { puts "no name prompt"; exit 1 }
}
send "Jane Doe\r"
expect {
  "CITY? " {}
  timeout { puts "no city prompt"; exit 1 }
}
send "Boston\r"
expect {
  "Is this what you wanted? " {}
  timeout { puts "no confirmation"; exit 1 }
}
# In line mode telnet sends nothing before Enter; the CR then stays unread.
if {$mode eq "plain"} { send "y\r" } else { send "y" }
expect {
  "Example Bbs" {}
  timeout { puts "no farewell"; exit 1 }
}
# The call ends: telnet reports the closed connection (its end may already have been read).
if {[catch {expect {
  eof {}
  timeout { puts "the call did not end"; exit 1 }
}}]} {}
exit 0
EXP
  expect -f "$dir/caller.exp" "$port" "$mode" > "$dir/expect.out" 2>&1 </dev/null
  rc=$?
  wait $bbs; door_rc=$?
  want=$'-----------------------------------------------------------------------------\r\nJohn Smith Questionaire answers on '
  got=$(cat "$dir/QUESTTEL.ASW" 2>/dev/null)
  answers=$(printf '%s' "$got" | sed -n '4,5p' | tr -d '\r')
  if [ $rc -ne 0 ] || [ $door_rc -ne 0 ] || [ "${got:0:${#want}}" != "$want" ] || [ "$answers" != $'Jane Doe\nBoston' ]; then
    echo "FAIL telnet caller ($mode): expect=$rc door=$door_rc"; cat "$dir/expect.out" "$dir/bbs.out"; printf '%s' "$got" | od -c | head -20
    fail=1
  else
    echo "ok telnet caller ($mode): Enter as $([ $mode = plain ] && echo 'CR LF' || echo 'CR NUL'), answers saved exactly"
    [ $mode = door ] && echo "ok telnet caller (door): line mode left on the door's own offer, a key without Enter seen"
  fi
  rm -rf "$dir"
done
exit $fail
