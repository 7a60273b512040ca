#!/bin/sh
# vesk as a user runs it: exit statuses, error lines, and a synth, import,
# info round trip. Arguments: the command that runs vesk (on the Windows
# build: the emulator's words, then vesk.exe).
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
check() {  # check EXPECTED_STATUS DESCRIPTION -- COMMAND...
  expected=$1 what=$2
  shift 3
  "$@" >out.txt 2>err.txt
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $what: exit $status, expected $expected"; cat err.txt; failures=$((failures + 1))
  fi
}
errors_are_one_line() {  # errors_are_one_line DESCRIPTION TEXT
  if [ "$(wc -l <err.txt)" -ne 1 ] || ! grep -q "$2" err.txt; then
    echo "FAIL: $1: stderr is not one line naming '$2':"; cat err.txt; failures=$((failures + 1))
  fi
}

check 0 "--version" -- "$@" --version
grep -q "vesk 1.0.0.1" out.txt || { echo "FAIL: --version prints no version"; failures=$((failures + 1)); }
check 0 "--help" -- "$@" --help
check 0 "import --help" -- "$@" import --help
check 2 "no command" -- "$@"
check 2 "import without files" -- "$@" import
check 2 "an unknown option" -- "$@" info --bogus a.001
check 2 "synth with a bad rate" -- "$@" synth --rate fast a.001
check 2 "synth with a bad start" -- "$@" synth --start soon a.001
check 1 "info of a missing file" -- "$@" info missing.001
errors_are_one_line "info of a missing file" "missing.001"

check 0 "synth" -- "$@" synth --rate 5 --minutes 3 --start 1766361600 a.001
check 0 "synth of the next file" -- "$@" synth --rate 5 --minutes 2 --start 1766361780 b.001
mkdir out
check 0 "import" -- "$@" import -o out a.001 b.001
grep -q "a.001.trc" out.txt && grep -q -- "---" out.txt ||
  { echo "FAIL: import did not report a new output and a continued one:"; cat out.txt; failures=$((failures + 1)); }
size=$(wc -c <out/a.001.trc)
[ "$size" -eq $((2048 + 4 * 3 * 300 * 5)) ] || { echo "FAIL: out/a.001.trc has $size bytes"; failures=$((failures + 1)); }
check 1 "import over an existing output" -- "$@" import -o out a.001
errors_are_one_line "import over an existing output" "a.001.trc"
check 0 "import --force" -- "$@" import --force -o out a.001
check 1 "import of a missing file" -- "$@" import -o out missing.001
check 0 "info --json of the output of a.001 alone" -- "$@" info --json out/a.001.trc
grep -q '"samples": 2700' out.txt || { echo "FAIL: info of the output:"; cat out.txt; failures=$((failures + 1)); }

echo "$failures failed"
[ "$failures" -eq 0 ]
