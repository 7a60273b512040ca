// What the browser tests of the page share: their options, the programs
// they run for fixtures, a vesk serve of their own on a free port of
// 127.0.0.1 (stopped by its own child handle), the system's chromium
// launched through playwright-core, and pages that note what went wrong.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// The --name value pairs of the command line; `needed` names those that
// must be there, `usage` is the line that says how to call the script.
export function readOptions(usage, needed) {
  const options = {};
  for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
  for (const name of needed) if (!options[name]) throw new Error(`usage: ${usage}; no --${name}`);
  return options;
}

// Runs a fixture writer to its end; a failure throws with what it said.
export function run(program, args, env) {
  const result = spawnSync(program, args, { encoding: 'utf8', env });
  if (result.status !== 0) throw new Error(`${path.basename(program)} ${args.join(' ')}: exit ${result.status}: ${result.stderr}`);
}

const started = new Set();

// Starts `vesk serve --listen 127.0.0.1:0 ARGS` and waits for the line that
// says where it serves. Answers the child, its port and base URL, and
// output(): all it has written so far, both streams.
export async function startServer(vesk, args, env) {
  const child = spawn(vesk, ['serve', '--listen', '127.0.0.1:0', ...args], { stdio: ['ignore', 'pipe', 'pipe'], env });
  started.add(child);
  let said = '';
  let output = '';
  child.stderr.on('data', (d) => (output += d));
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`vesk serve said nothing of where it serves:\n${output}`)), 30000);
    child.stdout.on('data', (d) => {
      said += d;
      output += d;
      const m = /serving http:\/\/127\.0\.0\.1:(\d+)\//.exec(said);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`vesk serve exited ${code}:\n${output}`));
    });
  });
  child.removeAllListeners('exit');
  return { child, port, base: `http://127.0.0.1:${port}`, output: () => output };
}

// Stops a server this test started, by its own child handle.
export function stopServer(server) {
  if (server && server.child.exitCode === null) server.child.kill('SIGTERM');
}
process.on('exit', () => {
  for (const child of started) if (child.exitCode === null) child.kill('SIGTERM');
});

// The first chromium on PATH.
function findChromium() {
  for (const folder of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(folder, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not there: the next folder
    }
  }
  throw new Error('no chromium on PATH (scripts/bootstrap installs it)');
}

// The system's chromium through the playwright-core installed in
// `clientFolder`; nothing is downloaded. playwright-core starts it headless
// with a fresh profile folder of its own; the sandbox stays on unless the
// test runs as root.
export async function launchChromium(clientFolder) {
  const { chromium } = await import(pathToFileURL(path.join(clientFolder, 'node_modules', 'playwright-core', 'index.mjs')).href);
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--font-render-hinting=none'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), headless: true, chromiumSandbox: true, args });
}

// The end of a test file: the browser closed, the servers it started
// stopped, its work folder removed.
export async function endSession(browser, servers, work) {
  await browser?.close();
  for (const server of servers) stopServer(server);
  if (work) rmSync(work, { recursive: true, force: true });
}

// A fresh page in a browser context of its own (`contextOptions` as
// playwright takes them); `problems` gathers console errors, page errors
// and failed answers. With `refused` (an array), answers of 401 go there
// by their path instead, and the console's line about each is no problem.
export async function watchedPage(browser, contextOptions, refused = null) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !(refused && /status of 401/.test(m.text()))) problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('response', (r) => {
    if (refused && r.status() === 401) refused.push(new URL(r.url()).pathname);
    else if (r.status() >= 400) problems.push(`HTTP ${r.status()} for ${r.url()}`);
  });
  return { page, context, problems };
}

// Closes a page of watchedPage; unless it was opened expecting errors, it
// must have reported none.
export async function closePage({ context, problems, expectErrors = false }) {
  await context.close();
  if (!expectErrors) assert.deepEqual(problems, [], 'the page reported problems');
}

// The JSON answer of `target` on the server at `base`, which must be 200.
export async function getJson(base, target) {
  const answer = await fetch(`${base}${target}`);
  assert.equal(answer.status, 200, `${target}: ${answer.status}`);
  return answer.json();
}

// A full-page screenshot named `name` in `folder`, when a folder is given.
export async function keepScreenshot(page, folder, name) {
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, name), fullPage: true });
}
