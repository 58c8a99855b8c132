#!/usr/bin/env node
// The playground page in chromium: the time from navigation to a page ready to run (cold
// and warm), the 100,000-segment spiral run from the page, and the bytes the page needs
// at start, gzipped.
//   node bench/web_page_bench.js
// Needs the web build (build-web/site) and tests/web's packages (cd tests/web && npm ci).
// Environment: ZARKEL_SITE, CHROMIUM, LOADS (default 10), RUNS (default 7).
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const ROOT = path.resolve(__dirname, '..');
const puppeteer = require(path.join(ROOT, 'tests/web/node_modules/puppeteer-core'));
const SITE = path.resolve(ROOT, process.env.ZARKEL_SITE || 'build-web/site');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const LOADS = Number(process.env.LOADS || 10);
const RUNS = Number(process.env.RUNS || 7);
const SPIRAL = 'for i=1,100000 do turtle.Go(i%200) turtle.TurnLeft(91) end';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [path.join(ROOT, 'web/serve.js'), SITE, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.on('data', (chunk) => {
      const found = /Zarkel is at (http:\S+)/.exec(String(chunk));
      if (found) resolve({ server, url: found[1] });
    });
    server.on('exit', (code) => reject(new Error(`serve.js ended with ${code}`)));
  });
}

// Records, in the page, when the page's state becomes one of the given ones, and the
// engine's own time of each run (from the worker's messages).
function instrument(page) {
  return page.evaluateOnNewDocument(() => {
    window.bench = { states: {}, seconds: [] };
    new MutationObserver(() => {
      const state = document.body && document.body.dataset.state;
      if (state) window.bench.states[state] = performance.now();
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-state'] });
    const PageWorker = window.Worker;
    window.Worker = class extends PageWorker {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', ({ data }) => {
          if (data.type === 'done') window.bench.seconds.push(data.result.seconds);
        });
      }
    };
  });
}

// Milliseconds from navigation to the page's ready state, on a new page of context.
async function loadTime(context, url, cache) {
  const page = await context.newPage();
  await page.setCacheEnabled(cache);
  await instrument(page);
  await page.goto(url);
  await page.waitForFunction(() => window.bench.states.ready !== undefined, { timeout: 30000 });
  const ms = await page.evaluate(() => window.bench.states.ready);
  await page.close();
  return ms;
}

// Every file the page loads until it is ready (its workers' too), and their gzip -9 sizes.
async function startFiles(browser, url) {
  const page = await browser.newPage();
  await page.setCacheEnabled(false);
  await instrument(page);
  await page.goto(url);
  await page.waitForFunction(() => window.bench.states.ready !== undefined, { timeout: 30000 });
  const names = new Set([url, ...(await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name)))]);
  for (const worker of page.workers()) {
    names.add(worker.url());
    for (const name of await worker.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name))) names.add(name);
  }
  await page.close();
  return [...names].map((name) => {
    let file = decodeURIComponent(new URL(name).pathname).slice(1) || 'index.html';
    if (file.endsWith('/')) file += 'index.html';
    const bytes = fs.readFileSync(path.join(SITE, file));
    return { file, size: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length };
  });
}

// The spiral run from the page's Run button: the engine's time and the time from the
// click to the page showing the outcome.
async function spiralTimes(browser, url) {
  const page = await browser.newPage();
  await instrument(page);
  await page.goto(url);
  await page.waitForFunction(() => window.bench.states.ready !== undefined, { timeout: 30000 });
  await page.$eval('#source', (editor, text) => {
    editor.value = text;
    editor.dispatchEvent(new Event('input'));
  }, SPIRAL);
  const engine = [];
  const wall = [];
  for (let i = 0; i < RUNS; i++) {
    await sleep(1000); // the spare worker is loaded again, as between a person's runs
    await page.evaluate(() => {
      window.bench.states = {};
      document.getElementById('run').addEventListener('click', (event) => { window.bench.clicked = event.timeStamp; }, { capture: true, once: true });
    });
    await page.click('#run');
    await page.waitForFunction(() => window.bench.states.done !== undefined || window.bench.states.error !== undefined, { timeout: 60000 });
    const run = await page.evaluate(() => ({ done: window.bench.states.done, clicked: window.bench.clicked, seconds: window.bench.seconds.at(-1) }));
    if (run.done === undefined) throw new Error('the spiral failed in the page');
    engine.push(run.seconds * 1000);
    wall.push(run.done - run.clicked);
  }
  await page.close();
  return { engine, wall };
}

async function main() {
  if (!fs.existsSync(path.join(SITE, 'zarkel.wasm'))) throw new Error(`${SITE}/zarkel.wasm is missing: build the web build first`);
  const { server, url } = await startServer();
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const cold = [];
    for (let i = 0; i < LOADS; i++) {
      const context = await browser.createBrowserContext(); // an empty cache each time
      cold.push(await loadTime(context, url, false));
      await context.close();
    }
    const warmContext = browser.defaultBrowserContext();
    await loadTime(warmContext, url, true);
    const warm = [];
    for (let i = 0; i < LOADS; i++) warm.push(await loadTime(warmContext, url, true));

    const spiral = await spiralTimes(browser, url);
    const files = await startFiles(browser, url);

    const ms = (values) => `${median(values).toFixed(1)} ms (${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)})`;
    const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
    const rows = [
      [`load to ready, cold cache (median of ${LOADS})`, ms(cold)],
      [`load to ready, warm cache (median of ${LOADS})`, ms(warm)],
      [`100,000-segment spiral, engine time (median of ${RUNS})`, ms(spiral.engine)],
      [`100,000-segment spiral, Run click to picture (median of ${RUNS})`, ms(spiral.wall)],
      ...files.map(({ file, size, gzip }) => [`  ${file} (${kb(size)})`, `${kb(gzip)} gzip`]),
      [`page at start, ${files.length} files`, `${kb(files.reduce((sum, f) => sum + f.gzip, 0))} gzip -9`],
    ];
    const width = Math.max(...rows.map(([name]) => name.length));
    for (const [name, value] of rows) console.log(`${name.padEnd(width)}  ${value}`);
  } finally {
    await browser.close();
    server.kill('SIGTERM');
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
