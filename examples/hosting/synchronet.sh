#!/bin/sh
# Synchronet: the door entry (an external program) runs this file from the door's folder:
#   /bbs/doors/askwell/synchronet.sh NEW %n          a native door on standard I/O
#   /bbs/doors/askwell/synchronet.sh NEW %n %h       a socket door
# %n is the node's folder, %h the caller's socket. The door reads DORINFO1.DEF there (the
# caller's real name and location; Synchronet's DOOR.SYS has the alias as the name).
# Arguments: questionnaire id, node folder, [socket descriptor].
cd "$(dirname "$0")" || exit 6
if [ -n "${3:-}" ]; then
  exec env ASKWELL_LINE="fd:$3" askwell1 "$1" "$2"
fi
exec askwell1 "$1" "$2"
