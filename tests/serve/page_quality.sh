#!/bin/sh
# The quality view's interface against a running vesk serve on a generated
# campaign of two stations over three days: /vesk/1/quality gives the same
# numbers as vesk qc --format json of the same files, for the whole campaign
# and for a window of days; /vesk/1/ppsd gives the histogram whose rows
# make vesk qc's mode, median and window count; the PNG pictures are the
# bytes vesk qc -o draws, the SVGs are SVG; bad parameters are refused with
# the services' error document naming them; a restricted station is left
# out of the campaign and refused by name without a login; a file added to
# a station under the running server shows in the next answer (nothing
# stale is kept); with station metadata, the densities of the channel it
# gives a response are accelerations, as vesk qc --stations has them.
# Arguments: vesk, the fixture writer.
set -u
vesk=$1
fixture=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/cli_checks.sh"
. "$here/clients/serve_process.sh"

# Nothing of these tests goes into the user's own cache.
export XDG_CACHE_HOME="$work/cache"

mkdir campaign
"$fixture" campaign stations.xml || fail "the fixture writer"

# get NAME PATH: the answer's body in NAME, its status in NAME.status.
get() {
  curl -s -o "$1" -w '%{http_code}' "http://127.0.0.1:$served_port$2" >"$1.status" || echo 000 >"$1.status"
}
status_of() { cat "$1.status"; }

start_server served campaign || { finish; exit 1; }

# --- the numbers of vesk qc, whole and for a window of days.
check 0 "vesk qc --format json" -- "$vesk" qc --format json campaign
cp out.txt qc_all.json
check 0 "vesk qc --format json, day 2 and 3" -- "$vesk" qc --format json --start 2025-12-23T00:00:00 \
  --end 2025-12-24T23:59:59.999999 campaign
cp out.txt qc_days.json
get page_all.json "/vesk/1/quality"
get page_days.json "/vesk/1/quality?start=2025-12-23&end=2025-12-25"
get page_qb.json "/vesk/1/quality?sta=QB"
for answer in page_all.json page_days.json page_qb.json; do
  [ "$(status_of $answer)" = 200 ] || { fail "$answer: status $(status_of $answer)"; cat "$answer"; }
done
"$python" - qc_all.json page_all.json qc_days.json page_days.json page_qb.json <<'EOF' || fail "the quality answers differ from vesk qc"
import json, sys
qc_all, page_all, qc_days, page_days, page_qb = (json.load(open(name)) for name in sys.argv[1:])
problems = []
def compare(qc, page, what, stations=None):
    if (qc["first_day"], qc["last_day"]) != (page["first_day"], page["last_day"]):
        problems.append(f"{what}: days {page['first_day']}..{page['last_day']}, vesk qc {qc['first_day']}..{qc['last_day']}")
    wanted = [s for s in qc["stations"] if stations is None or s["station"] in stations]
    if [s["station"] for s in page["stations"]] != [s["station"] for s in wanted]:
        problems.append(f"{what}: stations {[s['station'] for s in page['stations']]}")
        return
    if page["days"] != [d["date"] for d in wanted[0]["channels"][0]["days"]]:
        problems.append(f"{what}: the day list {page['days']}")
    for q, p in zip(wanted, page["stations"]):
        if p["network"] != "XX":
            problems.append(f"{what}: network {p['network']}")
        # Every field of every channel: the days' metrics and the PPSD's
        # mode, median and windows, number for number.
        for key in ("channels", "errors"):
            if q[key] != p[key]:
                for qc_channel, page_channel in zip(q["channels"], p["channels"]):
                    for d, (qd, pd) in enumerate(zip(qc_channel["days"], page_channel["days"])):
                        for metric in qd:
                            if qd[metric] != pd.get(metric):
                                problems.append(f"{what}: {q['station']} day {d} {metric}: {pd.get(metric)}, vesk qc {qd[metric]}")
                problems.append(f"{what}: {q['station']} {key} differ")
compare(qc_all, page_all, "the campaign")
compare(qc_days, page_days, "days 2 and 3")
compare(qc_all, page_qb, "QB alone", {"QB"})
# The fixture's days are what the view marks: QA clipped on day 2 and half
# there on day 3; QB dead on day 1 and without data on day 2.
qa, qb = (s["channels"][0]["days"] for s in page_all["stations"])
expect = [
    ("QA day 2 clipped", qa[1]["clipped_samples"], 12),
    ("QA day 3 availability", qa[2]["percent_availability"], 50),
    ("QB day 1 held value", qb[0]["max_constant_run"], 7200),
    ("QB day 2 availability", qb[1]["percent_availability"], 0),
    ("QB day 3 gaps", qb[2]["num_gaps"], 1),
    ("the dead threshold", page_all["dead_constant_s"], 3600),
]
for what, got, wanted in expect:
    if abs(got - wanted) > 1e-9:
        problems.append(f"{what}: {got}, expected {wanted}")
for problem in problems[:20]:
    print(problem)
sys.exit(1 if problems else 0)
EOF

# --- a channel's PPSD: its rows of hits make vesk qc's mode, median and count.
get ppsd.json "/vesk/1/ppsd?sta=QA"
[ "$(status_of ppsd.json)" = 200 ] || { fail "ppsd: status $(status_of ppsd.json)"; cat ppsd.json; }
"$python" - qc_all.json ppsd.json <<'EOF' || fail "the PPSD answer does not make vesk qc's PPSD"
import json, math, sys
qc, ppsd = (json.load(open(name)) for name in sys.argv[1:])
channel = qc["stations"][0]["channels"][0]
problems = []
if ppsd["target"] != channel["target"] or ppsd["unit"] != channel["unit"]:
    problems.append(f"target {ppsd['target']} / unit {ppsd['unit']}")
if ppsd["period_s"] != channel["ppsd"]["period_s"] or ppsd["windows"] != channel["ppsd"]["windows"]:
    problems.append("periods or windows differ")
if ppsd["windows_with_gaps"] != sum(d["psd_windows_with_gaps"] for d in channel["days"]):
    problems.append(f"windows with gaps {ppsd['windows_with_gaps']}")
low = ppsd["hits_from_db"]
for p, row in enumerate(ppsd["hits"]):
    left, centre, right = ppsd["period_left_s"][p], ppsd["period_s"][p], ppsd["period_right_s"][p]
    if not left < centre < right:
        problems.append(f"period bin {p}: {left} {centre} {right}")
    if sum(row) != ppsd["windows"]:
        problems.append(f"period {p}: {sum(row)} hits of {ppsd['windows']} windows")
        continue
    # The mode: the centre of the first bin holding most; the median: the
    # lower edge of the first bin where the cumulative share reaches half.
    mode = low + row.index(max(row)) + 0.5
    total, median = 0, None
    for b, hits in enumerate(row):
        total += hits
        if total / ppsd["windows"] >= 0.5:
            median = low + b
            break
    for what, mine, answered, theirs in (("mode", mode, ppsd["mode_db"][p], channel["ppsd"]["mode_db"][p]),
                                         ("median", median, ppsd["median_db"][p], channel["ppsd"]["median_db"][p])):
        if not (mine == answered == theirs):
            problems.append(f"period {p} {what}: from the hits {mine}, answered {answered}, vesk qc {theirs}")
# Peterson's models where they are defined (0.1 s to 100000 s), null
# elsewhere, and on one piece of each written out from Peterson's tables:
# NLNM -132.18 - 31.57 log10 T from 10 s to 12 s, NHNM -93.37 - 22.42 log10 T
# from 7.9 s to 15.4 s.
checked = 0
for p, period in enumerate(ppsd["period_s"]):
    defined = 0.1 <= period <= 100000
    for model in ("nlnm_db", "nhnm_db"):
        if (ppsd[model][p] is not None) != defined:
            problems.append(f"{model} at {period} s: {ppsd[model][p]}")
    for model, first, last, a, b in (("nlnm_db", 10, 12, -132.18, -31.57), ("nhnm_db", 7.9, 15.4, -93.37, -22.42)):
        if first <= period < last:
            checked += 1
            if abs(ppsd[model][p] - (a + b * math.log10(period))) > 1e-9:
                problems.append(f"{model} at {period} s: {ppsd[model][p]}")
if checked < 3:
    problems.append(f"only {checked} model values checked")
for problem in problems[:20]:
    print(problem)
sys.exit(1 if problems else 0)
EOF

# --- the pictures: vesk qc -o's PNG bytes, and SVG.
check 0 "vesk qc -o" -- "$vesk" qc -o qc_out campaign
get ppsd.png "/vesk/1/ppsd?sta=QA&format=png"
get ppsd.svg "/vesk/1/ppsd?sta=QA&format=svg"
get days.png "/vesk/1/quality?format=png"
get days.svg "/vesk/1/quality?format=svg"
cmp -s ppsd.png qc_out/QA/XX.QA..BH1.D_PPSD.png || fail "the PPSD PNG is not vesk qc's ($(status_of ppsd.png))"
cmp -s days.png qc_out/availability.png || fail "the campaign PNG is not vesk qc's ($(status_of days.png))"
for svg in ppsd.svg days.svg; do
  [ "$(status_of $svg)" = 200 ] && head -c 300 "$svg" | grep -q '<svg' || fail "$svg is no SVG: $(head -c 200 "$svg")"
done

# --- bad parameters: STATUS, the request, a word the refusal must hold.
while read -r want target words; do
  get refused.txt "$target"
  [ "$(status_of refused.txt)" = "$want" ] || fail "$target: status $(status_of refused.txt), expected $want"
  grep -qF -- "$words" refused.txt || { fail "$target: the refusal does not say '$words':"; cat refused.txt; }
  grep -q "^Error $want" refused.txt || fail "$target: not the services' error document"
done <<'EOF'
400 /vesk/1/quality?format=gif format: 'gif' is not one of
400 /vesk/1/quality?columns=100 columns
400 /vesk/1/quality?start=2025-12-24&end=2025-12-23 start
400 /vesk/1/quality?start=yesterday starttime
404 /vesk/1/quality?sta=NOPE no stream matches
413 /vesk/1/quality?start=2015-01-01&end=2025-12-24 more than the 1830 days
400 /vesk/1/ppsd a PPSD takes one
400 /vesk/1/ppsd?sta=QA&format=pdf format
404 /vesk/1/ppsd?sta=QA&cha=HHZ no stream matches
EOF

# A server whose sample limit a station's days exceed refuses with 413.
start_server small --max-samples 1000000 campaign || { finish; exit 1; }
curl -s -o small.txt -w '%{http_code}' "http://127.0.0.1:$small_port/vesk/1/quality?sta=QA" >small.status
[ "$(cat small.status)" = 413 ] || fail "over --max-samples: status $(cat small.status)"
grep -qF "more than this server's limit" small.txt || { fail "the 413 does not name the limit"; cat small.txt; }
stop_server small

# Station metadata giving QA a response: QA's densities in acceleration,
# against Peterson's models, as vesk qc --stations computes them; QB's
# still in counts.
start_server metadata --stations stations.xml campaign || { finish; exit 1; }
check 0 "vesk qc --stations --format json" -- "$vesk" qc --format json campaign --stations stations.xml
cp out.txt qc_metadata.json
for answer in quality ppsd; do
  query=""
  [ $answer = ppsd ] && query="?sta=QA"
  curl -s -o metadata_$answer.json -w '%{http_code}' "http://127.0.0.1:$metadata_port/vesk/1/$answer$query" >metadata.status
  [ "$(cat metadata.status)" = 200 ] || { fail "$answer with --stations: status $(cat metadata.status)"; cat metadata_$answer.json; }
done
"$python" - qc_metadata.json metadata_quality.json metadata_ppsd.json page_all.json <<'EOF' || fail "the quality with --stations"
import json, sys
qc, page, ppsd, counts = (json.load(open(name)) for name in sys.argv[1:])
problems = []
for q, p in zip(qc["stations"], page["stations"]):
    if q["channels"] != p["channels"]:
        problems.append(f"{q['station']}: the channels differ from vesk qc --stations")
qa, qb = (s["channels"][0] for s in page["stations"])
if qa["unit"] != "dB re 1 (m/s^2)^2/Hz" or qb["unit"] != "dB re 1 count^2/Hz":
    problems.append(f"units {qa['unit']}, {qb['unit']}")
if qa["days"][0]["pct_above_nhnm"] is None or counts["stations"][0]["channels"][0]["days"][0]["pct_above_nhnm"] is not None:
    problems.append("pct_above_nhnm: given only in acceleration")
if not ppsd["acceleration"] or ppsd["unit"] != qa["unit"] or ppsd["db_low"] != -200:
    problems.append(f"the PPSD: acceleration {ppsd['acceleration']}, unit {ppsd['unit']}, from {ppsd['db_low']} dB")
if ppsd["mode_db"] != qa["ppsd"]["mode_db"]:
    problems.append("the PPSD's mode is not vesk qc's")
print("\n".join(problems))
sys.exit(1 if problems else 0)
EOF
stop_server metadata

# A restricted station: left out of the campaign asked for without a login,
# refused when named.
start_server closed --restricted XX.QB campaign || { finish; exit 1; }
curl -s -o closed.json -w '%{http_code}' "http://127.0.0.1:$closed_port/vesk/1/quality" >closed.status
[ "$(cat closed.status)" = 200 ] || fail "the campaign with XX.QB restricted: status $(cat closed.status)"
"$python" - closed.json page_all.json <<'EOF' || fail "the campaign with XX.QB restricted"
import json, sys
closed, whole = (json.load(open(name)) for name in sys.argv[1:])
problems = []
if [s["station"] for s in closed["stations"]] != ["QA"] or closed["restricted"] != ["XX.QB"]:
    problems.append(f"stations {[s['station'] for s in closed['stations']]}, restricted {closed['restricted']}")
elif closed["stations"][0] != whole["stations"][0] or closed["days"] != whole["days"]:
    problems.append("QA's days differ from the open server's")
if whole["restricted"] != []:
    problems.append(f"the open server lists {whole['restricted']} as restricted")
print("\n".join(problems))
sys.exit(1 if problems else 0)
EOF
for target in "/vesk/1/quality?sta=QB" "/vesk/1/ppsd?sta=QB" "/vesk/1/quality?sta=QB&format=png"; do
  curl -s -o closed.txt -w '%{http_code}' "http://127.0.0.1:$closed_port$target" >closed.status
  [ "$(cat closed.status)" = 401 ] || fail "$target with XX.QB restricted: status $(cat closed.status)"
  grep -qF "XX.QB is restricted" closed.txt || { fail "$target: the 401 does not name XX.QB"; cat closed.txt; }
done
stop_server closed

# --- a recording added to a station under the running server: the next
# answer is vesk qc's of the files as they are now, not the one kept.
mkdir more
"$fixture" more || fail "the fixture writer, again"
mv more/QA.001 campaign/QB.002
check 0 "vesk qc --format json, after the new file" -- "$vesk" qc --format json campaign
cp out.txt qc_after.json
tries=0
while [ $tries -lt 150 ]; do
  get again.json "/vesk/1/quality"
  cmp -s again.json page_all.json || break
  sleep 0.2
  tries=$((tries + 1))
done
"$python" - qc_after.json again.json page_all.json <<'EOF' || fail "the answer after a new file"
import json, sys
qc, after, before = (json.load(open(name)) for name in sys.argv[1:])
days = lambda d, s: d["stations"][s]["channels"][0]["days"]
if days(after, 1) == days(before, 1):
    print("QB's days did not change")
    sys.exit(1)
for s in (0, 1):
    if days(after, s) != days(qc, s):
        print(f"station {s}: the days are not vesk qc's of the files now")
        sys.exit(1)
EOF

stop_server served
finish
