// seisplotjs against a vesk serve with XX.BRE restricted and XX.ALP open:
// its DataSelectQuery gets ALP's records, GET and POST, and no record of
// BRE whether asked for alone or with ALP; its StationQuery sees BRE's
// channels closed. Usage: node seisplotjs_open.mjs CLIENTS_FOLDER BASE_URL
// Prints the failed checks; exits 1 when one failed.
import { loadSeisplotjs } from "./seisplotjs_node.mjs";

const [clientsFolder, baseUrl] = process.argv.slice(2);
const { sp } = await loadSeisplotjs(clientsFolder);

const server = new URL(baseUrl);
let failed = 0;
const check = (ok, what) => {
  if (!ok) {
    console.log(`FAIL: ${what}`);
    failed += 1;
  }
};
const start = sp.util.isoToDateTime("2025-12-22T00:00:00Z");
const end = sp.util.isoToDateTime("2025-12-22T00:03:00Z");
const query = (station) =>
  new sp.fdsndataselect.DataSelectQuery()
    .protocol("http:").host(server.hostname).port(Number(server.port))
    .networkCode("XX").stationCode(station).startTime(start).endTime(end);
const stationsOf = (records) => [...new Set(records.map((r) => r.header.staCode.trim()))].sort().join(",");

const open = await query("ALP").queryDataRecords();
check(open.length > 0 && stationsOf(open) === "ALP", `ALP: ${open.length} records of ${stationsOf(open)}`);
const both = await query("ALP,BRE").queryDataRecords();
check(stationsOf(both) === "ALP" && both.length === open.length, `ALP,BRE: records of ${stationsOf(both)}`);
const restricted = await query("BRE").queryDataRecords();
check(restricted.length === 0, `BRE: ${restricted.length} records`);
const asked = ["ALP", "BRE"].map((station) =>
  sp.seismogram.SeismogramDisplayData.fromCodesAndTimes("XX", station, "", "HH1", start, end));
const posted = await new sp.fdsndataselect.DataSelectQuery()
  .protocol("http:").host(server.hostname).port(Number(server.port)).postQueryDataRecords(asked);
check(posted.length > 0 && stationsOf(posted) === "ALP", `POST of both: records of ${stationsOf(posted)}`);

const networks = await new sp.fdsnstation.StationQuery()
  .protocol("http:").host(server.hostname).port(Number(server.port))
  .networkCode("XX").queryChannels();
const stations = networks.flatMap((n) => n.stations);
const bre = stations.find((s) => s.stationCode === "BRE");
check(bre !== undefined, "the station service lists BRE");
if (bre) check(bre.channels.length > 0 && bre.channels.every((c) => c.restrictedStatus === "closed"),
               `BRE's channels: ${bre.channels.map((c) => c.restrictedStatus).join(",")}`);
const alp = stations.find((s) => s.stationCode === "ALP");
if (alp) check(alp.channels.every((c) => c.restrictedStatus === "open"), "ALP's channels are not open");
console.log(failed ? `${failed} failed` : "seisplotjs: all passed");
process.exit(failed ? 1 : 0);
