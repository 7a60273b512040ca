#!/bin/sh
# vesk qc as a user runs it, over a generated campaign of two stations: the
# summary, the CSV layouts ISPAQ's scripts read, JSON that parses, the
# pictures under -o, the same bytes for -j 1 and -j 4, and outputs never
# replaced without --force.
# Usage: qc_cli.sh [EMULATOR...] VESK FIXTURE_WRITER, where EMULATOR is the
# command that runs a program of the build (Wine for the Windows build; its
# words hold no spaces). Without pictures (VESK_NO_PICTURES set, as in the
# Windows build) their checks are left out.
set -u
total=$#
i=0
for arg do
    i=$((i + 1))
    [ $i -eq 1 ] && set --
    if [ $i -le $((total - 2)) ]; then set -- "$@" "$arg"
    elif [ $i -eq $((total - 1)) ]; then VESK=$arg
    else WRITER=$arg; fi
done
EMULATOR="$*"
work=$(mktemp -d)
# vesk's standard output with the line ends of Linux (Windows writes CR LF).
vesk_run() {
    $EMULATOR "$VESK" "$@" >"$work/stdout.raw"
    status=$?
    tr -d '\r' <"$work/stdout.raw"
    return $status
}
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/data"
$EMULATOR "$WRITER" noise "$work/data/QCA.001" "$work/a.bin" || fail "fixture QCA"
$EMULATOR "$WRITER" gap "$work/data/QCB.001" "$work/b.bin" || fail "fixture QCB"

# The summary: one line a channel, the gap of QCB flagged.
vesk_run qc "$work/data" >"$work/summary.txt" 2>"$work/err.txt" || fail "qc exit status $?"
[ "$(wc -l <"$work/summary.txt")" -eq 2 ] || fail "summary lines: $(cat "$work/summary.txt")"
grep -q '^XX\.QCA\.\.[A-Z0-9]*  100 Hz, 1 of 1 day, availability 8\.333 %' "$work/summary.txt" || fail "QCA line: $(head -1 "$work/summary.txt")"
grep -q '^XX\.QCB\..*PSD 1 window (2 with gaps)' "$work/summary.txt" || fail "QCB line: $(tail -1 "$work/summary.txt")"

# CSV in ISPAQ's metric layout; JSON that parses.
vesk_run qc --format csv "$work/data" >"$work/metrics.csv" || fail "csv exit status"
[ "$(head -1 "$work/metrics.csv")" = "target,start,end,metricName,value" ] || fail "csv header: $(head -1 "$work/metrics.csv")"
grep -q '^XX\.QCB\.\.[A-Z0-9]*\.D,2025-12-22T00:00:00,2025-12-23T00:00:00,max_gap,79200$' "$work/metrics.csv" ||
    fail "QCB max_gap row missing"
vesk_run qc --format json "$work/data" >"$work/qc.json" || fail "json exit status"
/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert len(d["stations"]) == 2, d; assert d["stations"][1]["channels"][0]["days"][0]["num_gaps"] == 2' \
    "$work/qc.json" || fail "json does not parse or says the wrong thing"

# --stations FILE takes one file and leaves the paths after it the
# command's. A sensitivity without its stages (a station text file's
# Scale) is no response to take a density through: both stay in counts.
channel=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["stations"][0]["channels"][0]["target"].split(".")[3])' \
    "$work/qc.json" 2>/dev/null || true)
[ -n "$channel" ] || fail "no channel code in qc.json"
cat >"$work/stations.txt" <<EOF
#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime
XX|QCA||$channel|46.0|7.0|500|0|0|-90|flat|1000000|1.0|M/S|100|2025-12-22T00:00:00|
EOF
vesk_run qc --stations "$work/stations.txt" --format json "$work/data" >"$work/qc-ground.json" 2>"$work/err.txt" ||
    fail "qc --stations FILE PATH: exit status $?: $(head -2 "$work/err.txt")"
/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); s=d["stations"]; assert [c["unit"] for x in s for c in x["channels"]] == ["dB re 1 count^2/Hz"] * 2, s' \
    "$work/qc-ground.json" || fail "qc --stations FILE PATH: not both stations in counts"

# -o: the files of each station and of the campaign.
for jobs in 1 4; do
    vesk_run qc -j $jobs -o "$work/out$jobs" "$work/data" >/dev/null || fail "-o -j $jobs exit status"
done
[ "$(head -1 "$work/out1/metrics.csv")" = "target,start,end,metricName,value" ] || fail "metrics.csv header"
psd=$(ls "$work/out1/QCA/"*_2025-12-22_PSD.csv 2>/dev/null | head -1)
[ -n "$psd" ] && [ "$(head -1 "$psd")" = "target,starttime,endtime,frequency,power" ] || fail "PSD csv header"
[ "$(wc -l <"$psd")" -eq $((3 * 121 + 1)) ] || fail "PSD rows: $(wc -l <"$psd")"
pdf=$(ls "$work/out1/QCA/"*_PDF.csv 2>/dev/null | head -1)
[ -n "$pdf" ] && [ "$(head -1 "$pdf")" = "frequency,power,hits" ] || fail "PDF csv header"
if [ "${VESK_NO_PICTURES:-}" = "" ]; then
    for picture in "$work/out1/availability" "$work/out1/QCA/"*_PPSD.png; do
        picture=${picture%.png}
        [ "$(head -c 8 "$picture.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$picture.png is no PNG"
        head -c 200 "$picture.svg" | grep -q '<svg' || fail "$picture.svg is no SVG"
    done
fi
diff -r "$work/out1" "$work/out4" >/dev/null || fail "-j 1 and -j 4 differ"

# Nothing replaced without --force; replaced with it.
vesk_run qc -o "$work/out1" "$work/data" >/dev/null 2>"$work/again.txt" && fail "a second run replaced files"
grep -q 'exists (use --force to overwrite)' "$work/again.txt" || fail "no word on existing files: $(head -2 "$work/again.txt")"
vesk_run qc --force -o "$work/out1" "$work/data" >/dev/null || fail "--force exit status"

# Usage errors.
vesk_run qc --format xml "$work/data" >/dev/null 2>&1
[ $? -eq 2 ] || fail "--format xml is no usage error"

[ $failures -eq 0 ] && echo "qc_cli: all passed"
exit $failures
