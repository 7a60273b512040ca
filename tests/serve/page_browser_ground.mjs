// The page's ground units in Debian's chromium, driven by playwright-core,
// against vesk serve on three hours of known tones at 100 Hz with a
// stations file that gives HH1 a sensitivity in m/s, HH2 one in m/s**2 and
// HH3 one in volts (no ground unit). Checked: the station list's ground
// scale is one over each sensitivity; the units selector offers the units
// only where every channel shown has one; each panel's range is the counts
// of the envelope divided by its sensitivity, in its unit; the trace is
// drawn where the counts view draws it; the day plot's scale is in the
// unit too; the take-away pictures are drawn in the units shown, the bytes
// vesk plot --units draws. The browser is the system's chromium on PATH.
//
// Usage: node page_browser_ground.mjs --vesk VESK --tone TONE_WRITER --client FOLDER
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { decodePng } from './page_browser_png.mjs';
import {
  closePage, endSession, getJson as getJsonAt, launchChromium, readOptions, run, startServer, watchedPage,
} from './page_browser_session.mjs';

const options = readOptions('page_browser_ground.mjs --vesk VESK --tone TONE_WRITER --client FOLDER', ['vesk', 'tone', 'client']);

const T0 = 1766361600;  // 2025-12-22T00:00:00Z
// Sensitivities per channel: counts for one ground unit, and the unit the page names.
const SENSITIVITY = {
  HH1: { value: 629145000, units: 'M/S', unit: 'm/s' },
  HH2: { value: 419430, units: 'M/S**2', unit: 'm/s\u00B2' },
  HH3: { value: 400000, units: 'V', unit: null },
};
const WINDOW = 'start=2025-12-22T07:00:10&end=2025-12-22T07:01:10';

let work = '';
let server = null;
let base = '';
let browser = null;
let stations = '';

async function openPage(query) {
  const { page, context, problems } = await watchedPage(browser, { viewport: { width: 1280, height: 860 }, deviceScaleFactor: 1 });
  await page.goto(`${base}/${query}`);
  await page.waitForFunction(() => window.veskView?.ready && window.veskView.draws > 0, null, { timeout: 30000 });
  const drawn = await page.evaluate(() => window.veskView.drawn);
  return { page, context, problems, drawn };
}

const getJson = (target) => getJsonAt(base, target);

// The numbers of a range text "LOW .. HIGH UNIT".
function rangeOf(text) {
  const m = /^(?:\d+ samples, )?(\S+) \.\. (\S+) (.+)$/.exec(text);
  assert.ok(m, `not a range: ${text}`);
  return { low: Number(m[1]), high: Number(m[2]), unit: m[3] };
}

const close = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) <= Math.abs(expected) * 1e-3, `${what}: ${actual}, expected ${expected}`);

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'vesk-ground-'));
  const folder = path.join(work, 'campaign');
  mkdirSync(path.join(folder, 'TONE'), { recursive: true });
  run(options.tone, [path.join(folder, 'TONE', 'tone.001'), String(T0 + 6 * 3600), '180', String(T0 + 7 * 3600), '5']);
  const lines = ['#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime'];
  for (const [channel, s] of Object.entries(SENSITIVITY)) lines.push(`XX|TONE||${channel}|46.5|8.25|1200|0|0|0|sensor|${s.value}|1|${s.units}|100||`);
  stations = path.join(work, 'stations.txt');
  writeFileSync(stations, `${lines.join('\n')}\n`);
  server = await startServer(options.vesk, ['--station-from', 'folder', '--stations', stations, folder]);
  base = server.base;
  browser = await launchChromium(options.client);
});

after(() => endSession(browser, [server], work));

describe('ground units', () => {
  test('the station list gives one over each sensitivity, and only for ground units', async () => {
    const [station] = (await getJson('/vesk/1/stations')).stations;
    for (const stream of station.streams) {
      const s = SENSITIVITY[stream.channel];
      if (!s.unit) {
        assert.equal(stream.ground, undefined, stream.channel);
        continue;
      }
      assert.equal(stream.ground.unit, s.unit, stream.channel);
      assert.equal(stream.ground.sensitivity, s.value, stream.channel);
      close(stream.ground.per_count, 1 / s.value, stream.channel);
    }
  });

  // Per case: the channels shown, whether ground units are offered, and
  // the option's text.
  const cases = [
    ['HH1', true, 'm/s'],
    ['HH1,HH2', true, 'm/s, m/s\u00B2'],
    ['HH1,HH2,HH3', false, 'ground units'],
    ['HH3', false, 'ground units'],
  ];
  for (const [channels, offered, label] of cases)
    test(`channels ${channels}: ground units ${offered ? 'offered' : 'not offered'}`, async () => {
      const opened = await openPage(`?view=station&net=XX&sta=TONE&cha=${channels}&${WINDOW}&units=ground`);
      const { page, drawn } = opened;
      const option = await page.evaluate(() => {
        const o = document.querySelector('#units option[value="ground"]');
        return { disabled: o.disabled, text: o.textContent };
      });
      assert.equal(option.disabled, !offered);
      assert.equal(option.text, label);
      const notes = await page.evaluate(() => document.getElementById('notes').textContent);
      const envelope = await getJson(`/vesk/1/envelope?net=XX&sta=TONE&cha=${channels}&${WINDOW}&columns=${drawn.columns}`);
      for (const panel of drawn.panels) {
        const channel = envelope.channels.find((c) => c.channel === panel.channel);
        const counts = [Math.min(...channel.min.filter((v) => v !== null)), Math.max(...channel.max.filter((v) => v !== null))];
        const range = rangeOf(panel.rangeText);
        const s = SENSITIVITY[panel.channel];
        const divisor = offered ? s.value : 1;
        assert.equal(range.unit, offered ? s.unit : 'counts', panel.channel);
        close(range.low, counts[0] / divisor, `${panel.channel} low`);
        close(range.high, counts[1] / divisor, `${panel.channel} high`);
      }
      if (offered) assert.ok(!notes.includes('amplitudes in counts'), notes);
      else assert.match(notes, /amplitudes in counts: no sensitivity known for HH3/);
      await closePage(opened);
    });

  test('the trace lies where the counts view draws it', async () => {
    const shots = [];
    for (const units of ['counts', 'ground']) {
      const opened = await openPage(`?view=station&net=XX&sta=TONE&cha=HH1,HH2&${WINDOW}&units=${units}`);
      const shot = decodePng(await opened.page.locator('#plot canvas').first().screenshot());
      shots.push({ shot, drawn: opened.drawn });
      await closePage(opened);
    }
    const [counts, ground] = shots;
    const { scale } = counts.drawn;
    let compared = 0;
    for (const panel of counts.drawn.panels)
      for (let x = Math.ceil(scale.left) + 40; x < scale.right - 40; x += 37) {
        for (let y = Math.ceil(panel.top) + 2; y < panel.bottom - 2; y += 1) {
          assert.deepEqual(ground.shot.at(x, y), counts.shot.at(x, y), `${panel.channel} at ${x},${y}`);
          compared += 1;
        }
      }
    assert.ok(compared > 1000, `${compared} pixels compared`);
  });

  // Per case: the view, the units asked and those its pictures are drawn
  // in (counts where the view falls back to them), and vesk plot's
  // options for the same picture.
  const pictureCases = [
    [`?view=station&net=XX&sta=TONE&cha=HH2&${WINDOW}&units=ground`, 'ground', ['--channel', '2']],
    [`?view=station&net=XX&sta=TONE&cha=HH1&${WINDOW}&units=ground`, 'ground', ['--channel', '1']],
    [`?view=station&net=XX&sta=TONE&cha=HH2&${WINDOW}&units=reals`, 'reals', ['--channel', '2']],
    [`?view=station&net=XX&sta=TONE&cha=HH3&${WINDOW}&units=ground`, 'counts', ['--channel', '3']],
    ['?view=day&net=XX&sta=TONE&cha=HH2&day=2025-12-22&minutes=30&units=ground', 'ground', ['--day', '--channel', '2']],
  ];
  for (const [query, units, plotOptions] of pictureCases)
    test(`the take-away PNG of ${query} is vesk plot's in ${units}`, async () => {
      const opened = await openPage(query);
      const { page } = opened;
      await page.waitForFunction(() => window.veskView.takeAway?.png);
      const links = await page.evaluate(() => window.veskView.takeAway);
      const asked = new URL(links.png).searchParams;
      assert.equal(asked.get('units') ?? 'counts', units, links.png);
      const answer = await fetch(links.png);
      assert.equal(answer.status, 200, links.png);
      const served = Buffer.from(await answer.arrayBuffer());
      const out = path.join(work, `plot-${units}-${plotOptions.join('')}.png`);
      const window_ = ['--start', asked.get('start'), '--end', asked.get('end')];
      if (asked.get('row_minutes')) window_.push('--row-minutes', asked.get('row_minutes'));
      run(options.vesk, ['plot', '--force', '--stations', stations, '--units', units, ...plotOptions, ...window_, '-o', out,
        path.join(work, 'campaign', 'TONE', 'tone.001')]);
      assert.ok(served.equals(readFileSync(out)), `${links.png}: other bytes than vesk plot ${plotOptions.join(' ')} --units ${units}`);
      await closePage(opened);
    });

  test('a picture in ground units of a channel without a ground sensitivity is refused, naming it', async () => {
    const answer = await fetch(`${base}/vesk/1/picture?view=station&net=XX&sta=TONE&cha=HH2,HH3&${WINDOW}&units=ground`);
    assert.equal(answer.status, 400);
    assert.match(await answer.text(), /units: no sensitivity in ground units for XX\.TONE\.\.HH3/);
  });

  test('the day plot states its scale in the ground unit', async () => {
    const opened = await openPage('?view=day&net=XX&sta=TONE&cha=HH2&day=2025-12-22&units=ground');
    const { page, drawn } = opened;
    assert.equal(drawn.kind, 'day');
    const m = /^(\S+) m\/s\u00B2$/.exec(drawn.scaleText);
    assert.ok(m, drawn.scaleText);
    close(Number(m[1]), drawn.scale / SENSITIVITY.HH2.value, 'the scale');
    const subtitle = await page.evaluate(() => document.getElementById('subtitle').textContent);
    assert.ok(subtitle.includes(drawn.scaleText), subtitle);
    await closePage(opened);
  });
});
