# Installing the Debian packages a command of this project needs; sourced by run-tests,
# run-demo and fuzz/run.
#
#   install_packages WHO PACKAGE...
#
# installs the packages with apt-get, as root or through sudo. sudo does not hand the caller's
# environment on, so DEBIAN_FRONTEND=noninteractive is passed inside it (through env): else a
# package that asks a question (tzdata) stops the run, which then looks hung. Without root
# and without sudo, or when apt-get fails, it says which packages are missing and how to
# install them, and exits with 1. WHO names the command in its messages.

cannot_install() {
  local who=$1 why=$2
  shift 2
  {
    echo "$who: these Debian packages are missing: $*"
    echo "$who: they cannot be installed from here: $why."
    echo "$who: run as root: apt-get update && apt-get install $*"
    echo "$who: (or ask whoever runs this machine to do it), then run $who again."
  } >&2
  exit 1
}

install_packages() {
  local who=$1
  shift
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 ||
      cannot_install "$who" "you are not root and sudo is not installed" "$@"
    as_root=(sudo)
  fi
  echo "$who: installing $*"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q ||
    cannot_install "$who" "${as_root[*]:+${as_root[*]} }apt-get update failed" "$@"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" ||
    cannot_install "$who" "${as_root[*]:+${as_root[*]} }apt-get install failed" "$@"
}
