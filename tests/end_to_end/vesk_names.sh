#!/bin/sh
# vesk.exe with names outside the code page, run in a locale whose ANSI code
# page is 936 (Chinese, Simplified) or 1252 (Western): the arguments arrive
# as wide text, the plug-in gets each name in the code page or as the short
# path, and the outputs keep their characters. Arguments: the emulator's
# words, then vesk.exe.
set -u
. "$(dirname "$0")/../support/cli_checks.sh"

echo "locale ${LC_ALL:-unset}"
mkdir 台站 输出
check 0 "synth into a folder named in Chinese" -- "$@" synth --rate 5 --minutes 2 台站/数据.001
check 0 "synth of a name with a Western letter" -- "$@" synth --rate 5 --minutes 2 --start 1766361720 Ä.002
[ -f 台站/数据.001 ] && [ -f Ä.002 ] || fail "synth did not write under the names given: $(ls -R)"

check 0 "import of both" -- "$@" import -o 输出 台站/数据.001 Ä.002
has out.txt "import of both" "台站/数据.001  -> 数据.001.trc"
has out.txt "import of both" "Ä.002  -> ---"
[ "$(ls 输出)" = "数据.001.trc" ] || fail "the output folder holds: $(ls 输出)"
[ "$(wc -c <输出/数据.001.trc)" -eq $((2048 + 4 * 3 * 300 * 4)) ] || fail "数据.001.trc is not whole"

check 0 "info of a recording named in Chinese" -- "$@" info 台站/数据.001 Ä.002
has out.txt "info of a recording named in Chinese" "台站/数据.001"
has out.txt "info of a recording named in Chinese" "continues the output of 台站/数据.001"
check 0 "info --json of the output" -- "$@" info --json 输出/数据.001.trc
has out.txt "info --json of the output" '"file": "输出/数据.001.trc"'

finish
