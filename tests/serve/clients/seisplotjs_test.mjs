// seisplotjs, as a Node program uses it, against a running vesk serve: its
// own query classes for dataselect (GET and POST), station (channel level)
// and availability (query and extent, JSON), its own miniSEED parser, and
// every answer compared with what the test knows the recordings hold.
//
// Usage: node seisplotjs_test.mjs CLIENTS_FOLDER BASE_URL EXPECTED_JSON
//   CLIENTS_FOLDER  where install.sh put the packages (FOLDER/node_modules)
//   BASE_URL        the server, e.g. http://127.0.0.1:40123
//   EXPECTED_JSON   what the server must answer (written by serve_clients.sh):
//     { "network": "XX",
//       "dataselect": [{ "station", "start", "end", "reference": FILE,
//                        "channels": [{ "channel", "first", "rate", "counts": FILE }] }],
//       "nodata": { "station", "start", "end" },
//       "stations": [{ "station", "latitude", "longitude", "elevation", "site",
//                      "start", "rate", "channels": [CODE...] }],
//       "availability": [{ "station", "channel", "spans": [[START, END]...] }] }
//   Times are UTC ("2025-12-22T00:02:30.010Z"); a counts file holds one
//   count a line; a reference file holds the miniSEED bytes the same
//   window must give.
// Prints one line per failed check and "N passed, N failed"; exits 1 when a
// check failed or a query threw.
import { readFileSync } from "node:fs";
import { loadSeisplotjs } from "./seisplotjs_node.mjs";

const [clientsFolder, baseUrl, expectedPath] = process.argv.slice(2);
if (!expectedPath) {
  console.error("usage: node seisplotjs_test.mjs CLIENTS_FOLDER BASE_URL EXPECTED_JSON");
  process.exit(2);
}

const { sp } = await loadSeisplotjs(clientsFolder);

const expected = JSON.parse(readFileSync(expectedPath, "utf8"));
const server = new URL(baseUrl);
const network = expected.network;

let passed = 0;
let failed = 0;
function check(ok, what, detail = "") {
  if (ok) {
    passed += 1;
  } else {
    failed += 1;
    console.log(`FAIL: ${what}${detail ? ": " + detail : ""}`);
  }
}

// A UTC time as microseconds since the epoch; null when it is no time.
function microseconds(text) {
  const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.(\d{1,6}))?Z?$/.exec(String(text));
  if (!m) return null;
  const seconds = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) / 1000;
  return BigInt(seconds) * 1000000n + BigInt((m[7] ?? "").padEnd(6, "0"));
}
const millisecondsOf = (dateTime) => BigInt(dateTime.toMillis()) * 1000n;
const dateTime = (text) => sp.util.isoToDateTime(text);
const countsOf = (path) => readFileSync(path, "utf8").split("\n").filter((line) => line !== "").map(Number);

function located(query) {
  return query.protocol("http:").host(server.hostname).port(Number(server.port));
}

// Records by stream, in the order they came, each stream's counts joined;
// a stream whose records do not follow each other sample after sample is
// reported by the caller through `broken`.
function streamsOf(records) {
  const streams = new Map();
  for (const record of records) {
    const h = record.header;
    const key = [h.netCode, h.staCode, h.locCode, h.chanCode].join(".");
    let stream = streams.get(key);
    if (!stream) {
      stream = { counts: [], first: h.startTime, rate: h.sampleRate, next: null, broken: [], records: 0 };
      streams.set(key, stream);
    }
    const start = millisecondsOf(h.startTime);
    if (stream.next !== null && start !== stream.next)
      stream.broken.push(`record ${stream.records} starts at ${h.startTime.toISO()}`);
    stream.counts.push(...record.decompress());
    stream.records += 1;
    // Whole milliseconds at the rates the tests use.
    stream.next = start + (BigInt(h.numSamples) * 1000000n) / BigInt(h.sampleRate);
  }
  return streams;
}

function sameCounts(got, want) {
  if (got.length !== want.length) return `${got.length} samples, expected ${want.length}`;
  for (let i = 0; i < want.length; i += 1)
    if (got[i] !== want[i]) return `sample ${i} is ${got[i]}, expected ${want[i]}`;
  return "";
}

// Each stream of `streams` against the window's expected channels.
function checkStreams(what, streams, station, window, channels) {
  const keys = [...streams.keys()];
  const wantKeys = channels.map((c) => `${network}.${station}..${c.channel}`);
  check(keys.join(",") === wantKeys.join(","), `${what}: streams`, `got ${keys.join(",")}, expected ${wantKeys.join(",")}`);
  for (const channel of channels) {
    const key = `${network}.${station}..${channel.channel}`;
    const stream = streams.get(key);
    if (!stream) continue;
    const want = countsOf(channel.counts);
    const differs = sameCounts(stream.counts, want);
    check(differs === "", `${what}: ${key} counts`, differs);
    check(millisecondsOf(stream.first) === microseconds(channel.first), `${what}: ${key} first sample`,
          `at ${stream.first.toISO()}, expected ${channel.first}`);
    check(stream.rate === channel.rate, `${what}: ${key} rate`, `${stream.rate}, expected ${channel.rate}`);
    check(stream.broken.length === 0, `${what}: ${key} records follow each other`, stream.broken.join("; "));
  }
}

async function checkVersions() {
  const queries = {
    dataselect: new sp.fdsndataselect.DataSelectQuery(),
    station: new sp.fdsnstation.StationQuery(),
    availability: new sp.fdsnavailability.AvailabilityQuery(),
  };
  for (const [service, query] of Object.entries(queries)) {
    const version = (await located(query).queryVersion()).trim();
    check(/^\d+\.\d+\.\d+$/.test(version), `${service} version is three numbers`, JSON.stringify(version));
  }
}

async function checkDataselect() {
  for (const window of expected.dataselect) {
    const query = located(new sp.fdsndataselect.DataSelectQuery())
      .networkCode(network)
      .stationCode(window.station)
      .startTime(dateTime(window.start))
      .endTime(dateTime(window.end));
    const what = `dataselect ${window.station} ${window.start} to ${window.end}`;
    const records = await query.queryDataRecords();
    checkStreams(`${what} (GET)`, streamsOf(records), window.station, window, window.channels);

    // The same window through the query's own URL, as bytes: those the
    // converter writes for it.
    const response = await sp.util.doFetchWithTimeout(query.formURL(),
                                                      sp.util.defaultFetchInitObj(sp.miniseed.MINISEED_MIME));
    const bytes = new Uint8Array(await response.arrayBuffer());
    const reference = new Uint8Array(readFileSync(window.reference));
    check(response.status === 200, `${what}: status`, String(response.status));
    check((response.headers.get("content-type") ?? "").startsWith(sp.miniseed.MINISEED_MIME),
          `${what}: content type`, response.headers.get("content-type") ?? "none");
    check(bytes.length === reference.length && bytes.every((b, i) => b === reference[i]),
          `${what}: the bytes of vesk convert --start --end`, `${bytes.length} bytes, expected ${reference.length}`);
    // The reference read by the same parser gives the same counts.
    const referenceRecords = sp.miniseed.parseDataRecords(reference.buffer.slice(reference.byteOffset));
    checkStreams(`${what} (vesk convert's file)`, streamsOf(referenceRecords), window.station, window, window.channels);

    // seisplotjs's merge into seismograms: one contiguous trace a channel.
    const seismograms = sp.miniseed.seismogramPerChannel(records);
    check(seismograms.length === window.channels.length, `${what}: seismograms`, String(seismograms.length));
    for (const seismogram of seismograms) {
      const channel = window.channels.find((c) => c.channel === seismogram.channelCode);
      if (!channel) continue;
      check(seismogram.isContiguous(), `${what}: ${seismogram.channelCode} is one segment`);
      if (seismogram.isContiguous())
        check(sameCounts(Array.from(seismogram.y), countsOf(channel.counts)) === "",
              `${what}: ${seismogram.channelCode} seismogram counts`);
    }

    // POST, one channel, as seisplotjs writes the body.
    const one = window.channels[window.channels.length - 1];
    const asked = sp.seismogram.SeismogramDisplayData.fromCodesAndTimes(
      network, window.station, "", one.channel, dateTime(window.start), dateTime(window.end));
    const posted = await located(new sp.fdsndataselect.DataSelectQuery()).postQueryDataRecords([asked]);
    checkStreams(`${what} (POST ${one.channel})`, streamsOf(posted), window.station, window, [one]);
  }

  // A window without data: seisplotjs takes the 204 as no records.
  const none = expected.nodata;
  const empty = await located(new sp.fdsndataselect.DataSelectQuery())
    .networkCode(network)
    .stationCode(none.station)
    .startTime(dateTime(none.start))
    .endTime(dateTime(none.end))
    .queryDataRecords();
  check(empty.length === 0, `dataselect ${none.start} to ${none.end}: no records`, `${empty.length} records`);
}

async function checkStations() {
  const networks = await located(new sp.fdsnstation.StationQuery()).networkCode(network).queryChannels();
  check(networks.length === 1 && networks[0].networkCode === network, "station: one network", 
        networks.map((n) => n.networkCode).join(","));
  const stations = networks.flatMap((n) => n.stations);
  check(stations.map((s) => s.stationCode).join(",") === expected.stations.map((s) => s.station).join(","),
        "station: the stations", stations.map((s) => s.stationCode).join(","));
  for (const want of expected.stations) {
    const station = stations.find((s) => s.stationCode === want.station);
    if (!station) continue;
    const what = `station ${network}.${want.station}`;
    check(station.latitude === want.latitude && station.longitude === want.longitude &&
          station.elevation === want.elevation, `${what}: place`,
          `${station.latitude} ${station.longitude} ${station.elevation}`);
    check(station.name === want.site, `${what}: site name`, JSON.stringify(station.name));
    check(millisecondsOf(station.startDate) === microseconds(want.start), `${what}: startDate`,
          station.startDate.toISO());
    check(station.channels.map((c) => c.channelCode).join(",") === want.channels.join(","), `${what}: channels`,
          station.channels.map((c) => c.channelCode).join(","));
    for (const channel of station.channels) {
      const where = `${what}..${channel.channelCode}`;
      check(channel.locationCode === "", `${where}: location`, JSON.stringify(channel.locationCode));
      check(millisecondsOf(channel.startDate) === microseconds(want.start), `${where}: startDate`,
            channel.startDate.toISO());
      check(channel.sampleRate === want.rate, `${where}: sample rate`, String(channel.sampleRate));
      check(channel.latitude === want.latitude && channel.longitude === want.longitude &&
            channel.elevation === want.elevation, `${where}: place`,
            `${channel.latitude} ${channel.longitude} ${channel.elevation}`);
      check(Number.isFinite(channel.depth), `${where}: depth`, String(channel.depth));
    }
  }
}

async function checkAvailability() {
  const json = await located(new sp.fdsnavailability.AvailabilityQuery()).networkCode(network).queryJson();
  const spans = new Map();
  for (const source of json.datasources) {
    check(source.network === network && source.location === "", "availability query: codes",
          `${source.network}.${source.station}.${source.location}.${source.channel}`);
    spans.set(`${source.station}.${source.channel}`, source.timespans ?? []);
  }
  const wanted = expected.availability.map((a) => `${a.station}.${a.channel}`);
  check([...spans.keys()].sort().join(",") === [...wanted].sort().join(","), "availability query: streams",
        [...spans.keys()].join(","));
  for (const want of expected.availability) {
    const got = spans.get(`${want.station}.${want.channel}`);
    if (!got) continue;
    const asText = (list) => list.map(([a, b]) => `${microseconds(a)}-${microseconds(b)}`).join(" ");
    check(asText(got) === asText(want.spans), `availability query ${want.station}.${want.channel}: spans`,
          JSON.stringify(got));
  }
  // seisplotjs's own reading of the same answer: a time window a span.
  const windows = await located(new sp.fdsnavailability.AvailabilityQuery()).networkCode(network).query();
  const spanCount = expected.availability.reduce((n, a) => n + a.spans.length, 0);
  check(windows.length === spanCount, "availability query: windows read by seisplotjs", String(windows.length));

  const extent = await located(new sp.fdsnavailability.AvailabilityQuery()).networkCode(network).extentJson();
  for (const want of expected.availability) {
    const source = extent.datasources.find((s) => s.station === want.station && s.channel === want.channel);
    const what = `availability extent ${want.station}.${want.channel}`;
    check(source !== undefined, `${what}: listed`);
    if (!source) continue;
    check(microseconds(source.earliest) === microseconds(want.spans[0][0]) &&
          microseconds(source.latest) === microseconds(want.spans[want.spans.length - 1][1]),
          `${what}: earliest and latest`, `${source.earliest} ${source.latest}`);
  }
}

for (const [name, part] of [["versions", checkVersions], ["dataselect", checkDataselect],
                            ["station", checkStations], ["availability", checkAvailability]]) {
  try {
    await part();
  } catch (error) {
    check(false, `${name}: a query threw`, error?.stack ?? String(error));
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
