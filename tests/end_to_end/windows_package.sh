#!/bin/sh
# The Windows package as a user gets it: scripts/package-windows makes
# vesk-windows-x86-VERSION.zip from the win32 build (the same bytes each
# time), holding the programs, the README, the licences and libmseed's
# source; unpacked into a folder of its own and run in a new Wine prefix,
# where nothing else is installed, vesk.exe describes the plug-in beside
# it, imports through it, converts with the libmseed.dll beside it (the
# bytes of the build's own vesk.exe), serves what it converts, and does not
# start without that DLL.
# Arguments: the win32 build folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
. "$here/../support/cli_checks.sh"
prefix=$work/prefix
# Each Wine command within a bound, so that a stuck one fails the test.
wine_in_prefix() { timeout 120 env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine "$@"; }
# The package's vesk.exe in the prefix as one program, for the servers of
# serve_process.sh; Ctrl-C (SIGINT under Wine) stops it.
vesk=$work/package-vesk
printf '#!/bin/sh\nexec timeout 120 env WINEPREFIX="%s" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine ./vesk.exe "$@"\n' \
  "$prefix" >"$vesk"
chmod +x "$vesk"
VESK_STOP_SIGNAL=INT
. "$here/../serve/clients/serve_process.sh"
# A server still running stops, the prefix's wineserver ends with the
# test, and the work folder goes.
trap 'stop_all; WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT

version=$(sed -n 's/^#define QTW_VERSION_TEXT "\(.*\)"$/\1/p' "$here/../../src/boundary/resources/version.h")
name=vesk-windows-x86-$version
check 0 "scripts/package-windows" -- "$here/../../scripts/package-windows" --build-dir "$build" --out dist
zip=$(cat out.txt)
[ "$zip" = "$work/dist/$name.zip" ] || [ "$zip" = "$(cd dist && pwd)/$name.zip" ] || fail "the package is $zip, not dist/$name.zip"
[ -s "$zip" ] || { fail "no package at $zip"; finish; exit; }
cp "$zip" first.zip
check 0 "scripts/package-windows again" -- "$here/../../scripts/package-windows" --build-dir "$build" --out dist
if ! cmp -s "$zip" first.zip; then
  fail "packing the same build twice gave other bytes:"
  mkdir one two && (cd one && unzip -q ../first.zip) && (cd two && unzip -q "$zip") && diff -r one two
  unzip -Z -l first.zip >one.list && unzip -Z -l "$zip" >two.list && diff one.list two.list
fi

unzip -Z1 "$zip" | sed "s#^$name/##" | LC_ALL=C sort >contents.txt
for file in vesk.exe libmseed.dll QTW.In.Vesk.dll README-windows.txt LICENSE.txt \
            licenses/libmseed-LGPL-3.0.txt licenses/mingw-w64-runtime.txt licenses/gcc-runtime.txt \
            licenses/CLI11-BSD-3-Clause.txt licenses/nlohmann-json-MIT.txt licenses/Boost-BSL-1.0.txt \
            licenses/KISS-FFT-BSD-3-Clause.txt \
            libmseed-source/pack.c libmseed-source/libmseed.h libmseed-source/SHA256SUMS; do
  grep -qx "$file" contents.txt || fail "the package holds no $file"
done
[ "$(grep -c '^libmseed-source/.*\.c$' contents.txt)" -eq 15 ] || fail "the package holds other than libmseed's 15 C files"

mkdir unpacked
(cd unpacked && unzip -q "$zip") || fail "the package does not unpack"
package=$work/unpacked/$name
cmp -s "$package/QTW.In.Vesk.dll" "$build/bin/QTW.In.Vesk.dll" || fail "the package's plug-in is not the one built"
grep -q "Apache License" "$package/LICENSE.txt" || fail "LICENSE.txt is not the Apache licence"
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$package/licenses/libmseed-LGPL-3.0.txt" ||
  fail "libmseed's licence is not the LGPL"
grep -q "winpthreads" "$package/licenses/mingw-w64-runtime.txt" || fail "the runtime's terms do not cover winpthreads"
[ "$(tr -cd '\r' <"$package/README-windows.txt" | wc -c)" -eq "$(wc -l <"$package/README-windows.txt")" ] ||
  fail "README-windows.txt does not end its lines as Windows does"
for command in describe import convert scan info synth serve; do
  grep -q "vesk $command" "$package/README-windows.txt" || fail "README-windows.txt does not say what vesk $command does"
done
grep -q "plug-in folder" "$package/README-windows.txt" || fail "README-windows.txt does not say where the host loads the plug-in from"

check 0 "a new Wine prefix" -- timeout 240 env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wineboot -i
cd "$package" || exit 1
check 0 "describe from the package" -- wine_in_prefix ./vesk.exe describe
has out.txt "describe from the package" "QTW.In.Vesk.dll"
has out.txt "describe from the package" 'name          "Vesk"'
check 0 "synth from the package" -- wine_in_prefix ./vesk.exe synth --rate 5 --minutes 3 --start 1766361600 site.001
check 0 "synth of the next file" -- wine_in_prefix ./vesk.exe synth --rate 5 --minutes 2 --start 1766361780 site.002
mkdir trc
check 0 "import from the package" -- wine_in_prefix ./vesk.exe import -o trc site.001 site.002
has out.txt "import from the package" "site.002  -> ---"
[ "$(wc -c <trc/site.001.trc)" -eq $((2048 + 4 * 3 * 300 * 5)) ] || fail "the import's output is not whole"
check 0 "convert from the package" -- wine_in_prefix ./vesk.exe convert -o site.mseed site.002 site.001
has out.txt "convert from the package" "XX.SITE..MH1  1 segment, 1500 samples"
check 0 "convert by the build's vesk.exe" -- wine_in_prefix "$build/bin/vesk.exe" convert -o built.mseed site.001 site.002
cmp -s site.mseed built.mseed || fail "the package's vesk.exe converts to other bytes than the build's"
check 0 "convert --sds from the package" -- wine_in_prefix ./vesk.exe convert --sds archive site.001 site.002
[ -s archive/2025/XX/SITE/MH3.D/XX.SITE..MH3.D.2025.356 ] || fail "convert --sds wrote no day file"
# serve from the package: the records of a window are those convert writes
# for it, and the page is there; Ctrl-C (SIGINT under Wine) stops it.
wine_in_prefix ./vesk.exe convert --start 2025-12-22T00:01:00 --end 2025-12-22T00:03:00 -o window.mseed \
  site.001 site.002 >/dev/null 2>&1 || fail "convert of a window from the package"
if start_server package site.001 site.002; then
  base=http://127.0.0.1:$package_port
  status=$(curl -s -o served.mseed -w '%{http_code}' \
    "$base/fdsnws/dataselect/1/query?net=XX&sta=SITE&start=2025-12-22T00:01:00&end=2025-12-22T00:03:00")
  [ "$status" = 200 ] || fail "dataselect from the package's server: status $status"
  cmp -s served.mseed window.mseed || fail "the package's server sends other records than its convert writes"
  curl -s "$base/fdsnws/availability/1/query?format=text" >spans.txt
  has spans.txt "availability from the package's server" "XX SITE -- MH1 D 5.0 2025-12-22T00:00:00.000000Z 2025-12-22T00:05:00.000000Z"
  curl -s "$base/" >page.html
  has page.html "the page from the package's server" "<script type=\"module\""
fi
stop_server package

# libmseed.dll is a DLL of its own, loaded from beside vesk.exe.
mkdir "$work/without" && cp vesk.exe QTW.In.Vesk.dll "$work/without/"
cd "$work/without" || exit 1
wine_in_prefix ./vesk.exe describe >out.txt 2>err.txt && fail "vesk.exe started without libmseed.dll beside it"
cd "$work" || exit 1
finish
