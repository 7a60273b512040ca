// seisplotjs's StationXML reader against a running vesk serve: a
// level=response answer read through its own StationQuery, every
// channel's response stages and sensitivity compared with what the
// user's StationXML says.
//
// Usage: node seisplotjs_responses.mjs CLIENTS_FOLDER BASE_URL EXPECTED_JSON
//   EXPECTED_JSON: { "network": "7A", "channels": { "STA.LOC.CHA":
//     { "stages": N, "sensitivity": VALUE, "units": "m/s" } } }, written by
//   the test from the fixture itself; a channel listed with "stages": 0
//   must come without any response.
// Prints one line per failed check and "N passed, N failed"; exits 1 when a
// check failed or the query threw.
import { readFileSync } from "node:fs";
import { loadSeisplotjs } from "../serve/clients/seisplotjs_node.mjs";

const [clientsFolder, baseUrl, expectedPath] = process.argv.slice(2);
if (!expectedPath) {
  console.error("usage: node seisplotjs_responses.mjs CLIENTS_FOLDER BASE_URL EXPECTED_JSON");
  process.exit(2);
}
const { sp, xmldom } = await loadSeisplotjs(clientsFolder);
// A browser's Element has firstElementChild and childElementCount, which
// seisplotjs reads each response stage with; xmldom's has not.
const elementChildren = (element) => {
  const found = [];
  for (let node = element.firstChild; node; node = node.nextSibling) if (node.nodeType === 1) found.push(node);
  return found;
};
if (!("firstElementChild" in xmldom.Element.prototype))
  Object.defineProperty(xmldom.Element.prototype, "firstElementChild", {
    get() { return elementChildren(this)[0] ?? null; },
  });
if (!("childElementCount" in xmldom.Element.prototype))
  Object.defineProperty(xmldom.Element.prototype, "childElementCount", {
    get() { return elementChildren(this).length; },
  });

const expected = JSON.parse(readFileSync(expectedPath, "utf8"));
const server = new URL(baseUrl);
let passed = 0;
let failed = 0;
function check(ok, what, detail = "") {
  if (ok) passed += 1;
  else {
    failed += 1;
    console.log(`FAIL: ${what}${detail ? ": " + detail : ""}`);
  }
}

try {
  const networks = await new sp.fdsnstation.StationQuery()
    .protocol("http:").host(server.hostname).port(Number(server.port))
    .networkCode(expected.network).queryResponses();
  const seen = new Set();
  for (const network of networks)
    for (const station of network.stations)
      for (const channel of station.channels) {
        const key = `${station.stationCode}.${channel.locationCode}.${channel.channelCode}`;
        seen.add(key);
        const want = expected.channels[key];
        check(want !== undefined, `${key} is expected`);
        if (!want) continue;
        const response = channel.response;
        if (want.stages === 0) {
          check(!response || response.stages.length === 0, `${key} has no response`);
          continue;
        }
        check(response && response.stages.length === want.stages, `${key} stages`,
              `${response ? response.stages.length : "no response"}, expected ${want.stages}`);
        const sensitivity = response ? response.instrumentSensitivity : null;
        check(sensitivity && sensitivity.sensitivity === want.sensitivity, `${key} sensitivity`,
              `${sensitivity ? sensitivity.sensitivity : "none"}, expected ${want.sensitivity}`);
        check(sensitivity && sensitivity.inputUnits === want.units, `${key} input units`,
              `${sensitivity ? sensitivity.inputUnits : "none"}, expected ${want.units}`);
        if (response && response.stages.length > 0) {
          const first = response.stages[0];
          check(first.gain && first.gain.value > 0, `${key} first stage gain`);
        }
      }
  for (const key of Object.keys(expected.channels)) check(seen.has(key), `${key} is listed`);
} catch (error) {
  failed += 1;
  console.log(`FAIL: the query threw: ${error && error.stack ? error.stack : error}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
