#!/bin/sh
# ENiGMA½: the door entry runs this file from the door's folder, with its DOOR32.SYS (the
# real name; its BBSDEV.DRP has only the alias):
#   /bbs/doors/askwell/enigma.sh NEW {dropFilePath}              a stdio door
#   /bbs/doors/askwell/enigma.sh NEW {dropFilePath} {srvPort}    a socket door
# Today's ENiGMA writes a stdio door's DOOR32.SYS as comm type 2 and handle -1, which the door
# reads as standard input and output by itself; older ones wrote comm type 0 and handle 0,
# which would be a local call, so the line is set to stdio for both. A socket door's port is
# filled in only in the arguments (not in ENiGMA's env: block), so it comes here as one: the
# door connects to it on 127.0.0.1.
# Arguments: questionnaire id, drop file, [port].
cd "$(dirname "$0")" || exit 6
if [ -n "${3:-}" ]; then
  exec env ASKWELL_LINE="tcp:127.0.0.1:$3" askwell1 "$1" "$2"
fi
exec env ASKWELL_LINE=stdio askwell1 "$1" "$2"
