// Restricted stations on the page, in Debian's chromium driven by
// playwright-core: a campaign of ALP (open) and BRE (restricted, one user
// who logs in with HTTP Digest) served twice, with the restriction and
// without. Checked: without a login the campaign view marks BRE with its
// padlock (rows, table, legend) and draws its availability as ALP's, and
// asks nothing that needs a login; BRE's station, day and spectrogram views
// ask once, show the login message with its button instead of samples, and
// the button asks once more; ALP's views draw as ever. With the login (the
// browser context answers the challenge), and only with the right password,
// BRE's views draw what the unrestricted server's page draws.
//
// Usage: node page_browser_restricted.mjs --vesk VESK --client FOLDER [--screenshots FOLDER]
// (or VESK_PAGE_SCREENSHOTS=FOLDER): the campaign view with its marks and
// the login message, as PNG files there.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { decodePng } from './page_browser_png.mjs';
import {
  closePage, endSession, keepScreenshot, launchChromium, readOptions, run, startServer, watchedPage,
} from './page_browser_session.mjs';

const options = readOptions('page_browser_restricted.mjs --vesk VESK --client FOLDER [--screenshots FOLDER]', ['vesk', 'client']);
const screenshots = options.screenshots ?? process.env.VESK_PAGE_SCREENSHOTS ?? '';

const START = 1766361600;  // 2025-12-22T00:00:00Z
const REALM = 'vesk';
const USER = { username: 'ann', password: 'first-secret' };
const MESSAGE = 'XX.BRE is restricted: log in to see its samples';

let work = '';
let browser = null;
const servers = {};  // locked: BRE restricted; open: the same campaign without restrictions

// A user who cancels the browser's login dialog: every digest challenge
// is answered "cancel", and the request's 401 reaches the page. (A headless
// browser left to itself waits for an answer that never comes.)
async function cancelLogins(page) {
  const session = await page.context().newCDPSession(page);
  session.on('Fetch.requestPaused', (e) => session.send('Fetch.continueRequest', { requestId: e.requestId }).catch(() => {}));
  session.on('Fetch.authRequired', (e) =>
    session
      .send('Fetch.continueWithAuth', { requestId: e.requestId, authChallengeResponse: { response: 'CancelAuth' } })
      .catch(() => {}),
  );
  await session.send('Fetch.enable', { handleAuthRequests: true, patterns: [{ urlPattern: '*' }] });
}

// Opens `query` on `server` in a fresh browser context and waits for the
// first complete drawing. With `credentials` the context answers digest
// challenges with them; without, it cancels each.
async function openPage(server, query, credentials = null) {
  const refused = [];
  const { page, context, problems } = await watchedPage(browser, {
    viewport: { width: 1280, height: 860 }, deviceScaleFactor: 1, ...(credentials ? { httpCredentials: credentials } : {}),
  }, refused);
  if (!credentials) await cancelLogins(page);
  await page.goto(`${server.base}/${query}`);
  await page.waitForFunction(() => window.veskView?.ready && window.veskView.draws > 0, null, { timeout: 30000 });
  return { page, context, problems, refused, drawn: await page.evaluate(() => window.veskView.drawn) };
}

const shoot = (page, name) => keepScreenshot(page, screenshots, name);

// What the page asked for, by kind: [{ kind, status }].
const requestsOf = (page) => page.evaluate(() => window.veskView.requests.map((r) => ({ kind: r.kind, status: r.status })));

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'vesk-restricted-'));
  const env = { ...process.env, XDG_CACHE_HOME: path.join(work, 'cache') };
  const folder = path.join(work, 'campaign');
  mkdirSync(folder);
  run(options.vesk, ['synth', '--minutes', '20', '--start', String(START), '--seed', '41', path.join(folder, 'alp.001')], env);
  run(options.vesk, ['synth', '--minutes', '20', '--start', String(START), '--seed', '42', path.join(folder, 'bre.001')], env);
  // The users file as htdigest writes it: user:realm:MD5(user:realm:password).
  const ha1 = createHash('md5').update(`${USER.username}:${REALM}:${USER.password}`).digest('hex');
  const users = path.join(work, 'users.txt');
  writeFileSync(users, `${USER.username}:${REALM}:${ha1}\n`);
  servers.locked = await startServer(options.vesk, ['--restricted', 'XX.BRE', '--users', users, folder], env);
  servers.open = await startServer(options.vesk, [folder], env);
  browser = await launchChromium(options.client);
});

after(() => endSession(browser, Object.values(servers), work));

describe('the campaign without a login', () => {
  test('marks BRE and only BRE, draws both availabilities, asks for no login', async () => {
    const opened = await openPage(servers.locked, '?view=campaign&rows=channels');
    const { page, drawn, refused } = opened;
    assert.equal(drawn.kind, 'campaign');
    const rows = drawn.rows.map((r) => [r.station, r.channel, r.restricted]);
    assert.deepEqual(rows, [
      ['ALP', null, false], ['ALP', 'HH1', false], ['ALP', 'HH2', false], ['ALP', 'HH3', false],
      ['BRE', null, true], ['BRE', 'HH1', true], ['BRE', 'HH2', true], ['BRE', 'HH3', true],
    ]);
    const marks = await page.evaluate(() => ({
      legend: [...document.querySelectorAll('#legend .item.restricted')].map((e) => e.textContent),
      table: [...document.querySelectorAll('#details tbody tr')].map((r) => [r.cells[0].textContent, r.querySelectorAll('.lock').length, r.title]),
      convert: document.getElementById('convert-line').textContent,
      note: document.getElementById('login-note').hidden,
    }));
    assert.deepEqual(marks.legend, ['restricted: login needed for its samples']);
    assert.deepEqual(marks.table, [
      ['XX.ALP', 0, 'open ALP'],
      ['XX.BRE', 1, 'open BRE (restricted: login needed for its samples)'],
    ]);
    assert.ok(marks.note, 'the campaign view shows no login note');
    await page.waitForFunction(() => !document.getElementById('convert-line').textContent.startsWith('asking'));
    const lines = (await page.evaluate(() => document.getElementById('convert-line').textContent)).split('\n');
    assert.match(lines.find((l) => l.includes('alp.001')) ?? '', /^vesk convert /);
    assert.ok(lines.includes('# XX.BRE is restricted: open it and log in to see its vesk convert line'), lines.join('\n'));
    // The padlock left of BRE's name, none left of ALP's; both stations' bars in the data colour.
    const shot = decodePng(await page.locator('#plot canvas').first().screenshot());
    const lockPixels = (row) => {
      let dark = 0;
      for (let x = 12; x < 24; x++)
        for (let y = row.top + 4; y < row.top + 20; y++) {
          const [r, g, b] = shot.at(x, y);
          if (r > 100 && r < 170 && g > 60 && g < 120 && b < 40) dark += 1;
        }
      return dark;
    };
    const bar = (row) => {
      const x = Math.round((drawn.scale.left + drawn.scale.right) / 2);
      return shot.at(x, Math.round((row.barTop + row.barBottom) / 2)).slice(0, 3);
    };
    const [alp, bre] = [drawn.rows[0], drawn.rows[4]];
    assert.equal(lockPixels(alp), 0, 'a padlock beside ALP');
    assert.ok(lockPixels(bre) > 30, `no padlock beside BRE (${lockPixels(bre)} pixels)`);
    assert.deepEqual(bar(alp), [0x30, 0x6b, 0xb0]);
    assert.deepEqual(bar(bre), [0x30, 0x6b, 0xb0]);
    assert.deepEqual(refused, [], 'the campaign view asked for something that needs a login');
    await shoot(page, 'restricted-campaign.png');
    await closePage(opened);
  });
});

describe('a restricted station without a login', () => {
  // Per view: the query, and the kind of request that would read its samples.
  const cases = [
    ['station', '?view=station&net=XX&sta=BRE', 'envelope'],
    ['day', '?view=day&net=XX&sta=BRE&cha=HH2&day=2025-12-22', 'envelope'],
    ['spectrogram', '?view=spectrogram&net=XX&sta=BRE&cha=HH1', 'spectrogram'],
    ['quality', '?view=quality&net=XX&sta=BRE&cha=HH1', 'ppsd'],
  ];
  for (const [view, query, samplesKind] of cases)
    test(`BRE's ${view} view asks once, then shows the login message and asks again only when told`, async () => {
      const opened = await openPage(servers.locked, query);
      const { page, drawn, refused } = opened;
      assert.equal(drawn.kind, 'login');
      assert.equal(drawn.message, MESSAGE);
      assert.equal(drawn.status, 401);
      const shown = await page.evaluate(() => ({
        message: document.querySelector('#plot .login-needed .head')?.textContent.trim(),
        button: document.getElementById('login-retry')?.textContent,
        canvases: document.querySelectorAll('#plot canvas').length,
        note: document.getElementById('login-note').textContent.trim(),
        convert: document.getElementById('convert-line').textContent,
        png: document.getElementById('get-png').getAttribute('href'),
        realm: window.veskView.login.realm,
      }));
      assert.deepEqual(shown, {
        message: MESSAGE,
        button: 'Log in and try again',
        canvases: 0,
        note: 'XX.BRE is restricted: your browser asks for a login of realm "vesk" before its samples, pictures and vesk convert line are shown',
        convert: '# XX.BRE is restricted: log in to see its vesk convert line',
        png: null,
        realm: REALM,
      });
      // One request asked for the login; none read samples.
      const asked = await requestsOf(page);
      assert.deepEqual(asked.filter((r) => r.status === 401).map((r) => r.kind), ['login']);
      assert.equal(asked.filter((r) => r.kind === samplesKind).length, 0, `${view}: samples were asked for`);
      assert.deepEqual(refused, ['/vesk/1/convert']);
      if (view === 'station') await shoot(page, 'restricted-login.png');
      // The button asks once more and shows the message again.
      await page.click('#login-retry');
      await page.waitForFunction(() => window.veskView.ready && window.veskView.draws === 2, null, { timeout: 30000 });
      assert.equal((await page.evaluate(() => window.veskView.drawn.kind)), 'login');
      assert.equal((await requestsOf(page)).filter((r) => r.status === 401).length, 2);
      await closePage(opened);
    });

  test('ALP\'s station view draws its traces as ever', async () => {
    const opened = await openPage(servers.locked, '?view=station&net=XX&sta=ALP');
    const { page, drawn, refused } = opened;
    assert.equal(drawn.kind, 'station');
    assert.deepEqual(drawn.panels.map((p) => p.channel), ['HH1', 'HH2', 'HH3']);
    for (const panel of drawn.panels) assert.ok(panel.dataHigh > panel.dataLow, `${panel.channel}: ${panel.rangeText}`);
    assert.ok(await page.evaluate(() => document.getElementById('login-note').hidden));
    assert.deepEqual(refused, []);
    await closePage(opened);
  });
});

describe('a restricted station with a login', () => {
  // Per view: the query, and what of the drawing must match the open server's.
  const cases = [
    ['station', '?view=station&net=XX&sta=BRE&start=2025-12-22T00:02:00&end=2025-12-22T00:12:00',
      (d) => d.panels.map((p) => [p.channel, p.dataLow, p.dataHigh, p.samples])],
    ['day', '?view=day&net=XX&sta=BRE&cha=HH2&day=2025-12-22', (d) => [d.kind, d.scaleText]],
    ['spectrogram', '?view=spectrogram&net=XX&sta=BRE&cha=HH1', (d) => [d.kind, d.spectrogram?.window, d.spectrogram?.columns]],
  ];
  for (const [view, query, compared] of cases)
    test(`BRE's ${view} view draws what the unrestricted server's draws`, async () => {
      const opened = await openPage(servers.locked, query, USER);
      const reference = await openPage(servers.open, query);
      assert.equal(opened.drawn.kind, view);
      assert.deepEqual(compared(opened.drawn), compared(reference.drawn));
      const shown = await opened.page.evaluate(() => ({
        answered: window.veskView.login.answered,
        note: document.getElementById('login-note').textContent.trim(),
        mseed: document.getElementById('get-mseed').getAttribute('href'),
      }));
      assert.equal(shown.answered, true);
      assert.equal(shown.note, 'XX.BRE is restricted: shown to your login');
      assert.match(new URL(shown.mseed).pathname, /^\/fdsnws\/dataselect\/1\/queryauth$/);
      await opened.page.waitForFunction(() => /^vesk convert /.test(document.getElementById('convert-line').textContent), null,
        { timeout: 30000 });
      await closePage(reference);
      await closePage(opened);
    });

  test('a wrong password gets the login message, not the traces', async () => {
    const opened = await openPage(servers.locked, '?view=station&net=XX&sta=BRE', { ...USER, password: 'not-her-secret' });
    assert.equal(opened.drawn.kind, 'login');
    assert.equal(opened.drawn.message, MESSAGE);
    assert.ok(servers.locked.output().includes('login refused for user "ann"'), 'the server logged no refused login');
    assert.ok(!servers.locked.output().includes('not-her-secret'), 'the server logged the password');
    await closePage(opened);
  });
});
