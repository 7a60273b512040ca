// seisplotjs as a Node program loads it, from the packages install.sh put
// in a clients folder. What it needs of a browser is given first: the
// custom element classes it defines at import, an XML parser for
// StationXML, and a fetch (Node's own refuses seisplotjs's referrer
// "seisplotjs", which is no URL).
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

// Answers { sp: the seisplotjs module, xmldom: the XML parser's module }.
export async function loadSeisplotjs(clientsFolder) {
  globalThis.HTMLElement = class {};
  globalThis.HTMLDivElement = class extends globalThis.HTMLElement {};
  globalThis.customElements = { define() {}, get() { return undefined; } };
  const packages = createRequire(join(clientsFolder, "package.json"));
  const xmldom = packages("@xmldom/xmldom");
  globalThis.DOMParser = xmldom.DOMParser;
  globalThis.Element = xmldom.Element;
  const seisplotjsFolder = join(clientsFolder, "node_modules", "seisplotjs");
  const seisplotjsExports = JSON.parse(readFileSync(join(seisplotjsFolder, "package.json"), "utf8")).exports["."];
  const sp = await import(pathToFileURL(join(seisplotjsFolder, seisplotjsExports.node)).href);
  sp.util.setDefaultFetch((url, init) => {
    const { referrer, ...rest } = init ?? {};
    return fetch(url, rest);
  });
  return { sp, xmldom };
}
