#!/bin/sh
# Magicka: the door entry runs this file from the door's folder:
#   /bbs/doors/askwell/magicka.sh NEW NODEDIR/door32.sys
# Its DOOR32.SYS says comm type 2 and names the caller's socket. Nothing to set.
# Arguments: questionnaire id, the node's door32.sys.
cd "$(dirname "$0")" || exit 6
exec askwell1 "$1" "$2"
