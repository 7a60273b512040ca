# Checks what a built Windows program or DLL needs beside it, as Windows'
# loader sees it:
#   - it imports Windows system DLLs (Winsock's and bcrypt.dll, for its
#     random secret, for the server among them) and the DLLs named, never a
#     MinGW runtime (libgcc, libstdc++, libwinpthread are linked in
#     statically),
#   - it imports every DLL named (so that libmseed.dll stays a DLL of its
#     own that a user can replace, and is not linked in),
#   - with --exports NAME..., it exports each NAME.
# Usage: sh check_imports.sh OBJDUMP FILE [DLL...] [--exports NAME...].
# Exits 0 when all holds, else 1 with a one-line reason.

fail() {
    echo "check_imports: $*" >&2
    exit 1
}

[ $# -ge 2 ] || fail "usage: sh check_imports.sh OBJDUMP FILE [DLL...] [--exports NAME...]"
objdump=$1
file=$2
shift 2
wanted=
while [ $# -gt 0 ] && [ "$1" != --exports ]; do
    wanted="$wanted $(printf '%s' "$1" | tr 'A-Z' 'a-z')"
    shift
done
[ $# -gt 0 ] && shift
[ -f "$file" ] || fail "no such file: $file"

dump=$("$objdump" -p "$file" 2>&1) || fail "$objdump -p $file failed"

imports=$(printf '%s\n' "$dump" | sed -n 's/^[ \t]*DLL Name:[ \t]*//p' | tr -d '\r' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no import table in $file"
for library in $imports; do
    case " $wanted " in *" $library "*) continue ;; esac
    case $library in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | shell32.dll | ws2_32.dll | mswsock.dll | bcrypt.dll) ;;
        *) fail "$file imports $library, which is neither a Windows system DLL nor one named" ;;
    esac
done
for library in $wanted; do
    printf '%s\n' "$imports" | grep -qx "$library" || fail "$file does not import $library"
done

# The names of the export table: "[index] name" or "[index] +base[n] hint name".
exports=$(printf '%s\n' "$dump" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && NF == 0 { names = 0 }
    names && /^[ \t]*\[/ { print $NF }')
for name in "$@"; do
    printf '%s\n' "$exports" | grep -qx "$name" || fail "$file does not export $name"
done

echo "check_imports: $file imports only system DLLs${wanted:+ and$wanted}${1:+, and exports the $# names asked}"
exit 0
