#!/usr/bin/env bash
# ./run-demo and ./run-tests on a machine that lacks what they need, as a newcomer meets them:
# the programs they look for are stand-ins in a folder of their own, the only one on PATH.
#  - not root and no sudo: both say which packages are missing and how to install them;
#  - not root, with sudo: apt-get runs through sudo with DEBIAN_FRONTEND inside it;
#  - root: apt-get runs with DEBIAN_FRONTEND=noninteractive;
#  - npm cannot fetch the Node packages: run-tests still configures, builds and runs the suite
#    (stand-ins here), then fails naming what could not run.
# Nothing is installed or built: every stand-in only notes how it was called.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
src=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# What the scripts use and a fresh machine has.
for tool in bash env dirname grep cat; do
  path=$(command -v "$tool") || { echo "$tool is missing: skipped"; exit 77; }
  ln -s "$path" "$bin/$tool"
done
# The user id the scripts see.
printf '#!/bin/bash\n[ "${1:-}" = -u ] && echo "${STUB_UID:-1000}"\n' > "$bin/id"
chmod +x "$bin/id"
# A stand-in that notes its name, its arguments and DEBIAN_FRONTEND, then ends with $2.
stand_in() {
  printf '#!/bin/bash\necho "%s DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >> "%s/calls"\nexit %s\n' \
    "$1" "$work" "$2" > "$bin/$1"
  chmod +x "$bin/$1"
}
run() {  # run SCRIPT [ARGS]: its standard error in $work/err, its code in $code
  : > "$work/calls"
  env -i PATH="$bin" HOME="$work" STUB_UID="${STUB_UID:-1000}" "$src/$1" "${@:2}" \
    > "$work/out" 2> "$work/err" < /dev/null
  code=$?
}
has() { grep -qF -- "$2" "$work/$1" || bad "$3: $1 lacks: $2 ($(cat "$work/$1"))"; }

# --- Not root, no sudo -------------------------------------------------------------------
run run-demo
[ $code -eq 1 ] || bad "run-demo without sudo ended with $code"
has err "run-demo: these Debian packages are missing: cmake g++ make" "run-demo without sudo"
has err "apt-get install cmake g++ make" "run-demo without sudo"
has err "sudo is not installed" "run-demo without sudo"
grep -q "command not found" "$work/err" && bad "run-demo without sudo: $(cat "$work/err")"
run run-tests
[ $code -eq 1 ] || bad "run-tests without sudo ended with $code"
has err "run-tests: these Debian packages are missing: cmake g++ make libgtest-dev" "run-tests without sudo"
has err "sudo is not installed" "run-tests without sudo"
grep -q "command not found" "$work/err" && bad "run-tests without sudo: $(cat "$work/err")"

# --- Not root, with sudo (that fails here: nothing is installed) -------------------------
stand_in sudo 1
run run-demo
[ $code -eq 1 ] || bad "run-demo with a failing sudo ended with $code"
has calls "sudo DEBIAN_FRONTEND= env DEBIAN_FRONTEND=noninteractive apt-get update -q" "run-demo with sudo"
has err "sudo apt-get update failed" "run-demo with sudo"
rm "$bin/sudo"

# --- Root --------------------------------------------------------------------------------
stand_in apt-get 0
STUB_UID=0 run run-demo
has calls "apt-get DEBIAN_FRONTEND=noninteractive update -q" "run-demo as root"
has calls "apt-get DEBIAN_FRONTEND=noninteractive install -y -q cmake g++ make" "run-demo as root"
rm "$bin/apt-get"

# --- Everything there but the Node packages ----------------------------------------------
for tool in cmake g++ make tmux expect telnet node clang++ valgrind clang-format clang-tidy ctest; do
  stand_in "$tool" 0
done
stand_in npm 1
printf '#!/bin/bash\necho "install ok installed"\n' > "$bin/dpkg-query"
printf '#!/bin/bash\necho 2\n' > "$bin/nproc"
chmod +x "$bin/dpkg-query" "$bin/nproc"
run run-tests --sanitize
[ $code -eq 1 ] || bad "run-tests without the Node packages ended with $code"
has calls "npm DEBIAN_FRONTEND= ci" "run-tests without the Node packages"
has calls "cmake DEBIAN_FRONTEND= --build build-asan" "run-tests without the Node packages"
has calls "ctest DEBIAN_FRONTEND= --test-dir build-asan" "run-tests without the Node packages"
has err "run-tests: FAILED: these could not run: e2e_caller_screen" "run-tests without the Node packages"
stand_in ctest 8
run run-tests --sanitize
[ $code -eq 1 ] || bad "run-tests with failing tests and without the Node packages ended with $code"
has err "these could not run" "run-tests with failing tests"

[ $fail -eq 0 ] && echo "run-demo and run-tests on a bare machine: ok"
exit $fail
