#!/bin/sh
# An example program for ASKWELL_VALIDATE_PROGRAM, for a BBS whose user levels are changed
# by a command-line tool. The door runs it for a VALIDATE line answered "yes":
#
#   $1                     the level the VALIDATE line names (a number)
#   ASKWELL_CALLER_NAME    the caller's name, in the bytes the drop file gave (CP437 or
#                          whatever the BBS writes there), first letters capitalised
#   ASKWELL_NODE           the node number
#   ASKWELL_DROP_FILE      the drop file's path
#   ASKWELL_QUESTIONNAIRE  the questionnaire id the door was started with
#
# Exit 0 when the level was given; anything else is reported on the sysop's screen with the
# first line this program wrote to standard error. What it prints goes to the sysop's screen,
# never to the caller. It must end within the door's stall bound (ASKWELL_STALL_SECONDS,
# two minutes when unset), or it is stopped.
#
# As it stands it changes nothing: it prints the command it would run and ends with 1. Edit TOOL and the levels below, then
# set RUN=yes.
set -u

RUN=no
TOOL=/usr/local/bin/bbs-user-tool   # your BBS's tool
HIGHEST=50                          # the highest level this program may grant

level=${1:-}
name=${ASKWELL_CALLER_NAME:-}

# The door does not check the level: this program is the only guard against a script that
# would make a caller a co-sysop. Grant whole numbers from 1 to HIGHEST only.
case $level in
  '' | *[!0-9]*) echo "not a level: '$level'" >&2; exit 2 ;;
esac
if [ "$level" -lt 1 ] || [ "$level" -gt "$HIGHEST" ]; then
  echo "level $level is outside 1-$HIGHEST, not given" >&2
  exit 3
fi
if [ -z "$name" ]; then
  echo "no caller name" >&2
  exit 4
fi

# A BBS that keeps names in UTF-8 but writes CP437 drop files needs them converted:
#   name=$(printf '%s' "$name" | iconv -f CP437 -t UTF-8)

# The name goes to the tool as one argument, whatever it holds; "--" keeps a name that starts
# with "-" from being read as an option.
if [ "$RUN" = yes ]; then
  exec "$TOOL" set-level --level "$level" -- "$name"
fi
# Not enabled yet: nothing is changed, and the door says so on the sysop's screen.
printf 'not enabled, would run: %s set-level --level %s -- %s\n' "$TOOL" "$level" "$name" >&2
exit 1
