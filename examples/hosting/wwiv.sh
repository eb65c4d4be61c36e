#!/bin/sh
# WWIV: the door entry runs this file from the door's folder:
#   /bbs/doors/askwell/wwiv.sh NEW NODEDIR %H
# NODEDIR is the node's drop-file folder, %H the caller's socket. The door reads
# DORINFO1.DEF there: WWIV's DOOR32.SYS names the socket but writes seconds on its minutes
# line, which would give the caller 60 times the time; DORINFO1.DEF names no socket, so the
# socket is given here.
# Arguments: questionnaire id, drop-file folder, socket descriptor.
cd "$(dirname "$0")" || exit 6
exec env ASKWELL_LINE="fd:$3" askwell1 "$1" "$2"
