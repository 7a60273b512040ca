#!/bin/sh
# vesk as a user runs it: exit statuses, error lines, and a synth, import,
# info round trip. Arguments: the command that runs vesk (on the Windows
# build: the emulator's words, then vesk.exe).
set -u
. "$(dirname "$0")/../support/cli_checks.sh"

check 0 "--version" -- "$@" --version
grep -q "vesk 1.0.0.1" out.txt || fail "--version prints no version"
check 0 "--help" -- "$@" --help
check 0 "import --help" -- "$@" import --help
check 2 "no command" -- "$@"
check 2 "import without files" -- "$@" import
check 2 "an unknown option" -- "$@" info --bogus a.001
check 2 "synth with a bad rate" -- "$@" synth --rate fast a.001
check 2 "synth with a bad start" -- "$@" synth --start soon a.001
check 1 "info of a missing file" -- "$@" info missing.001
one_error_line "info of a missing file" "missing.001"

check 0 "synth" -- "$@" synth --rate 5 --minutes 3 --start 1766361600 a.001
check 0 "synth of the next file" -- "$@" synth --rate 5 --minutes 2 --start 1766361780 b.001
mkdir out
check 0 "import" -- "$@" import -o out a.001 b.001
grep -q "a.001.trc" out.txt && grep -q -- "---" out.txt ||
  { fail "import did not report a new output and a continued one:"; cat out.txt; }
size=$(wc -c <out/a.001.trc)
[ "$size" -eq $((2048 + 4 * 3 * 300 * 5)) ] || fail "out/a.001.trc has $size bytes"
check 1 "import over an existing output" -- "$@" import -o out a.001
one_error_line "import over an existing output" "a.001.trc"
check 0 "import --force" -- "$@" import --force -o out a.001
check 1 "import of a missing file" -- "$@" import -o out missing.001
check 0 "info --json of the output of a.001 alone" -- "$@" info --json out/a.001.trc
grep -q '"samples": 2700' out.txt || { fail "info of the output:"; cat out.txt; }

finish
