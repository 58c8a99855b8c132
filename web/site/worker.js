// The worker that runs a script in the engine, then replays its drawing for Watch.
// Page to worker: run {name, source}, replay {round} (the last script's drawing, from
// the start), advance {round, steps}.
// Worker to page: ready, failed {message}, progress {picture, output} while a script runs,
// done {result, picture, output}, crashed {message}, frame {round, picture, done, total}.
'use strict';
// The engine's code downloads while its loader does, not after it.
const wasm = fetch('zarkel.wasm').then((response) => {
  if (!response.ok) throw new Error(`zarkel.wasm: ${response.status} ${response.statusText}`);
  return response;
});
importScripts('zarkel.js', 'zarkel-engine.js');

const KEPT_LINES = 1000;
const LONGEST_LINE = 10000; // characters of one line that the console gets
const PROGRESS_MS = 100;
const MEMORY_LIMIT_MB = 512;

// What the script printed: the last KEPT_LINES lines and the number of the others.
class Output {
  constructor() {
    this.decoder = new TextDecoder();
    this.lines = [];
    this.earlier = 0;
    this.partial = '';
  }

  add(bytes) {
    this.take(this.decoder.decode(bytes, { stream: true }));
  }

  finish() {
    this.take(this.decoder.decode());
  }

  take(text) {
    let start = 0;
    for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', start)) {
      this.push(this.partial + text.slice(start, end + 1));
      this.partial = '';
      start = end + 1;
    }
    if (this.partial.length < LONGEST_LINE) this.partial += text.slice(start);
  }

  push(line) {
    if (line.length > LONGEST_LINE) line = `${line.slice(0, LONGEST_LINE)}…\n`;
    this.lines.push(line);
    if (this.lines.length >= 2 * KEPT_LINES) {
      this.earlier += this.lines.length - KEPT_LINES;
      this.lines = this.lines.slice(-KEPT_LINES);
    }
  }

  snapshot() {
    const extra = Math.max(0, this.lines.length - KEPT_LINES);
    const partial = this.partial.length >= LONGEST_LINE ? `${this.partial.slice(0, LONGEST_LINE)}…` : this.partial;
    return { text: this.lines.slice(extra).join('') + partial, earlier: this.earlier + extra };
  }
}

function post(type, fields, picture) {
  postMessage({ type, picture, ...fields }, picture ? [picture.buffer] : []);
}

// Keeping the drawing for a replay makes a run twice as slow, so only a replay asks for it.
let script = null;
let traced = false;

function run(engine, { name, source }) {
  // A replay runs the script again: with the same seed, math.random draws the same.
  script = { name, source, randomSeed: 1 + Math.floor(Math.random() * 0xfffffffe) };
  traced = false;
  const output = new Output();
  let lastPost = performance.now();
  let result;
  try {
    result = engine.run({
      ...script,
      memoryLimitMB: MEMORY_LIMIT_MB,
      onOutput: (bytes) => output.add(bytes),
      onTick() {
        const now = performance.now();
        if (now - lastPost < PROGRESS_MS) return;
        lastPost = now;
        post('progress', { output: output.snapshot() }, engine.picture());
      },
    });
  } catch (error) {
    return post('crashed', { message: String(error && error.message || error), output: output.snapshot() });
  }
  output.finish();
  post('done', { result, output: output.snapshot() }, engine.picture());
}

// Compiles the code as it arrives, or once it is all there when the host does not
// serve it as application/wasm.
async function instantiate(imports) {
  const response = await wasm;
  try {
    return await WebAssembly.instantiateStreaming(response.clone(), imports);
  } catch {
    return WebAssembly.instantiate(await response.arrayBuffer(), imports);
  }
}

let failed;
const failure = new Promise((_, reject) => { failed = reject; });
const loading = Promise.race([
  failure,
  ZarkelEngine.load({
    instantiateWasm(imports, ready) {
      instantiate(imports).then(({ instance, module }) => ready(instance, module), failed);
      return {};
    },
  }),
]);
loading.then(
  () => post('ready', {}),
  (error) => post('failed', { message: String(error && error.message || error) }),
);

let total = 0;
onmessage = async ({ data }) => {
  const engine = await loading;
  switch (data.type) {
    case 'run':
      return run(engine, data);
    case 'replay':
      if (!traced) {
        engine.run({ ...script, memoryLimitMB: MEMORY_LIMIT_MB, trace: true });
        traced = true;
      }
      total = engine.replay.start();
      return post('frame', { round: data.round, done: 0, total }, engine.replay.picture());
    case 'advance':
      return post('frame', { round: data.round, done: engine.replay.advance(data.steps), total }, engine.replay.picture());
  }
};
