#!/usr/bin/env bash
# What ./run-tests says at its end about the tests that did not run, and what it says to a
# user who cannot install packages. run-tests and tools/packages.sh are copied into a folder
# of their own with stand-ins for every program they start (the only ones on PATH), so
# nothing is built or installed: the stand-in ctest writes a JUnit report as ctest does,
# with tests GoogleTest skipped (one a row of a table) and a script skipped with exit 77.
# Arguments: door binary, maker binary, source dir, testdata dir.
set -u
src=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
tree=$work/tree
mkdir -p "$bin" "$tree/tools" "$tree/fuzz" "$tree/build"  # build: as cmake leaves it
cp "$src/run-tests" "$tree/"
cp "$src/tools/packages.sh" "$tree/tools/"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

for tool in bash env dirname grep cat; do
  path=$(command -v "$tool") || { echo "$tool is missing: skipped"; exit 77; }
  ln -s "$path" "$bin/$tool"
done
printf '#!/bin/bash\n[ "${1:-}" = -u ] && echo "${STUB_UID:-1000}"\n' > "$bin/id"
printf '#!/bin/bash\necho "install ok installed"\n' > "$bin/dpkg-query"
printf '#!/bin/bash\necho 2\n' > "$bin/nproc"
printf '#!/bin/bash\nexit 0\n' > "$tree/fuzz/run"
for tool in cmake g++ make tmux expect telnet node clang++ valgrind clang-format clang-tidy; do
  printf '#!/bin/bash\nexit 0\n' > "$bin/$tool"
done
printf '#!/bin/bash\nexit ${NPM_CODE:-0}\n' > "$bin/npm"
# ctest: the report at --output-junit, in ctest's form (XML-escaped output), then its code.
cat > "$bin/ctest" <<'CTEST'
#!/bin/bash
while [ $# -gt 0 ]; do [ "$1" = --output-junit ] && junit=$2; shift; done
cat > "$junit" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="3">
	<testcase name="Door/PassTest.Passes" classname="Door/PassTest.Passes" time="0.01" status="run">
		<system-out>[       OK ] Door/PassTest.Passes (0 ms)
</system-out>
	</testcase>
	<testcase name="ShowFileTest.RealDisplayFiles" classname="ShowFileTest.RealDisplayFiles" time="0.00441418" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Running main() from ./googletest/src/gtest_main.cc
[ RUN      ] ShowFileTest.RealDisplayFiles
/src/tests/kit/showfile_test.cpp:648: Skipped
no display files in the test data &amp; no &lt;ansi&gt;

[  SKIPPED ] ShowFileTest.RealDisplayFiles (0 ms)
</system-out>
	</testcase>
	<testcase name="Door/RowTest.Runs/Envy  # GetParam() = Envy" classname="Door/RowTest.Runs/Envy  # GetParam() = Envy" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Door/RowTest.Runs/Envy
/src/tests/door/hosting_test.cpp:240: Skipped
no envy/door32.sys in the test data

[  SKIPPED ] Door/RowTest.Runs/Envy (0 ms)
</system-out>
	</testcase>
	<testcase name="e2e_terminal_kinds" classname="e2e_terminal_kinds" time="0.0017" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>@xterm/headless not installed (npm ci in tests/e2e): skipped
</system-out>
	</testcase>
</testsuite>
XML
exit ${CTEST_CODE:-0}
CTEST
chmod +x "$bin"/* "$tree/fuzz/run"
run() {  # its standard error in $work/err, its code in $code
  env -i PATH="$bin" HOME="$work" STUB_UID="${STUB_UID:-1000}" NPM_CODE="${NPM_CODE:-0}" \
    CTEST_CODE="${CTEST_CODE:-0}" "$tree/run-tests" > "$work/out" 2> "$work/err" < /dev/null
  code=$?
}
has() { grep -qF -- "$1" "$work/err" || bad "$2: standard error lacks: $1 ($(cat "$work/err"))"; }
last_line() { local l last=""; while IFS= read -r l; do last=$l; done < "$work/err"; printf '%s' "$last"; }

# Every test that did not run, named with its reason; the run passes as ctest does.
run
[ $code -eq 0 ] || bad "run-tests with three skipped tests ended with $code"
has "run-tests: tests that did not run (3), and why:" "skipped tests"
has "run-tests:   Door/RowTest.Runs/Envy: no envy/door32.sys in the test data" "a skipped row"
has "run-tests:   ShowFileTest.RealDisplayFiles: no display files in the test data & no <ansi>" "a GoogleTest skip"
has "run-tests:   e2e_terminal_kinds: @xterm/headless not installed (npm ci in tests/e2e): skipped" "a script's exit 77"
grep -q "PassTest" "$work/err" && bad "a test that ran is named: $(cat "$work/err")"
grep -q "command not found" "$work/err" && bad "run-tests used a program it lacks: $(cat "$work/err")"
CTEST_CODE=8 run
[ $code -eq 1 ] || bad "run-tests with a failing test ended with $code"
has "run-tests:   e2e_terminal_kinds:" "skipped tests beside a failure"

# npm cannot fetch the Node packages: the skips are named, and the last line still fails the
# run naming what could not run, e2e_terminal_kinds among them.
mkdir -p "$tree/tests/e2e" && echo '{}' > "$tree/tests/e2e/package.json"
NPM_CODE=1 run
[ $code -eq 1 ] || bad "run-tests without the Node packages ended with $code"
[[ "$(last_line)" == "run-tests: FAILED: these could not run: "*e2e_terminal_kinds* ]] ||
  bad "the last line without the Node packages: $(last_line)"
has "run-tests:   e2e_terminal_kinds:" "skipped tests without the Node packages"

# No root and no sudo: the command that installs the packages, apt-get update first.
rm "$bin/cmake"
run
[ $code -eq 1 ] || bad "run-tests without cmake and sudo ended with $code"
has "run-tests: run as root: apt-get update && apt-get install cmake" "no sudo"

[ $fail -eq 0 ] && echo "run-tests names the tests that did not run: ok"
exit $fail
