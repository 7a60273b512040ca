// The page's quality view in Debian's chromium, driven by playwright-core,
// against vesk serve on the generated campaign of page_quality_fixture
// (two stations, three days: clipped samples, half a day, a value held two
// hours, a day without data; station metadata giving QA a response, so
// that its densities are accelerations). Checked: the view opens from the campaign
// view's Quality button; each day is drawn in the colour the server's
// answer gives its availability, clipped days with the bar, dead days
// crossed, read back from the canvas's pixels; the pointer over a day shows
// that channel-day's metrics as /vesk/1/quality gives them; a click opens
// the channel's PPSD, whose cells are drawn at their period and dB in the
// colour of their share of the windows, with its mode, and Peterson's
// models where the densities are accelerations; the take-away links are the
// server's pictures. The browser is the system's chromium on PATH.
//
// Usage: node page_browser_quality.mjs --vesk VESK --fixture FIXTURE_WRITER --client FOLDER
// (VESK_PAGE_SCREENSHOTS=FOLDER: the README's screenshot, page-quality.png, goes there)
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

const options = readOptions('page_browser_quality.mjs --vesk VESK --fixture FIXTURE_WRITER --client FOLDER', ['vesk', 'fixture', 'client']);
const screenshots = process.env.VESK_PAGE_SCREENSHOTS ?? '';

let work = '';
let server = null;
let base = '';
let browser = null;

async function openPage(query) {
  const { page, context, problems } = await watchedPage(browser, { viewport: { width: 1280, height: 1000 }, deviceScaleFactor: 1 });
  await page.goto(`${base}/${query}`);
  await ready(page, 0);
  return { page, context, problems };
}

// Waits for a drawing after `draws` drawings; answers what it drew.
async function ready(page, draws) {
  await page.waitForFunction((n) => window.veskView?.ready && window.veskView.draws > n, draws, { timeout: 60000 });
  return page.evaluate(() => window.veskView.drawn);
}

const getJson = (target) => getJsonAt(base, target);

// viridis at nine even stops, as the page and vesk qc's pictures colour a share.
const VIRIDIS = ['#440154', '#472d7b', '#3b528b', '#2c728e', '#21918c', '#28ae80', '#5ec962', '#addc30', '#fde725'].map(hexColour);
function viridis(fraction) {
  const f = Math.min(1, Math.max(0, fraction)) * (VIRIDIS.length - 1);
  const i = Math.min(VIRIDIS.length - 2, Math.floor(f));
  return VIRIDIS[i].map((c, k) => Math.round(c + (VIRIDIS[i + 1][k] - c) * (f - i)));
}

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'vesk-quality-'));
  const folder = path.join(work, 'campaign');
  mkdirSync(folder, { recursive: true });
  const stations = path.join(work, 'stations.xml');
  run(options.fixture, [folder, stations]);
  server = await startServer(options.vesk, ['--stations', stations, folder], { ...process.env, XDG_CACHE_HOME: path.join(work, 'cache') });
  base = server.base;
  browser = await launchChromium(options.client);
});

after(() => endSession(browser, [server], work));

describe('the quality view', () => {
  test('opens from the campaign view and draws each day as the server rates it', async () => {
    const opened = await openPage('?view=campaign');
    const { page } = opened;
    const draws = await page.evaluate(() => window.veskView.draws);
    await page.click('#views button[data-view="quality"]');
    const drawn = await ready(page, draws);
    assert.equal(drawn.kind, 'quality');
    assert.match(await page.evaluate(() => location.search), /view=quality/);
    const quality = await getJson(`/vesk/1/quality?start=${drawn.window.start}&end=${drawn.window.end}`);
    assert.deepEqual(drawn.days, ['2025-12-22', '2025-12-23', '2025-12-24']);
    assert.deepEqual(drawn.rows.map((r) => `${r.station}.${r.channel}`), quality.stations.map((s) => `${s.station}.${s.channels[0].target.split('.')[3]}`));
    // What the fixture put on each day: [row, day, colour step or 'none', clipped, dead].
    const full = quality.colors.days[0].color;
    const half = quality.colors.days[2].color;
    const most = quality.colors.days[1].color;
    const cases = [
      [0, 0, full, false, false],
      [0, 1, full, true, false],
      [0, 2, half, false, false],
      [1, 0, full, false, true],
      [1, 1, quality.colors.none, false, false],
      [1, 2, most, false, false],
    ];
    const shot = decodePng(await page.locator('#plot canvas').first().screenshot());
    for (const [row, day, colour, clipped, dead] of cases) {
      const cell = drawn.cells.find((c) => c.row === row && c.day === day);
      const what = `${drawn.rows[row].station} ${drawn.days[day]}`;
      assert.equal(cell.colour, colour, `${what}: colour`);
      assert.equal(cell.clipped, clipped, `${what}: clipped`);
      assert.equal(cell.dead, dead, `${what}: dead`);
      const top = drawn.rows[row].top;
      // Off the cross's lines: a quarter of the way in, at mid-height.
      const x = cell.x - drawn.cell / 4;
      const y = cell.y;
      assert.ok(colourDistance(shot.at(x, y), hexColour(colour)) <= 2, `${what}: drawn ${shot.at(x, y)}, expected ${colour}`);
      const bar = shot.at(cell.x, top + 3);
      assert.equal(colourDistance(bar, hexColour(quality.colors.clipped)) <= 2, clipped, `${what}: the clipped bar ${bar}`);
      // The cross passes through the cell's middle.
      const middle = shot.at(cell.x, cell.y);
      assert.equal(colourDistance(middle, [0, 0, 0]) <= 80, dead, `${what}: the middle ${middle}`);
    }
    await closePage(opened);
  });

  // Per case: the row and day pointed at, and the metrics the tip writes
  // as given (the rest are compared with the answer's values).
  const hovers = [
    [0, 1, { clipped_samples: '12', percent_availability: '100.000' }],
    [0, 2, { percent_availability: '50.000', num_gaps: '1', max_gap: '43200' }],
    [1, 0, { max_constant_run: '7200' }],
    [1, 1, { percent_availability: '0.000', sample_min: '–', num_spikes: '–' }],
  ];
  for (const [row, day, written] of hovers)
    test(`the pointer over row ${row}, day ${day} shows its metrics`, async () => {
      const opened = await openPage('?view=quality');
      const { page } = opened;
      const drawn = await page.evaluate(() => window.veskView.drawn);
      const quality = await getJson(`/vesk/1/quality?start=${drawn.window.start}&end=${drawn.window.end}`);
      const box = await page.locator('#plot canvas').first().boundingBox();
      const cell = drawn.cells.find((c) => c.row === row && c.day === day);
      await page.mouse.move(box.x + cell.x, box.y + cell.y);
      await page.waitForFunction(() => window.veskView.drawn?.hover, null, { timeout: 10000 });
      const hover = await page.evaluate(() => window.veskView.drawn.hover);
      const expected = quality.stations[row].channels[0].days[day];
      assert.equal(hover.target, quality.stations[row].channels[0].target);
      assert.equal(hover.date, expected.date);
      for (const [name, value] of Object.entries(hover.metrics)) assert.equal(value, expected[name], name);
      const tip = await page.evaluate(() => {
        const box = document.querySelector('.quality-tip');
        return {
          hidden: box.hidden,
          head: box.querySelector('.head').textContent,
          values: Object.fromEntries([...box.querySelectorAll('td[data-metric]')].map((td) => [td.dataset.metric, td.textContent])),
        };
      });
      assert.equal(tip.hidden, false);
      assert.equal(tip.head, `${hover.target} ${hover.date}`);
      for (const [name, text] of Object.entries(written)) assert.equal(tip.values[name], text, name);
      await closePage(opened);
    });

  test('a click opens the channel\'s PPSD, drawn where and as its answer says', async () => {
    const opened = await openPage('?view=quality');
    const { page } = opened;
    let drawn = await page.evaluate(() => window.veskView.drawn);
    assert.equal(drawn.ppsd, null);
    const box = await page.locator('#plot canvas').first().boundingBox();
    const cell = drawn.cells.find((c) => c.row === 0 && c.day === 0);
    const draws = await page.evaluate(() => window.veskView.draws);
    await page.mouse.click(box.x + cell.x, box.y + cell.y);
    drawn = await ready(page, draws);
    const search = new URLSearchParams(await page.evaluate(() => location.search));
    assert.equal(search.get('sta'), 'QA');
    assert.equal(search.get('cha'), 'BH1');
    const ppsd = await getJson(`/vesk/1/ppsd?sta=QA&cha=BH1&start=${drawn.window.start}&end=${drawn.window.end}`);
    assert.equal(drawn.ppsd.target, ppsd.target);
    assert.equal(drawn.ppsd.windows, ppsd.windows);
    assert.ok(ppsd.windows > 100, `${ppsd.windows} windows`);
    // The canvas's own pixels (not a screenshot, which places the canvas
    // at the page's fractional offset and blends its rows).
    const dataUrl = await page.evaluate(() => document.querySelector('#plot canvas.ppsd').toDataURL('image/png'));
    const shot = decodePng(Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64'));
    const { left, right, top, bottom, xLow, xHigh, yLow, yHigh } = drawn.ppsd;
    const xOf = (period) => left + ((Math.log10(period) - xLow) / (xHigh - xLow)) * (right - left);
    const yOf = (db) => bottom - ((db - yLow) / (yHigh - yLow)) * (bottom - top);
    // Cells away from the mode and median: each in the colour of its share,
    // empty ones white.
    let compared = 0;
    let empty = 0;
    for (let p = 4; p < ppsd.period_s.length - 4; p += 7) {
      const x = Math.floor(xOf(ppsd.period_s[p]));
      ppsd.hits[p].forEach((hits, b) => {
        const centre = ppsd.hits_from_db + b + 0.5;
        // A bin is 2.5 pixels high or more and 10 wide: its centre is its
        // own, and the curves (at most 2.5 pixels wide) pass 1.5 dB away or more.
        const curves = [ppsd.mode_db[p], ppsd.median_db[p], ppsd.nlnm_db[p], ppsd.nhnm_db[p]];
        if (curves.some((db) => db !== null && Math.abs(centre - db) < 1.5)) return;
        // The pixel holding the point (the PNG reader rounds; a pixel's own centre is at +0.5).
        const pixel = shot.at(x, Math.floor(yOf(centre)));
        const wanted = hits === 0 ? [255, 255, 255] : viridis((100 * hits) / ppsd.windows / 30);
        assert.ok(colourDistance(pixel, wanted) <= 3, `period ${ppsd.period_s[p]} s, ${centre} dB: ${pixel}, expected ${wanted}`);
        if (hits === 0) empty += 1;
        else compared += 1;
      });
    }
    assert.ok(compared >= 3 && empty >= 10, `${compared} cells and ${empty} empty cells compared`);
    // The mode's curve is drawn black through its bins (the darkest pixel
    // within a pixel of its centre: the line is 1.2 pixels wide, blended
    // with the bin's colour at its edges).
    for (const p of [Math.floor(ppsd.period_s.length / 4), Math.floor(ppsd.period_s.length / 2)]) {
      const x = Math.round(xOf(ppsd.period_s[p]));
      const y = yOf(ppsd.mode_db[p]);
      const darkest = Math.min(...[-1, 0, 1].map((dy) => colourDistance(shot.at(x, Math.floor(y) + dy), [0, 0, 0])));
      // Without the curve the pixel would be the mode bin's own colour.
      const under = colourDistance(viridis((100 * Math.max(...ppsd.hits[p])) / ppsd.windows / 30), [0, 0, 0]);
      assert.ok(darkest <= 120 && darkest <= under - 60, `the mode at ${ppsd.period_s[p]} s: nothing near black (${darkest}, the bin ${under})`);
    }

    // Peterson's models, grey, where the cells leave the plot white: QA's
    // densities are accelerations.
    assert.equal(ppsd.acceleration, true);
    assert.equal(drawn.ppsd.acceleration, true);
    let models = 0;
    for (const [name, key] of [['NLNM', 'nlnm_db'], ['NHNM', 'nhnm_db']])
      for (let p = 2; p < ppsd.period_s.length - 2; p += 9) {
        const db = ppsd[key][p];
        if (db === null || db < yLow + 2 || db > yHigh - 2) continue;
        const bin = Math.floor(db - ppsd.hits_from_db);
        if (ppsd.hits[p][bin - 1] || ppsd.hits[p][bin] || ppsd.hits[p][bin + 1]) continue;
        if (Math.abs(db - ppsd.median_db[p]) < 3 || Math.abs(db - ppsd.mode_db[p]) < 3) continue;
        const x = Math.round(xOf(ppsd.period_s[p]));
        const y = yOf(db);
        const nearest = Math.min(...[-1, 0, 1].map((dy) => colourDistance(shot.at(x, Math.round(y) + dy), [0x73, 0x73, 0x73])));
        assert.ok(nearest <= 40, `${name} at ${ppsd.period_s[p]} s, ${db.toFixed(1)} dB: no grey within a pixel (${nearest})`);
        models += 1;
      }
    assert.ok(models >= 6, `${models} points of the models looked at`);

    // Take it away: the server's PPSD picture of the same days.
    const links = await page.evaluate(() => window.veskView.takeAway);
    for (const [format, type, begins] of [['png', 'image/png', '\u0089PNG'], ['svg', 'image/svg+xml', '<']]) {
      const url = new URL(links[format]);
      assert.equal(url.pathname, '/vesk/1/ppsd');
      assert.equal(url.searchParams.get('format'), format);
      assert.equal(url.searchParams.get('sta'), 'QA');
      const answer = await fetch(url);
      assert.equal(answer.status, 200, format);
      assert.equal(answer.headers.get('content-type'), type);
      assert.equal(Buffer.from(await answer.arrayBuffer()).toString('latin1', 0, begins.length), begins, format);
    }
    if (screenshots) {
      // The README's picture: the PPSD open, the pointer on QA's clipped day.
      const clipped = drawn.cells.find((c) => c.row === 0 && c.day === 1);
      await page.mouse.move(box.x + clipped.x, box.y + clipped.y);
      await page.waitForFunction(() => window.veskView.drawn?.hover, null, { timeout: 10000 });
      await keepScreenshot(page, screenshots, 'page-quality.png');
    }
    await closePage(opened);
  });
});
