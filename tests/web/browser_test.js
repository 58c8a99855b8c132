#!/usr/bin/env node
// Drives the playground page in chromium through its own controls and holds what it
// shows against zarkel-render: pictures pixel for pixel, the printed text and the error
// texts; and Stop, going to an error's line, share links, Download PNG, os.exit, a flood
// of output and a script that needs too much memory.
//   node tests/web/browser_test.js
// Environment: ZARKEL_SITE (default build-web/site), ZARKEL_RENDER (default
// build/zarkel-render), CHROMIUM (default /usr/bin/chromium), ZARKEL_SCREENSHOTS
// (default build-web/screenshots).
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const ROOT = path.resolve(__dirname, '../..');
const SITE = path.resolve(ROOT, process.env.ZARKEL_SITE || 'build-web/site');
const RENDER = path.resolve(ROOT, process.env.ZARKEL_RENDER || 'build/zarkel-render');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const SHOTS = path.resolve(ROOT, process.env.ZARKEL_SCREENSHOTS || 'build-web/screenshots');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'zarkel-web-test-'));
const FINISHED = ['done', 'error'];

let failures = 0;
let passes = 0;

async function check(name, body) {
  const started = Date.now();
  try {
    await body();
    passes++;
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failures++;
    console.log(`FAIL ${name}\n     ${String(error && error.stack || error).replace(/\n/g, '\n     ')}`);
  }
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

function expectEqual(actual, expected, what) {
  if (actual !== expected) throw new Error(`${what}:\n       got      ${JSON.stringify(actual)}\n       expected ${JSON.stringify(expected)}`);
}

// zarkel-render's outcome for a script saved as NAME: its output, error text, exit code
// and, unless picture is false, picture. A script that fails gets its picture from the
// batch mode, which writes the picture drawn so far.
function native(name, source, { extra = [], picture = true } = {}) {
  const folder = fs.mkdtempSync(path.join(WORK, 'native-'));
  fs.writeFileSync(path.join(folder, name), source);
  const png = name.replace(/\.lua$/, '.png');
  const single = spawnSync(RENDER, [...extra, name, png], { cwd: folder, encoding: 'utf8', maxBuffer: 64 << 20 });
  if (single.error) throw single.error;
  if (!picture) return { stdout: single.stdout, stderr: single.stderr, status: single.status };
  if (!fs.existsSync(path.join(folder, png))) {
    const batch = spawnSync(RENDER, [...extra, '--trust', '--out-dir', 'out', name], { cwd: folder, encoding: 'utf8' });
    if (batch.error) throw batch.error;
    fs.renameSync(path.join(folder, 'out', png), path.join(folder, png));
  }
  return { stdout: single.stdout, stderr: single.stderr, status: single.status, png: fs.readFileSync(path.join(folder, png)) };
}

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [path.join(ROOT, 'web/serve.js'), SITE, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = /^Zarkel is at (http:\S+)\n/.exec(text);
      if (found) resolve({ server, url: found[1] });
    });
    server.on('exit', (code) => reject(new Error(`serve.js ended with ${code} before it said where it is`)));
  });
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.log(`     page error: ${error.message}`));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state !== 'loading', { timeout: 20000 });
  const state = await page.evaluate(() => document.body.dataset.state);
  const shown = await page.$eval('#console', (output) => output.textContent);
  if (state !== 'ready') throw new Error(`the page is ${state}, not ready: ${shown}`);
  return page;
}

// Puts source in the editor as a person would: typed in whole when it is short; else
// set at once but for its last character, which is typed.
async function enter(page, source) {
  await page.click('#source');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  let typed = source;
  if (source.length > 120) {
    await page.$eval('#source', (editor, text) => { editor.value = text; editor.setSelectionRange(text.length, text.length); }, source.slice(0, -1));
    typed = source.slice(-1);
  }
  // A tab as the Tab key, which the editor turns into two spaces.
  const pieces = typed.split('\t');
  for (let i = 0; i < pieces.length; i++) {
    if (i > 0) await page.keyboard.press('Tab');
    await page.keyboard.type(pieces[i]);
  }
}

// Runs what the editor holds (with the Run button, or with how: a function that starts
// it) and waits for the run to end.
async function run(page, how = () => page.click('#run'), endings = FINISHED, timeout = 30000) {
  await page.evaluate(() => { document.body.dataset.state = 'test'; });
  await how();
  await page.waitForFunction((ends) => ends.includes(document.body.dataset.state), { timeout }, endings);
  return page.evaluate(() => ({
    state: document.body.dataset.state,
    status: document.getElementById('status').textContent,
    // The console as [kind, text] pairs: 'text' for what the script printed, else the class
    // of the line ('error', 'note').
    console: Array.from(document.getElementById('console').childNodes, (node) => [node.className || 'text', node.textContent]),
  }));
}

// Compares two pictures in the page: each one a PNG file's bytes or 'canvas' for the
// page's picture. Returns null when equal, else where they first differ.
async function differences(page, one, other) {
  return page.evaluate(async (a, b) => {
    async function pixels(picture) {
      if (picture === 'canvas') return document.getElementById('picture').getContext('2d').getImageData(0, 0, 800, 600).data;
      const bytes = Uint8Array.from(atob(picture), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      if (bitmap.width !== 800 || bitmap.height !== 600) return `a picture of ${bitmap.width} x ${bitmap.height}`;
      const canvas = new OffscreenCanvas(800, 600);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return context.getImageData(0, 0, 800, 600).data;
    }
    const [p, q] = [await pixels(a), await pixels(b)];
    if (typeof p === 'string' || typeof q === 'string') return typeof p === 'string' ? p : q;
    let count = 0;
    let first = null;
    for (let i = 0; i < p.length; i += 4) {
      if (p[i] !== q[i] || p[i + 1] !== q[i + 1] || p[i + 2] !== q[i + 2] || p[i + 3] !== q[i + 3]) {
        if (!first) first = `(${(i / 4) % 800}, ${Math.floor(i / 4 / 800)}): ${p.slice(i, i + 4)} against ${q.slice(i, i + 4)}`;
        count++;
      }
    }
    return count ? `${count} pixels differ, the first at ${first}` : null;
  }, ...[one, other].map((x) => (Buffer.isBuffer(x) ? x.toString('base64') : x)));
}

async function expectPicture(page, png, what) {
  const differ = await differences(page, 'canvas', png);
  if (differ) throw new Error(`${what}: the page's picture is not zarkel-render's: ${differ}`);
}

function litPixels(page) {
  return page.$eval('#picture', (canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, 800, 600).data;
    let lit = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] || data[i + 1] || data[i + 2]) lit++;
    return lit;
  });
}

function screenshot(page, name) {
  return page.screenshot({ path: path.join(SHOTS, `${name}.png`), fullPage: true });
}

async function main() {
  for (const needed of [path.join(SITE, 'zarkel.wasm'), RENDER, CHROMIUM]) {
    if (!fs.existsSync(needed)) throw new Error(`${needed} is missing: build the project and the web build first`);
  }
  fs.mkdirSync(SHOTS, { recursive: true });
  const { server, url } = await startServer();
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--force-device-scale-factor=1'],
    defaultViewport: { width: 1280, height: 900 },
  });
  try {
    const page = await openPage(browser, url);

    await check('a typed script runs with Ctrl+Enter and draws what zarkel-render draws', async () => {
      // Typed Tabs become two spaces each.
      const typed = 'print("Hallo, Welt")\nfor i = 1, 5 do\n\tturtle.SetColor("orange")\n\tturtle.Go(150)\n\tturtle.TurnRight(144)\nend\n';
      const source = typed.replace(/\t/g, '  ');
      await enter(page, typed);
      expectEqual(await page.$eval('#source', (editor) => editor.value), source, 'the editor');
      expectEqual((await page.$eval('#gutter', (gutter) => gutter.textContent)).trim().split('\n').pop(), '7', 'the last line number');
      const shown = await run(page, async () => {
        await page.keyboard.down('Control');
        await page.keyboard.press('Enter');
        await page.keyboard.up('Control');
      });
      const reference = native('script.lua', source);
      expectEqual(shown.state, 'done', 'the state');
      expect(/^Done in [\d.]+ ms$/.test(shown.status), `the status says ${shown.status}`);
      expectEqual(JSON.stringify(shown.console), JSON.stringify([['text', reference.stdout]]), 'the console');
      await expectPicture(page, reference.png, 'the star');
    });

    await check('the editor indents and outdents selected lines, lets Esc Tab leave, and its line numbers follow it', async () => {
      await enter(page, 'a\nb\nc');
      const editorAfter = async (keys) => {
        for (const key of keys) {
          if (key.startsWith('Shift+')) {
            await page.keyboard.down('Shift');
            await page.keyboard.press(key.slice(6));
            await page.keyboard.up('Shift');
          } else {
            await page.keyboard.press(key);
          }
        }
        return page.$eval('#source', (editor) => ({ value: editor.value, focused: document.activeElement === editor }));
      };
      await page.$eval('#source', (editor) => editor.setSelectionRange(0, 3)); // from line 1 into line 2
      for (const [keys, value, focused] of [
        [['Tab'], '  a\n  b\nc', true],
        [['Shift+Tab'], 'a\nb\nc', true],
        [['Shift+Tab'], 'a\nb\nc', true],
        [['Escape', 'Tab'], 'a\nb\nc', false],
      ]) {
        expectEqual(JSON.stringify(await editorAfter(keys)), JSON.stringify({ value, focused }), `after ${keys.join(' ')}`);
      }
      await enter(page, `${'turtle.Go(1)\n'.repeat(199)}turtle.Go(2)`);
      const scrolled = await page.$eval('#source', (editor) => {
        editor.scrollTop = 100; // typing the last line scrolled it to the end
        return new Promise((resolve) => requestAnimationFrame(() => {
          const gutter = document.getElementById('gutter');
          resolve({ editor: editor.scrollTop, gutter: gutter.scrollTop, last: gutter.textContent.trim().split('\n').pop() });
        }));
      });
      expect(scrolled.editor === 100 && scrolled.gutter === 100 && scrolled.last === '200', `scrolled: ${JSON.stringify(scrolled)}`);
    });

    const spiral = fs.readFileSync(path.join(ROOT, 'examples/spiral.lua'), 'utf8');
    const spiralReference = native('spiral.lua', spiral);
    await check('an example from the menu runs under its own name and draws what zarkel-render draws', async () => {
      await page.select('#examples', 'spiral.lua');
      await page.waitForFunction((text) => document.getElementById('source').value === text, {}, spiral);
      expectEqual(await page.$eval('#script-name', (name) => name.textContent), 'spiral.lua', 'the name shown');
      expectEqual((await run(page)).state, 'done', 'the state');
      await expectPicture(page, spiralReference.png, 'spiral.lua');
      await screenshot(page, 'spiral');
    });

    await check('Download PNG saves the picture as NAME.png with zarkel-render\'s pixels', async () => {
      const folder = fs.mkdtempSync(path.join(WORK, 'download-'));
      const session = await browser.target().createCDPSession();
      await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
      await page.click('#download');
      const file = path.join(folder, 'spiral.png');
      for (let waited = 0; !fs.existsSync(file); waited += 50) {
        expect(waited < 10000, `no spiral.png downloaded; the folder has ${fs.readdirSync(folder)}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const differ = await differences(page, fs.readFileSync(file), spiralReference.png);
      expect(!differ, `the downloaded picture is not zarkel-render's: ${differ}`);
    });

    await check('Watch plays the drawing step by step, Stop ends it, and the fast speed ends on the whole picture', async () => {
      await page.$eval('#speed', (slider) => { slider.value = slider.min; slider.dispatchEvent(new Event('input')); });
      await page.click('#watch');
      await page.waitForFunction(() => document.getElementById('status').textContent === 'Watching…');
      await page.waitForFunction(() => {
        const data = document.getElementById('picture').getContext('2d').getImageData(0, 0, 800, 600).data;
        return data.some((value, i) => i % 4 !== 3 && value);
      }, { polling: 50 });
      const partway = await litPixels(page);
      const stopped = await run(page, () => page.click('#stop'), ['stopped']);
      expectEqual(stopped.status, 'Stopped', 'the status');
      const whole = await run(page, async () => {
        await page.$eval('#speed', (slider) => { slider.value = slider.max; slider.dispatchEvent(new Event('input')); });
        await page.click('#watch');
      });
      expectEqual(whole.status.startsWith('Done in'), true, `the status after watching, ${whole.status}`);
      const all = await litPixels(page);
      expect(partway > 0 && partway < all, `partway through, ${partway} pixels are lit; at the end ${all}`);
      await expectPicture(page, spiralReference.png, 'the end of watching');
    });

    await check('Watch of a random walk ends on the picture that its run drew', async () => {
      await enter(page, 'for i = 1, 2000 do turtle.Go(math.random(1, 9)) turtle.TurnLeft(math.random(0, 359)) end\n');
      await run(page);
      const canvas = () => page.evaluate(() => Array.from(
        document.getElementById('picture').getContext('2d').getImageData(0, 0, 800, 600).data).join(','));
      const drawn = await canvas();
      await run(page, async () => {
        await page.$eval('#speed', (slider) => { slider.value = slider.max; slider.dispatchEvent(new Event('input')); });
        await page.click('#watch');
      });
      expect(drawn === await canvas(), 'the watched drawing differs from the run\'s picture');
    });

    await check('a script that fails shows the same text as zarkel-render, its picture so far, and goes to the line', async () => {
      const source = 'print("before")\nturtle.Go(120)\nfoo()\nturtle.Go(50)\n';
      await enter(page, source);
      await page.evaluate(() => { document.getElementById('source').setSelectionRange(0, 0); });
      // Loaded examples keep their names; a typed script is still a new spiral.lua.
      const shown = await run(page);
      const reference = native('spiral.lua', source);
      expectEqual(shown.state, 'error', 'the state');
      expectEqual(shown.status, 'Error at line 3', 'the status');
      expectEqual(JSON.stringify(shown.console), JSON.stringify([['text', reference.stdout], ['error', reference.stderr.trimEnd()]]), 'the console');
      await expectPicture(page, reference.png, 'the picture so far');
      await screenshot(page, 'error');
      await page.click('#console .place');
      const cursor = await page.$eval('#source', (editor) => ({
        focused: document.activeElement === editor,
        selected: editor.value.slice(editor.selectionStart, editor.selectionEnd),
        line: editor.value.slice(0, editor.selectionStart).split('\n').length,
      }));
      expectEqual(JSON.stringify(cursor), JSON.stringify({ focused: true, selected: 'foo()', line: 3 }), 'the cursor');
    });

    await check('Stop ends an endless loop within 100 ms and keeps the picture so far; the next run is whole', async () => {
      await enter(page, 'while true do turtle.Go(1) turtle.TurnLeft(1) end');
      await page.click('#run');
      await page.waitForFunction(() => document.body.dataset.state === 'running');
      await new Promise((resolve) => setTimeout(resolve, 500));
      await page.evaluate(() => {
        window.stopTimes = {};
        document.getElementById('stop').addEventListener('click', (event) => { window.stopTimes.click = event.timeStamp; }, { capture: true, once: true });
        new MutationObserver((_, observer) => {
          if (document.body.dataset.state !== 'stopped') return;
          window.stopTimes.stopped = performance.now();
          observer.disconnect();
        }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
      });
      const shown = await run(page, () => page.click('#stop'), ['stopped']);
      const times = await page.evaluate(() => window.stopTimes);
      const took = times.stopped - times.click;
      expect(took >= 0 && took < 100, `the page said stopped ${took} ms after the click`);
      expectEqual(shown.status, 'Stopped', 'the status');
      expect((await litPixels(page)) > 0, 'the picture is black after Stop');
      await screenshot(page, 'stopped');

      const source = 'for i = 1, 36 do\n  turtle.Go(200)\n  turtle.TurnLeft(170)\nend\n';
      await enter(page, source);
      expectEqual((await run(page)).state, 'done', 'the state of the next run');
      await expectPicture(page, native('spiral.lua', source).png, 'the run after Stop');
    });

    await check('Share gives a link that opens the same script, unrun, in a new page', async () => {
      const source = '-- Grüße, ünïcödé « » & #s= ?x=1\nprint("ä") -- 🐢\n'.repeat(20);
      await enter(page, source);
      await page.click('#share');
      await page.waitForFunction(() => !document.getElementById('link').hidden && document.getElementById('link').value);
      const link = await page.$eval('#link', (field) => field.value);
      expect(link.startsWith(`${url}#s=`), `the link is ${link}`);
      const other = await openPage(browser, link);
      expectEqual(await other.$eval('#source', (editor) => editor.value), source, 'the shared script');
      expectEqual(await other.$eval('#script-name', (name) => name.textContent), 'script.lua', 'the name');
      expectEqual(await litPixels(other), 0, 'lit pixels before a run');
      await other.close();
    });

    await check('os.exit ends the run and the console shows its code', async () => {
      const shown = await run(page, async () => {
        await enter(page, 'print("bye")\nos.exit(3)\nprint("never")');
        await page.click('#run');
      });
      expectEqual(shown.state, 'done', 'the state');
      expectEqual(shown.status, 'os.exit(3)', 'the status');
      expectEqual(JSON.stringify(shown.console), JSON.stringify([['text', 'bye\n'], ['note', 'The script ended with os.exit(3).']]), 'the console');
    });

    await check('a flood of printed lines ends with the last lines and the count of the others, the page responsive', async () => {
      await enter(page, 'for i=1,200000 do print(i) end');
      await page.evaluate(() => {
        window.longestTask = 0;
        new PerformanceObserver((list) => {
          for (const task of list.getEntries()) window.longestTask = Math.max(window.longestTask, task.duration);
        }).observe({ type: 'longtask' });
      });
      const shown = await run(page);
      expectEqual(shown.state, 'done', 'the state');
      const lines = `${Array.from({ length: 1000 }, (_, i) => i + 199001).join('\n')}\n`;
      expectEqual(JSON.stringify(shown.console), JSON.stringify([['note', '… 199000 earlier lines not shown'], ['text', lines]]), 'the console');
      const longest = await page.evaluate(() => window.longestTask);
      expect(longest < 1000, `the page was busy for ${longest} ms at a stretch`);
    });

    await check('a script that needs too much memory ends with zarkel-render\'s out-of-memory error', async () => {
      const source = "local t={} while true do t[#t+1]=string.rep('x',1e6)..#t end\n";
      await enter(page, source);
      const shown = await run(page, undefined, FINISHED, 60000);
      expectEqual(shown.state, 'error', 'the state');
      expectEqual(shown.status, 'Out of memory', 'the status');
      const reference = native('spiral.lua', source, { extra: ['--memory', '512'], picture: false });
      expectEqual(JSON.stringify(shown.console), JSON.stringify([['error', reference.stderr.trimEnd()]]), 'the console');
    });

    await check('the page fits 360 pixels wide', async () => {
      await page.setViewport({ width: 360, height: 740 });
      await enter(page, spiral);
      await run(page);
      const widths = await page.evaluate(() => {
        const { width, height } = document.getElementById('picture').getBoundingClientRect();
        return { page: document.documentElement.scrollWidth, canvas: { width, height } };
      });
      expect(widths.page <= 360, `the page is ${widths.page} pixels wide`);
      expect(Math.abs(widths.canvas.width / widths.canvas.height - 4 / 3) < 0.01, `the picture is shown ${widths.canvas.width} x ${widths.canvas.height}`);
      await screenshot(page, 'narrow');
    });
  } finally {
    await browser.close();
    server.kill('SIGTERM');
    fs.rmSync(WORK, { recursive: true, force: true });
  }
  console.log(`\n${passes} passed, ${failures} failed`);
  process.exitCode = failures ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  fs.rmSync(WORK, { recursive: true, force: true });
  process.exit(1);
});
