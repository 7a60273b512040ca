# Checks the built plug-in DLL as the host's loader sees it:
#   - its export table holds exactly the ten names below with their ordinals,
#   - each plain name and its decorated name lead to one address,
#   - it imports nothing but Windows system DLLs.
# Usage: sh check_dll.sh OBJDUMP DLL. Exits 0 when all holds, else 1 with a
# one-line reason.

fail() {
    echo "check_dll: $*" >&2
    exit 1
}

[ $# -eq 2 ] || fail "usage: sh check_dll.sh OBJDUMP DLL"
objdump=$1
dll=$2
[ -f "$dll" ] || fail "no such file: $dll"

dump=$("$objdump" -p "$dll" 2>&1) || fail "$objdump -p $dll failed"

# The exports, one "ordinal name rva" line each. objdump lists the Export
# Address Table as "[index] +base[ordinal] rva Export RVA" and the name table
# either as "[index] name" (index = ordinal - base) or, in newer versions, as
# "[index] +base[ordinal] hint name".
exports=$(printf '%s\n' "$dump" | awk '
    function number(text) { gsub(/[^0-9]/, "", text); return text + 0 }
    /^Ordinal Base/ { base = $3 + 0 }
    /^Export Address Table -- Ordinal Base/ { section = "addresses"; next }
    /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
    section == "addresses" && /\+base\[/ {
        line = $0
        sub(/^.*\+base\[ */, "", line)
        split(line, field, /[] ]+/)
        if ($0 ~ /Export RVA/) rva[field[1] + 0] = field[2]
        else rva[field[1] + 0] = "forwarder"
        next
    }
    section == "names" && NF == 0 { section = "" ; next }
    section == "names" && /^[ \t]*\[/ {
        line = $0
        if (line ~ /\+base\[/) {
            sub(/^.*\+base\[ */, "", line)
            ordinal = number(substr(line, 1, index(line, "]")))
        } else {
            ordinal = number(substr(line, 1, index(line, "]"))) + base
        }
        name = $NF
        names[++count] = ordinal " " name
        next
    }
    END {
        for (i = 1; i <= count; ++i) {
            split(names[i], part, " ")
            r = (part[1] in rva) ? rva[part[1]] : "none"
            print names[i] " " r
        }
    }')

[ -n "$exports" ] || fail "no export table in $dll"

count=$(printf '%s\n' "$exports" | wc -l | tr -d ' ')
[ "$count" -eq 10 ] || fail "expected 10 exported names, found $count"

# name, ordinal; plain and decorated names alternate, plain first.
expected='QTW_GetInfo 1
_QTW_GetInfo@4 2
QTW_Import 3
_QTW_Import@4 4
QTW_Init 5
_QTW_Init@12 6
QTW_Probe 7
_QTW_Probe@20 8
QTW_Shutdown 9
_QTW_Shutdown@0 10'

plain_rva=
while read -r name ordinal; do
    line=$(printf '%s\n' "$exports" | awk -v n="$name" '$2 == n')
    [ -n "$line" ] || fail "export $name is missing"
    set -- $line
    [ "$1" -eq "$ordinal" ] || fail "export $name has ordinal $1, expected $ordinal"
    case $3 in
        none) fail "export $name (ordinal $ordinal) has no address" ;;
        forwarder) fail "export $name is forwarded to another DLL" ;;
    esac
    if [ $((ordinal % 2)) -eq 1 ]; then
        plain_rva=$3
        plain_name=$name
    elif [ $((0x$3)) -ne $((0x$plain_rva)) ]; then
        fail "export $name is at $3, but $plain_name is at $plain_rva"
    fi
done <<EOF
$expected
EOF

# The imported DLLs: only Windows system DLLs, never a MinGW runtime.
imports=$(printf '%s\n' "$dump" | sed -n 's/^[ \t]*DLL Name:[ \t]*//p' | tr -d '\r')
[ -n "$imports" ] || fail "no import table in $dll"
for library in $imports; do
    case $(printf '%s' "$library" | tr 'A-Z' 'a-z') in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll) ;;
        *) fail "imports $library, which is not a Windows system DLL" ;;
    esac
done

echo "check_dll: $dll exports the ten names and imports only system DLLs"
exit 0
