#!/bin/sh
# Envy: the door entry runs this file from the door's folder:
#   /bbs/doors/askwell/envy.sh NEW NODEDIR/door32.sys
# Its DOOR32.SYS has the caller's real name, comm type 0 and the caller's socket; Envy relays
# the caller through the door's standard input and output, so the door talks there and leaves
# the socket alone. Nothing to set.
# Arguments: questionnaire id, the node's door32.sys.
cd "$(dirname "$0")" || exit 6
exec askwell1 "$1" "$2"
