# The campaign the tests of a command run in parts (a job array's tasks)
# share, sourced after cli_checks.sh: five stations of unlike sizes, two
# in several files, one crossing UTC midnight.
#
# parts_campaign COMMAND...: writes the campaign's files into the current
# folder with COMMAND's synth (COMMAND runs vesk: on the Windows build the
# emulator's words, then vesk.exe), their names in campaign.txt, and the
# same names in reverse order in reversed.txt.
parts_campaign() {
  # (station file) rate minutes start
  while read -r pc_file pc_rate pc_minutes pc_start; do
    "$@" synth --rate "$pc_rate" --minutes "$pc_minutes" --start "$pc_start" "$pc_file" >/dev/null 2>&1 ||
      fail "synth of $pc_file"
  done <<'CAMPAIGN'
alpha.001 20 90 1766361600
alpha.002 20 300 1766367000
bravo.001 50 120 1766400000
charl.001 5 30 1766400000
delta.001 10 200 1766300000
delta.002 10 100 1766312000
echo1.001 40 45 1766440000
CAMPAIGN
  ls ./*.0?? >campaign.txt
  sort -r campaign.txt >reversed.txt
}
