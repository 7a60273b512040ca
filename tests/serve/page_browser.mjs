// The page of vesk serve in Debian's chromium, driven over the DevTools
// protocol by playwright-core, against a running server on generated
// recordings: a campaign of three stations at 1 Hz over three days (one
// whole, one with a day's gap, one with questionable times and a cut end),
// a day at 20 Hz with an event, and three hours of known tones at 100 Hz.
// Each group opens its own pages and checks what they show twice: in the
// page's state (window.veskView) and in the pixels of a screenshot. The
// browser is the system's chromium, found on PATH; nothing is downloaded.
//
// Usage: node page_browser.mjs --vesk VESK --tone TONE_WRITER --client FOLDER [--screenshots FOLDER]
// (or VESK_PAGE_SCREENSHOTS=FOLDER): the four screenshots of the README are
// written only when a folder is given.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { colourDistance, decodePng, hexColour } from './page_browser_png.mjs';
import {
  closePage, endSession, getJson as getJsonAt, keepScreenshot, launchChromium, readOptions, run, startServer,
  watchedPage,
} from './page_browser_session.mjs';

const options = readOptions('page_browser.mjs --vesk VESK --tone TONE_WRITER --client FOLDER [--screenshots FOLDER]', ['vesk', 'tone', 'client']);
const screenshots = options.screenshots ?? process.env.VESK_PAGE_SCREENSHOTS ?? '';

const SECOND = 1e6;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const T0 = 1766361600;  // 2025-12-22T00:00:00Z
const t0 = T0 * SECOND;
// The tones: 06:00 to 09:00, the loud burst of channel 1 from 07:00 for 5 min.
const TONE_START = t0 + 6 * HOUR;
const TONE_END = t0 + 9 * HOUR;
const BURST_START = t0 + 7 * HOUR;
const BURST_END = BURST_START + 5 * MINUTE;
const TONE_HZ = 12.5;
const BURST_COUNTS = 400000;
const QUAKE_EVENT_S = 9 * 3600 + 1200;  // the 20 Hz day's event, seconds after midnight

let work = '';
let server = null;
let base = '';
let browser = null;

// --- fixtures ---

function writeCampaign(folder) {
  const synth = (station, file, ...args) => {
    mkdirSync(path.join(folder, station), { recursive: true });
    run(options.vesk, ['synth', '--channels', '0x07', ...args, path.join(folder, station, file)]);
  };
  const day = (n) => String(T0 + n * 86400);
  const oneHz = ['--rate', '1', '--event', 'none'];
  for (const n of [0, 1, 2]) synth('ALPA', `day.${356 + n}`, ...oneHz, '--minutes', '1440', '--start', day(n), '--seed', String(n + 1));
  // BRAV: no file for the second day.
  for (const n of [0, 2]) synth('BRAV', `day.${356 + n}`, ...oneHz, '--minutes', '1440', '--start', day(n), '--seed', String(n + 11));
  // CHAR: five minutes counted back, and a second day cut short.
  synth('CHAR', 'day.356', ...oneHz, '--minutes', '1440', '--start', day(0), '--untimed', '5', '--seed', '21');
  synth('CHAR', 'day.357', ...oneHz, '--minutes', '900', '--start', day(1), '--damage', 'cut-data', '--seed', '22');
  // QUAK: a day at 20 Hz with an event, for the day plot's picture.
  synth('QUAK', 'day.356', '--rate', '20', '--minutes', '1440', '--start', day(0), '--event', String(QUAKE_EVENT_S), '--seed', '31');
  mkdirSync(path.join(folder, 'TONE'), { recursive: true });
  run(options.tone, [path.join(folder, 'TONE', 'tone.001'), String(T0 + 6 * 3600), '180', String(T0 + 7 * 3600), '5']);
}

// --- pages ---

// A fresh page of its own browser context; `problems` gathers console
// errors, page errors and failed answers.
async function openPage(query, { scale = 1, width = 1280, height = 860, expectErrors = false } = {}) {
  const { page, context, problems } = await watchedPage(browser, { viewport: { width, height }, deviceScaleFactor: scale });
  await page.goto(`${base}/${query}`);
  await settle(page, 0);
  return { page, context, problems, expectErrors };
}

// Waits until the page has drawn more than `draws` times and is done.
async function settle(page, draws) {
  await page.waitForFunction((n) => window.veskView?.ready && window.veskView.draws > n, draws, { timeout: 30000 });
  return look(page);
}

function look(page) {
  return page.evaluate(() => {
    const v = window.veskView;
    return {
      state: v.state, view: v.view, window: v.window, drawn: v.drawn, draws: v.draws, errors: v.errors, url: v.url,
      requests: v.requests.length, status: document.getElementById('status').textContent,
    };
  });
}

function requestsSince(page, first, kind) {
  return page.evaluate(([n, k]) => window.veskView.requests.slice(n).filter((r) => r.kind === k), [first, kind]);
}

async function canvasShot(page) {
  return decodePng(await page.locator('#plot canvas').first().screenshot());
}

const keep = (page, name) => keepScreenshot(page, screenshots, name);

// Whether the server draws pictures (its station list says; the Windows
// build does not).
async function drawsPictures(page) {
  return page.evaluate(() => window.veskView.campaign.pictures !== false);
}

const getJson = (target) => getJsonAt(base, target);

// FDSN time text as the page sent it, to microseconds.
function fdsnMicros(text) {
  const m = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d{1,6}))?Z?$/.exec(text);
  assert.ok(m, `not an FDSN time: ${text}`);
  return Date.parse(`${m[1]}Z`) * 1000 + (m[2] ? Number(m[2].padEnd(6, '0')) : 0);
}

const xOf = (scale, time) => scale.left + ((scale.right - scale.left) * (time - scale.start)) / (scale.end - scale.start);
const timeOf = (scale, x) => scale.start + ((x - scale.left) / (scale.right - scale.left)) * (scale.end - scale.start);
const isInk = (pixel) => pixel && Math.min(...pixel) < 200;
const near = (actual, expected, tolerance, what) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected} within ${tolerance}`);

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'vesk-page-'));
  const campaign = path.join(work, 'campaign');
  writeCampaign(campaign);
  server = await startServer(options.vesk, ['--station-from', 'folder', campaign]);
  base = server.base;
  browser = await launchChromium(options.client);
});

after(() => endSession(browser, [server], work));

describe('the page and its files', () => {
  test('loads with no console error, its favicon served, nothing from elsewhere', async () => {
    const opened = await openPage('');
    const { page } = opened;
    const seen = await look(page);
    assert.equal(seen.view, 'campaign');
    assert.match(page.url(), /\?view=campaign$/);
    const origins = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).origin));
    assert.ok(origins.length > 5, 'the page loaded its modules');
    for (const origin of origins) assert.equal(origin, base);
    const icon = await fetch(`${base}/favicon.ico`);
    assert.equal(icon.status, 200);
    const page_ = await fetch(`${base}/`);
    assert.match(page_.headers.get('content-security-policy') ?? '', /default-src 'none'/);
    for (const refused of ['/page/..%2fpage/main.js', '/PAGE/main.js', '/page/main.js%00', '/index.html'])
      assert.equal((await fetch(`${base}${refused}`)).status, 404, refused);
    await closePage(opened);
  });
});

describe('the campaign', () => {
  test('shows every station, in the colours of vesk scan, with the gap where it is', async () => {
    const opened = await openPage('?view=campaign', { height: 600 });
    const { page } = opened;
    const seen = await look(page);
    await keep(page, 'page-campaign.png');
    const stationText = await (await fetch(`${base}/fdsnws/station/1/query?level=station&format=text`)).text();
    const served = stationText.trim().split('\n').slice(1).map((l) => l.split('|')[1]).sort();
    assert.deepEqual(served, ['ALPA', 'BRAV', 'CHAR', 'QUAK', 'TONE']);
    const rows = seen.drawn.rows.filter((r) => r.channel === null);
    assert.deepEqual(rows.map((r) => r.station).sort(), served);
    const title = await page.textContent('#title');
    assert.match(title, /Availability of 5 stations: 2025-12-22 00:00:00 - 2025-12-25 00:00:00 UTC/);

    // The gap of BRAV as the availability service tells it.
    const availability = await getJson('/fdsnws/availability/1/query?format=json&sta=BRAV&cha=LH1');
    const spans = availability.datasources[0].timespans.map(([a, b]) => [fdsnMicros(a), fdsnMicros(b)]);
    assert.equal(spans.length, 2);
    const gap = [spans[0][1], spans[1][0]];
    assert.deepEqual(gap, [t0 + DAY, t0 + 2 * DAY]);
    const drawnGap = seen.drawn.gaps.filter((g) => g.station === 'BRAV');
    assert.equal(drawnGap.length, 1);
    assert.deepEqual([drawnGap[0].start_us, drawnGap[0].end_us], gap);

    const shot = await canvasShot(page);
    const scale = seen.drawn.scale;
    const data = hexColour(seen.drawn && (await page.evaluate(() => window.veskView.campaign.colors.data)));
    const red = hexColour(await page.evaluate(() => window.veskView.campaign.colors.gap));
    const brav = rows.find((r) => r.station === 'BRAV');
    const middle = (brav.barTop + brav.barBottom) / 2;
    const gapX = xOf(scale, (gap[0] + gap[1]) / 2);
    assert.ok(colourDistance(shot.at(gapX, middle), data) > 80, `BRAV's bar is open over its gap: ${shot.at(gapX, middle)}`);
    assert.ok(colourDistance(shot.at(gapX, brav.barBottom + 2), red) < 40, `a red mark under the gap: ${shot.at(gapX, brav.barBottom + 2)}`);
    let markFirst = null;
    let markLast = null;
    for (let x = Math.ceil(scale.left); x <= scale.right; x++)
      if (colourDistance(shot.at(x, brav.barBottom + 2), red) < 40) {
        markFirst ??= x;
        markLast = x;
      }
    near(markFirst, xOf(scale, gap[0]), 1.5, 'the red mark starts with the gap');
    near(markLast, xOf(scale, gap[1]), 1.5, 'and ends with it');
    // The bar ends at the gap and starts again after it, within a pixel.
    const endX = xOf(scale, gap[0]);
    const againX = xOf(scale, gap[1]);
    assert.ok(colourDistance(shot.at(endX - 2, middle), data) < 20 && colourDistance(shot.at(endX + 2, middle), data) > 80, 'the bar ends where the gap begins');
    assert.ok(colourDistance(shot.at(againX - 2, middle), data) > 80 && colourDistance(shot.at(againX + 2, middle), data) < 20, 'the bar starts again where the gap ends');
    // Every station's data where the availability service says it is.
    for (const row of rows) {
      const answer = await getJson(`/fdsnws/availability/1/query?format=json&sta=${row.station}&merge=samplerate`);
      for (const [a, b] of answer.datasources[0].timespans.map(([x, y]) => [fdsnMicros(x), fdsnMicros(y)])) {
        const pixel = shot.at(xOf(scale, (a + b) / 2), (row.barTop + row.barBottom) / 2);
        assert.ok(colourDistance(pixel, data) < 20, `${row.station} shows data in the middle of ${a}..${b}: ${pixel}`);
      }
    }
    // CHAR: amber where the time was counted back, purple at the cut end.
    const char = seen.drawn.rows.find((r) => r.station === 'CHAR');
    const charStation = await page.evaluate(() => window.veskView.campaign.stations.find((s) => s.station === 'CHAR'));
    const kinds = new Set(charStation.stretches.map((s) => s[2]));
    assert.ok(kinds.has('questionable') && kinds.has('damaged'), [...kinds].join());
    const questionable = charStation.stretches.find((s) => s[2] === 'questionable');
    const amber = hexColour(await page.evaluate(() => window.veskView.campaign.colors.questionable));
    // Drawn on whole pixels: the first column of the stretch.
    const qx = Math.floor(xOf(scale, questionable[0]));
    assert.ok(colourDistance(shot.at(qx, (char.barTop + char.barBottom) / 2), amber) < 40, `CHAR's counted-back start is amber: ${shot.at(qx, char.barTop + 7)}`);
    await closePage(opened);
  });

  test('a row per channel when unfolded, and a click opens the station', async () => {
    const opened = await openPage('?view=campaign&rows=channels');
    const { page } = opened;
    const seen = await look(page);
    const streams = await page.evaluate(() => window.veskView.campaign.stations.reduce((n, s) => n + s.streams.length, 0));
    assert.equal(seen.drawn.rows.length, 5 + streams);
    const row = seen.drawn.rows.find((r) => r.station === 'TONE' && r.channel === null);
    const box = await page.locator('#plot canvas').boundingBox();
    const scale = seen.drawn.scale;
    await page.mouse.click(box.x + xOf(scale, TONE_START + HOUR), box.y + row.barTop + 5);
    const opening = await settle(page, seen.draws);
    assert.equal(opening.view, 'station');
    assert.equal(opening.state.station, 'TONE');
    assert.deepEqual(opening.drawn.panels.map((p) => p.channel), ['HH1', 'HH2', 'HH3']);
    near(opening.window.start_us, TONE_START, 0, 'the station opens on its data');
    near(opening.window.end_us, TONE_END, 0, 'the station opens on its data');
    // Back to the campaign, and forward again.
    await page.goBack();
    const back = await settle(page, opening.draws);
    assert.equal(back.view, 'campaign');
    assert.equal(back.state.unfold, true);
    await page.goForward();
    const forward = await settle(page, back.draws);
    assert.equal(forward.view, 'station');
    assert.equal(forward.state.station, 'TONE');
    await closePage(opened);
  });

  test('the wheel zooms about the pointer and a drag pans', async () => {
    const opened = await openPage('?view=campaign');
    const { page } = opened;
    const seen = await look(page);
    const box = await page.locator('#plot canvas').boundingBox();
    const scale = seen.drawn.scale;
    const x = scale.left + (scale.right - scale.left) * 0.3;
    const at = timeOf(scale, x);
    await page.mouse.move(box.x + x, box.y + seen.drawn.rows[0].barTop + 4);
    await page.mouse.wheel(0, -300);
    const zoomed = await settle(page, seen.draws);
    const span = (s) => s.end - s.start;
    near(span(zoomed.drawn.scale) / span(scale), 1 / 1.25 ** 3, 0.01, 'three notches zoom in by 1.25^3');
    near(timeOf(zoomed.drawn.scale, x), at, span(scale) / 1000, 'the instant under the pointer stays under it');
    assert.notEqual(await page.textContent('#title'), 'Availability of 5 stations: 2025-12-22 00:00:00 - 2025-12-25 00:00:00 UTC');
    await page.mouse.move(box.x + x, box.y + seen.drawn.rows[0].barTop + 4);
    await page.mouse.down();
    await page.mouse.move(box.x + x - 100, box.y + seen.drawn.rows[0].barTop + 4, { steps: 5 });
    await page.mouse.up();
    const dragged = await settle(page, zoomed.draws);
    const shift = dragged.drawn.scale.start - zoomed.drawn.scale.start;
    near(shift, (100 / (scale.right - scale.left)) * span(zoomed.drawn.scale), span(scale) / 500, 'a drag of 100 pixels to the left');
    near(span(dragged.drawn.scale), span(zoomed.drawn.scale), 1, 'a drag keeps the span');
    assert.match(page.url(), /start=2025-12-2.*&end=/);
    await closePage(opened);
  });
});

describe('the station', () => {
  const stationQuery = '?view=station&net=XX&sta=TONE&start=2025-12-22T06:59:30&end=2025-12-22T07:00:30';

  test('each panel comes from an envelope of exactly its width in device pixels', async () => {
    for (const scale of [1, 2]) {
      const opened = await openPage(stationQuery, { scale });
      const { page } = opened;
      const seen = await look(page);
      const envelopes = await requestsSince(page, 0, 'envelope');
      const last = envelopes[envelopes.length - 1];
      const plotCss = seen.drawn.scale.right - seen.drawn.scale.left;
      const canvasCss = (await page.locator('#plot canvas').boundingBox()).width;
      assert.ok(plotCss > 0.8 * canvasCss, 'the panels take the canvas width');
      assert.equal(Number(last.params.columns), Math.round(plotCss * scale), `columns at device scale ${scale}`);
      assert.equal(fdsnMicros(last.params.start), t0 + 6 * HOUR + 59 * MINUTE + 30 * SECOND);
      assert.equal(last.params.cha, 'HH1,HH2,HH3');
      for (const panel of seen.drawn.panels) assert.equal(panel.mode, 'envelope', panel.channel);
      // The burst begins at 07:00 on channel 1: quiet before, loud after.
      const hh1 = seen.drawn.panels[0];
      near(hh1.dataHigh, BURST_COUNTS, BURST_COUNTS * 0.01, 'HH1 reaches the burst');
      if (scale === 1) {
        const shot = await canvasShot(page);
        const burstX = xOf(seen.drawn.scale, BURST_START);
        const zeroY = hh1.top + ((hh1.high - 0) / (hh1.high - hh1.low)) * (hh1.bottom - hh1.top);
        const inkHeight = (x) => {
          let n = 0;
          for (let y = hh1.top + 2; y < hh1.bottom - 2; y++) if (isInk(shot.at(x, y)) && Math.abs(y - zeroY) > 6) n += 1;
          return n;
        };
        assert.ok(inkHeight(burstX - 100) < 3, `quiet before the burst: ${inkHeight(burstX - 100)}`);
        assert.ok(inkHeight(burstX + 100) > 0.6 * (hh1.bottom - hh1.top), `loud after it: ${inkHeight(burstX + 100)}`);
        // One scale for all panels: the small HH3 tone becomes a thin line.
        assert.notEqual(seen.drawn.panels[2].high, hh1.high);
        await page.selectOption('#scale', 'common');
        const common = await settle(page, seen.draws);
        const highs = new Set(common.drawn.panels.map((p) => p.high));
        const lows = new Set(common.drawn.panels.map((p) => p.low));
        assert.equal(highs.size, 1, 'one top for all');
        assert.equal(lows.size, 1, 'one bottom for all');
        const top = Math.max(...common.drawn.panels.map((p) => p.dataHigh));
        const bottom = Math.min(...common.drawn.panels.map((p) => p.dataLow));
        near(top, 538782, 2000, 'the largest count of all panels: the swell and tone of HH2');
        near(common.drawn.panels[2].high, top + 0.05 * (top - bottom), 1, 'HH3 drawn on that scale, with its margin');
        assert.match(page.url(), /scale=common/);
      }
      await closePage(opened);
    }
  });

  test('wheel, drag and keys change the axis and fetch envelopes for the new window', async () => {
    const opened = await openPage(stationQuery);
    const { page } = opened;
    const seen = await look(page);
    const box = await page.locator('#plot canvas').boundingBox();
    const panel = seen.drawn.panels[1];
    const scale = seen.drawn.scale;
    const checkLastEnvelope = async (since, view) => {
      const envelopes = await requestsSince(page, since, 'envelope');
      assert.ok(envelopes.length >= 1, 'an envelope was fetched');
      const last = envelopes[envelopes.length - 1];
      assert.equal(fdsnMicros(last.params.start), view.window.start_us);
      assert.equal(fdsnMicros(last.params.end), view.window.end_us);
      assert.equal(Number(last.params.columns), seen.drawn.plotPixelWidth);
      assert.equal(view.drawn.preview, false);
    };
    const x = scale.left + (scale.right - scale.left) * 0.75;
    await page.mouse.move(box.x + x, box.y + panel.top + 20);
    await page.mouse.wheel(0, -200);
    const zoomed = await settle(page, seen.draws);
    near((zoomed.window.end_us - zoomed.window.start_us) / 60e6, 1 / 1.25 ** 2, 0.01, 'two notches');
    near(timeOf(zoomed.drawn.scale, x), timeOf(scale, x), 60e6 / 1000, 'about the pointer');
    await checkLastEnvelope(seen.requests, zoomed);

    await page.mouse.move(box.x + x, box.y + panel.top + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + x + 150, box.y + panel.top + 20, { steps: 6 });
    await page.mouse.up();
    const dragged = await settle(page, zoomed.draws);
    const span = zoomed.window.end_us - zoomed.window.start_us;
    near(zoomed.window.start_us - dragged.window.start_us, (150 / (scale.right - scale.left)) * span, span / 200, 'dragged right: back in time');
    await checkLastEnvelope(zoomed.requests, dragged);

    await page.locator('#plot canvas').focus();
    await page.keyboard.press('+');
    const keyed = await settle(page, dragged.draws);
    near(keyed.window.end_us - keyed.window.start_us, span / 2, 2, '+ halves the window');
    await page.keyboard.press('ArrowRight');
    const panned = await settle(page, keyed.draws);
    near(panned.window.start_us - keyed.window.start_us, span / 8, 2, 'the right arrow moves a quarter on');
    await checkLastEnvelope(keyed.requests, panned);

    // The zoom box: a drag with shift held picks the stretch.
    const s = panned.drawn.scale;
    await page.keyboard.down('Shift');
    await page.mouse.move(box.x + xOf(s, panned.window.start_us + span / 16), box.y + panel.top + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + xOf(s, panned.window.start_us + span / 8), box.y + panel.top + 30, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const boxed = await settle(page, panned.draws);
    near(boxed.window.start_us, panned.window.start_us + span / 16, span / 1000, 'the zoom box starts where it was drawn');
    near(boxed.window.end_us, panned.window.start_us + span / 8, span / 1000, 'and ends there');
    await closePage(opened);
  });

  test('a sub-second window draws single samples, each where its count is', async () => {
    if (screenshots) {
      // The burst's onset, eight seconds: every channel drawn from its samples.
      const shown = await openPage('?view=station&net=XX&sta=TONE&start=2025-12-22T06:59:57&end=2025-12-22T07:00:03');
      const onset = await look(shown.page);
      assert.deepEqual(onset.drawn.panels.map((p) => p.mode), ['samples', 'samples', 'samples']);
      await keep(shown.page, 'page-station.png');
      await closePage(shown);
    }
    const opened = await openPage('?view=station&net=XX&sta=TONE&cha=HH1&start=2025-12-22T07:00:10&end=2025-12-22T07:01:10');
    const { page } = opened;
    let seen = await look(page);
    assert.equal(seen.drawn.panels[0].mode, 'envelope', 'a minute at 100 Hz is an envelope');
    // Zoom in from the keyboard until the window is under a second: the
    // panel turns to samples once a column holds fewer than two.
    await page.locator('#plot canvas').focus();
    while (seen.window.end_us - seen.window.start_us >= SECOND) {
      await page.keyboard.press('+');
      seen = await settle(page, seen.draws);
      const perColumn = (seen.window.end_us - seen.window.start_us) / 10000 / seen.drawn.plotPixelWidth;
      if (perColumn > 2.2) assert.equal(seen.drawn.panels[0].mode, 'envelope', `${perColumn} samples a column`);
      if (perColumn < 1.8) assert.equal(seen.drawn.panels[0].mode, 'samples', `${perColumn} samples a column`);
    }
    const panel = seen.drawn.panels[0];
    assert.equal(panel.mode, 'samples');
    assert.equal(panel.sampleMarks, true);
    const expected = Math.round((seen.window.end_us - seen.window.start_us) / 10000);
    near(panel.samples, expected, 1, 'samples in the window');
    // The samples as the samples endpoint gives them, found in the pixels.
    const w = seen.window;
    const iso = (us) => new Date(us / 1000).toISOString().replace('Z', '');
    const samples = await getJson(`/vesk/1/samples?net=XX&sta=TONE&cha=HH1&start=${iso(Math.ceil(w.start_us / 1000) * 1000)}&end=${iso(Math.floor(w.end_us / 1000) * 1000)}`);
    const channel = samples.channels[0];
    assert.ok(channel.counts.length >= expected - 2);
    const shot = await canvasShot(page);
    const scale = seen.drawn.scale;
    const missing = [];
    for (let i = 0; i < channel.counts.length; i++) {
      const x = xOf(scale, samples.start_us + channel.offsets_us[i]);
      const y = panel.top + ((panel.high - channel.counts[i]) / (panel.high - panel.low)) * (panel.bottom - panel.top);
      if (!isInk(shot.at(x, y))) missing.push(`${i} at ${x.toFixed(1)},${y.toFixed(1)}: ${shot.at(x, y)}`);
    }
    assert.deepEqual(missing, [], 'every sample is marked where its count is');
    await closePage(opened);
  });

  test("the host's reals: counts times the plug-in's factor, the view in the URL", async () => {
    const opened = await openPage('?view=station&net=XX&sta=TONE&cha=HH1&start=2025-12-22T07:00:10&end=2025-12-22T07:01:10&units=reals');
    const { page } = opened;
    const seen = await look(page);
    assert.equal(seen.drawn.units, "host's reals");
    const [station] = (await getJson('/vesk/1/stations')).stations.filter((s) => s.station === 'TONE');
    const factor = station.streams.find((s) => s.channel === 'HH1').reals_per_count;
    assert.ok(factor > 0 && factor < 1, `a factor of ${factor}`);
    const enabled = await page.evaluate(() => !document.querySelector('#units option[value="reals"]').disabled);
    assert.ok(enabled, 'the reals choice is offered');
    const notes = await page.evaluate(() => document.getElementById('notes').textContent);
    assert.ok(!notes.includes('counts only') && !notes.includes('amplitudes in counts'), notes);
    await closePage(opened);
  });

  test('a gap is shaded grey where the availability service has it', async () => {
    const opened = await openPage('?view=station&net=XX&sta=BRAV&start=2025-12-22T12:00&end=2025-12-24T12:00');
    const { page } = opened;
    const seen = await look(page);
    const shot = await canvasShot(page);
    const grey = hexColour(await page.evaluate(() => window.veskView.campaign.colors.trace_gap));
    const availability = await getJson('/fdsnws/availability/1/query?format=json&sta=BRAV&cha=LH2');
    const [[, gapStart], [gapEnd]] = availability.datasources[0].timespans.map(([a, b]) => [fdsnMicros(a), fdsnMicros(b)]);
    const scale = seen.drawn.scale;
    for (const panel of seen.drawn.panels) {
      const middle = (panel.top + panel.bottom) / 2;
      const inGap = shot.at(xOf(scale, gapStart + 0.4 * (gapEnd - gapStart)), middle);
      assert.ok(colourDistance(inGap, grey) < 3, `${panel.channel}: grey in the gap: ${inGap}`);
      for (const time of [gapStart - 3 * HOUR, gapEnd + 3 * HOUR])
        assert.ok(isInk(shot.at(xOf(scale, time), middle)) && colourDistance(shot.at(xOf(scale, time), middle), grey) > 60,
          `${panel.channel}: a trace beside the gap`);
      // Where the grey starts and ends, within a pixel of the gap's ends.
      let first = null;
      let last = null;
      for (let x = Math.ceil(scale.left) + 1; x < scale.right - 1; x++)
        if (colourDistance(shot.at(x, panel.top + 3), grey) < 3) {
          first ??= x;
          last = x;
        }
      near(first, xOf(scale, gapStart), 1.5, 'the shading starts with the gap');
      near(last, xOf(scale, gapEnd), 1.5, 'and ends with it');
    }
    await closePage(opened);
  });

  test("a file's cut end is a red dashed line where its walk ended", async () => {
    const opened = await openPage('?view=station&net=XX&sta=CHAR&start=2025-12-23T14:00&end=2025-12-23T16:00');
    const { page } = opened;
    const seen = await look(page);
    const damaged = await page.evaluate(() => window.veskView.campaign.stations.find((s) => s.station === 'CHAR').damaged);
    assert.equal(damaged.length, 1);
    assert.equal(seen.drawn.cuts.length, 1);
    assert.equal(seen.drawn.cuts[0].time_us, damaged[0][0]);
    const shot = await canvasShot(page);
    const x = xOf(seen.drawn.scale, damaged[0][0]);
    const red = hexColour('#cc0000');
    let reds = 0;
    for (let y = seen.drawn.panels[0].top; y < seen.drawn.panels[2].bottom; y++) if (colourDistance(shot.at(x, y), red) < 60) reds += 1;
    assert.ok(reds > 100, `a dashed red line down the panels: ${reds} red pixels`);
    await closePage(opened);
  });
});

describe('the day plot', () => {
  test('rows where the tones are, the burst in its row, a click opens the stretch', async () => {
    const opened = await openPage('?view=day&net=XX&sta=TONE&cha=HH1&day=2025-12-22');
    const { page } = opened;
    const seen = await look(page);
    const drawn = seen.drawn;
    assert.equal(drawn.rows.length, 96);
    const withData = drawn.rows.filter((r) => r.drawnColumns > 0).map((r) => r.label);
    const expected = [];
    for (let t = TONE_START; t < TONE_END; t += 15 * MINUTE) expected.push(new Date(t / 1000).toISOString().slice(11, 16));
    assert.deepEqual(withData, expected);
    const envelopes = await requestsSince(page, 0, 'envelope');
    for (const request of envelopes) {
      const rows = (fdsnMicros(request.params.end) - fdsnMicros(request.params.start)) / (15 * MINUTE);
      assert.equal(Number(request.params.columns), rows * drawn.columns, 'each row as many columns as its pixels');
    }
    // In the pixels: ink only in the rows of data; the burst fills the first
    // third of the 07:00 row. Each row is looked at within its own band,
    // half a spacing either side of its line.
    const shot = await canvasShot(page);
    const { left, right } = drawn.plot;
    const columnsOf = (row, from, to) => {
      const xs = [];
      for (let x = Math.ceil(left + (right - left) * from) + 1; x < left + (right - left) * to - 1; x += 1) xs.push(x);
      return xs;
    };
    // Columns with ink, and columns whose ink reaches 0.35 of a spacing
    // from the row's line.
    const inkIn = (row, from, to) => {
      let inked = 0;
      let loud = 0;
      for (const x of columnsOf(row, from, to)) {
        let reach = -1;
        for (let y = Math.ceil(row.centre - drawn.spacing / 2); y <= row.centre + drawn.spacing / 2; y++)
          if (isInk(shot.at(x, y))) reach = Math.max(reach, Math.abs(y - row.centre));
        if (reach >= 0) inked += 1;
        if (reach >= 0.35 * drawn.spacing) loud += 1;
      }
      return { inked, loud, columns: columnsOf(row, from, to).length };
    };
    for (const row of drawn.rows) {
      const ink = inkIn(row, 0, 1);
      if (row.start_us >= TONE_START && row.start_us < TONE_END) assert.ok(ink.inked > 0.95 * ink.columns, `the row ${row.label} is drawn: ${ink.inked}`);
      else assert.equal(ink.inked, 0, `no ink in the row ${row.label}`);
    }
    const burst = drawn.rows.find((r) => r.label === '07:00');
    const burstInk = inkIn(burst, 0, 0.3);
    const restInk = inkIn(burst, 0.4, 1);
    assert.ok(burstInk.loud > 0.9 * burstInk.columns, `the burst is loud: ${burstInk.loud} of ${burstInk.columns}`);
    assert.equal(restInk.loud, 0, 'the rest of its row is quiet');
    for (const row of drawn.rows) if (row !== burst) assert.equal(inkIn(row, 0, 1).loud, 0, `the row ${row.label} is quiet`);

    const box = await page.locator('#plot canvas').boundingBox();
    await page.mouse.click(box.x + (left + right) / 2, box.y + burst.centre);
    const opening = await settle(page, seen.draws);
    assert.equal(opening.view, 'station');
    assert.deepEqual([opening.window.start_us, opening.window.end_us], [BURST_START, BURST_START + 15 * MINUTE]);
    await closePage(opened);
  });

  test('day by day, and the event of a whole day in its row', async () => {
    const opened = await openPage('?view=day&net=XX&sta=QUAK&cha=BH1&day=2025-12-22&minutes=30');
    const { page } = opened;
    const seen = await look(page);
    assert.equal(seen.drawn.rows.length, 48);
    assert.ok(seen.drawn.rows.every((r) => r.drawnColumns > 0), 'data all day');
    await keep(page, 'page-dayplot.png');
    const shot = await canvasShot(page);
    const { left, right } = seen.drawn.plot;
    const spacing = seen.drawn.spacing;
    // Columns whose ink reaches 0.45 of a spacing from the row's line.
    const loud = (row) => {
      let n = 0;
      for (let x = Math.ceil(left) + 1; x < right - 1; x += 1) {
        const y0 = Math.round(row.centre - 0.45 * spacing);
        const y1 = Math.round(row.centre + 0.45 * spacing);
        if (isInk(shot.at(x, y0 - 1)) || isInk(shot.at(x, y1 + 1))) n += 1;
      }
      return n;
    };
    const eventRow = Math.floor(QUAKE_EVENT_S / 1800);
    const counts = seen.drawn.rows.map(loud);
    const loudest = counts.indexOf(Math.max(...counts));
    assert.equal(loudest, eventRow, `the event's row ${seen.drawn.rows[eventRow].label} is the loudest, not ${seen.drawn.rows[loudest].label}: ${counts}`);
    assert.ok(seen.drawn.rows[eventRow].clippedColumns > 0, 'the event is clipped at one row spacing');
    // Its picture from the server: a day plot of the same rows.
    await page.waitForFunction(() => window.veskView.takeAway?.convert);
    const png = await page.evaluate(() => window.veskView.takeAway.png);
    if (await drawsPictures(page)) {
      assert.match(png, /view=day/);
      assert.match(png, /row_minutes=30/);
      const picture = await fetch(png);
      assert.equal(picture.status, 200);
      assert.equal(picture.headers.get('content-type'), 'image/png');
    } else {
      assert.equal(png, 'canvas');
    }
    await page.click('#day-after');
    const next = await settle(page, seen.draws);
    assert.equal(next.state.day, t0 + DAY);
    assert.ok(next.drawn.rows.every((r) => r.drawnColumns === 0), 'no data the day after');
    assert.match(next.status, /no data/);
    await page.goBack();
    const back = await settle(page, next.draws);
    assert.equal(back.state.day, t0);
    await closePage(opened);
  });
});

describe('the spectrogram', () => {
  test("the tone's frequency is the brightest row, and the spectrum of a stretch peaks there", async () => {
    const opened = await openPage('?view=spectrogram&net=XX&sta=TONE&cha=HH1&start=2025-12-22T06:58&end=2025-12-22T07:07');
    const { page } = opened;
    const seen = await look(page);
    await keep(page, 'page-spectrogram.png');
    const s = seen.drawn.spectrogram;
    const resolution = 100 / s.window;
    near(s.brightestRowHz, TONE_HZ, resolution, 'the brightest row of the answer');
    // The brightest line of pixels over the burst, read back as a frequency.
    const shot = await canvasShot(page);
    const scale = seen.drawn.scale;
    const luminance = (p) => 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    let best = -1;
    let bestY = -1;
    for (let y = s.top + 1; y < s.bottom - 1; y++) {
      let sum = 0;
      let n = 0;
      for (let x = xOf(scale, BURST_START) + 2; x < xOf(scale, BURST_END) - 2; x += 2) {
        sum += luminance(shot.at(x, y));
        n += 1;
      }
      if (sum / n > best) {
        best = sum / n;
        bestY = y;
      }
    }
    const hz = s.frequencyLow + ((s.bottom - bestY - 0.5) / (s.bottom - s.top)) * (s.frequencyHigh - s.frequencyLow);
    near(hz, TONE_HZ, resolution + (s.frequencyHigh - s.frequencyLow) / (s.bottom - s.top), 'the brightest pixel row');

    // A drag over the burst picks the stretch of the spectrum.
    const box = await page.locator('#plot canvas').boundingBox();
    const y = box.y + (s.top + s.bottom) / 2;
    await page.mouse.move(box.x + xOf(scale, BURST_START + MINUTE), y);
    await page.mouse.down();
    await page.mouse.move(box.x + xOf(scale, BURST_START + 4 * MINUTE), y, { steps: 5 });
    await page.mouse.up();
    const selected = await settle(page, seen.draws);
    near(selected.drawn.selection[0], BURST_START + MINUTE, 2 * SECOND, 'the stretch starts where the drag did');
    near(selected.drawn.selection[1], BURST_START + 4 * MINUTE, 2 * SECOND, 'and ends there');
    assert.deepEqual([selected.window.start_us, selected.window.end_us], [seen.window.start_us, seen.window.end_us], 'the window stays');
    const spectra = await requestsSince(page, seen.requests, 'spectrum');
    near(fdsnMicros(spectra[spectra.length - 1].params.start), BURST_START + MINUTE, 2 * SECOND, 'the spectrum asked of the stretch');
    near(selected.drawn.spectrum.peakHz, TONE_HZ, 0.05, 'the peak');
    near(selected.drawn.spectrum.peakAmplitude, BURST_COUNTS, BURST_COUNTS * 0.05, 'the amplitude in counts');

    // The window length and colour controls.
    await page.selectOption('#window-seconds', '1');
    const oneSecond = await settle(page, selected.draws);
    const asked = await requestsSince(page, selected.requests, 'spectrogram');
    assert.equal(Number(asked[asked.length - 1].params.window), 128);
    assert.equal(oneSecond.drawn.spectrogram.window, 128);
    near(oneSecond.drawn.spectrogram.brightestRowHz, TONE_HZ, 100 / 128, 'still the tone');
    await page.selectOption('#colour-range', '40');
    const narrow = await settle(page, oneSecond.draws);
    near(narrow.drawn.spectrogram.strongest_db - narrow.drawn.spectrogram.weakest_db, 40, 0, 'the colours span 40 dB');
    await closePage(opened);
  });
});

describe('filters', () => {
  test('a high-pass filter on the server changes what is drawn; a corner past Nyquist is refused', async () => {
    const opened = await openPage('?view=station&net=XX&sta=TONE&cha=HH2&start=2025-12-22T07:30&end=2025-12-22T07:31', { expectErrors: true });
    const { page, problems } = opened;
    const seen = await look(page);
    const before_ = seen.drawn.panels[0];
    assert.ok(before_.dataHigh > 500000, `the swell and the tone: ${before_.dataHigh}`);
    const shotBefore = await canvasShot(page);
    await page.selectOption('#filter-type', 'highpass');
    const first = await settle(page, seen.draws);
    await page.fill('#filter-low', '5');
    await page.press('#filter-low', 'Enter');
    const filtered = await settle(page, first.draws);
    const envelopes = await requestsSince(page, first.requests, 'envelope');
    const last = envelopes[envelopes.length - 1];
    assert.equal(last.params.filter, 'highpass');
    assert.equal(Number(last.params.low), 5);
    assert.equal(Number(last.params.order), 4);
    assert.equal(filtered.drawn.filter?.type, 'highpass');
    const after_ = filtered.drawn.panels[0];
    assert.ok(after_.dataHigh > 30000 && after_.dataHigh < 50000, `the 20 Hz tone of 40000 counts is left: ${after_.dataHigh}`);
    assert.match(page.url(), /filter=highpass&low=5&order=4/);
    const shotAfter = await canvasShot(page);
    let changed = 0;
    let total = 0;
    const p = after_;
    for (let y = p.top + 20; y < p.bottom - 2; y += 2)
      for (let x = filtered.drawn.scale.left + 2; x < filtered.drawn.scale.right - 2; x += 2) {
        total += 1;
        if (colourDistance(shotBefore.at(x, y), shotAfter.at(x, y)) > 60) changed += 1;
      }
    assert.ok(changed > total * 0.05, `the trace looks different: ${changed} of ${total}`);

    // The same view, reopened from its URL in a new page.
    const again = await openPage(page.url().slice(base.length + 1));
    const reopened = await look(again.page);
    assert.deepEqual(reopened.state, filtered.state);
    assert.deepEqual(reopened.window, filtered.window);
    assert.deepEqual(reopened.drawn.panels, filtered.drawn.panels);
    const shotAgain = await canvasShot(again.page);
    let differing = 0;
    for (let y = 0; y < shotAfter.height; y += 1)
      for (let x = 0; x < shotAfter.width; x += 1) if (colourDistance(shotAfter.at(x, y), shotAgain.at(x, y)) > 0) differing += 1;
    assert.equal(differing, 0, 'the same pixels');
    await closePage(again);

    // A low-pass at 60 Hz lies past the Nyquist frequency of 100 Hz data.
    await page.selectOption('#filter-type', 'lowpass');
    const low = await settle(page, filtered.draws);
    await page.fill('#filter-high', '60');
    await page.press('#filter-high', 'Enter');
    const refused = await settle(page, low.draws);
    assert.match(refused.status, /high: 60 Hz is at or above the Nyquist frequency/);
    assert.ok(refused.errors.some((e) => /Nyquist/.test(e)));
    assert.ok(problems.length > 0 && problems.every((p) => /400/.test(p)), problems.join('\n'));
    await closePage(opened);
  });
});

describe('take it away', () => {
  test('the dataselect URL, the pictures and the vesk convert line of the window', async () => {
    const opened = await openPage('?view=station&net=XX&sta=TONE&cha=HH1,HH3&start=2025-12-22T07:00&end=2025-12-22T07:01');
    const { page } = opened;
    await page.waitForFunction(() => window.veskView.takeAway?.convert);
    const links = await page.evaluate(() => window.veskView.takeAway);
    assert.equal(await page.getAttribute('#get-mseed', 'href'), links.mseed);
    const mseed = await fetch(links.mseed);
    assert.equal(mseed.status, 200);
    assert.equal(mseed.headers.get('content-type'), 'application/vnd.fdsn.mseed');
    const records = Buffer.from(await mseed.arrayBuffer());
    assert.ok(records.length > 0 && records.length % 4096 === 0, `whole records: ${records.length}`);
    const channels = new Set();
    for (let at = 0; at < records.length; at += 4096) channels.add(records.toString('latin1', at + 15, at + 18));
    assert.deepEqual([...channels].sort(), ['HH1', 'HH3']);
    if (await drawsPictures(page)) assert.match(links.png, /view=station/);
    else assert.equal(links.png, 'canvas');
    assert.match(links.convert, /^vesk convert /);
    assert.match(links.convert, /--start '?2025-12-22T07:00:00/);
    // The window is [start, end): the last instant convert keeps lies just before the end.
    assert.match(links.convert, /--end '?2025-12-22T07:00:59\.999999/);
    assert.equal(await page.textContent('#convert-line'), links.convert);
    await closePage(opened);
  });

  test("every view's PNG and SVG are the server's pictures of what it shows, the filter included", async () => {
    const views = [
      ['?view=campaign&rows=channels&start=2025-12-22T12:00&end=2025-12-23T12:00', ['view=campaign', 'rows=channels']],
      ['?view=station&net=XX&sta=TONE&cha=HH1,HH3&start=2025-12-22T07:00&end=2025-12-22T07:01&filter=highpass&low=20&order=2',
        ['view=station', 'filter=highpass', 'low=20', 'order=2']],
      ['?view=day&net=XX&sta=QUAK&cha=BH1&minutes=30&filter=bandpass&low=1&high=5', ['view=day', 'row_minutes=30', 'filter=bandpass', 'high=5']],
      ['?view=spectrogram&net=XX&sta=TONE&cha=HH1&start=2025-12-22T06:58&end=2025-12-22T07:07&range=80&filter=lowpass&high=30',
        ['view=spectrogram', 'range=80', 'window=', 'columns=', 'filter=lowpass', 'high=30']],
    ];
    for (const [query, words] of views) {
      const opened = await openPage(query);
      const { page } = opened;
      await page.waitForFunction(() => window.veskView.takeAway?.convert);
      const links = await page.evaluate(() => window.veskView.takeAway);
      if (!(await drawsPictures(page))) {
        // A server without pictures: the PNG is the view's own canvas, and there is no SVG.
        assert.equal(links.png, 'canvas', query);
        assert.equal(links.svg, null, query);
        assert.equal(await page.getAttribute('#get-svg', 'aria-disabled'), 'true', query);
        const picture = await fetch(`${base}/vesk/1/picture${query}`);
        assert.equal(picture.status, 501, query);
        await page.evaluate(() => document.getElementById('get-png').onclick());
        const href = await page.getAttribute('#get-png', 'href');
        assert.ok(href.startsWith('data:image/png;base64,'), `${query}: ${href.slice(0, 40)}`);
        assert.ok(decodePng(Buffer.from(href.split(',')[1], 'base64')).width > 0, query);
        await closePage(opened);
        continue;
      }
      assert.equal(await page.getAttribute('#get-png', 'href'), links.png, query);
      assert.equal(await page.getAttribute('#get-svg', 'href'), links.svg, query);
      for (const word of words) {
        assert.ok(links.png.includes(word), `${query}: ${links.png} says ${word}`);
        assert.ok(links.svg.includes(word), `${query}: ${links.svg} says ${word}`);
      }
      assert.match(links.svg, /format=svg/);
      for (const [link, type] of [[links.png, 'image/png'], [links.svg, 'image/svg+xml']]) {
        const picture = await fetch(link);
        assert.equal(picture.status, 200, link);
        assert.equal(picture.headers.get('content-type'), type, link);
        const bytes = Buffer.from(await picture.arrayBuffer());
        if (type === 'image/png') assert.equal(decodePng(bytes).width, 1200, link);
        else assert.match(bytes.toString('utf8', 0, 400), /<svg/, link);
      }
      await closePage(opened);
    }
  });
});
