# Sourced by the end-to-end scripts that drive a program in tmux (bash). It gives the script a
# tmux server of its own, its socket in a fresh work folder, both gone on every way out, and
# waits that poll the screen, each bounded. Without tmux the script is skipped (exit 77).
#
# Sets work and sock. Defines:
#   t ARGS...                   tmux on the script's own server (no configuration read)
#   pane_text PANE              what the pane shows now
#   wait_pane PANE TEXT [TRIES] 0 once the pane shows TEXT, 1 after TRIES polls 50 ms apart
#                               (default 300: 15 s)
#   wait_nonempty FILE [TRIES]  likewise, until FILE exists and is not empty
command -v tmux >/dev/null || { echo "tmux is missing: skipped"; exit 77; }
work=$(mktemp -d)
sock="$work/tmux.sock"
t() { tmux -S "$sock" -f /dev/null "$@"; }
cleanup() {
  t kill-server 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
pane_text() { t capture-pane -p -t "$1" 2>/dev/null; }
wait_pane() {
  local pane=$1 text=$2 tries=${3:-300}
  for _ in $(seq "$tries"); do
    pane_text "$pane" | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  return 1
}
wait_nonempty() {
  local tries=${2:-300}
  for _ in $(seq "$tries"); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
