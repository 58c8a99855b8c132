// The 100,000-segment spiral in the page's engine (build-web/site/zarkel.wasm,
// or ZARKEL_WEB_BUILD/site), run in node many times in one process: the
// figure to set beside BM_Spiral of the native engine_bench.
//   node bench/web_engine_bench.js [RUNS]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const build = path.resolve(process.env.ZARKEL_WEB_BUILD || path.join(__dirname, '..', 'build-web'));
const runs = Number(process.argv[2] || 30);
const ZarkelEngine = require(path.join(build, 'node', 'zarkel-engine.js'));

(async () => {
  const engine = await ZarkelEngine.load({
    factory: require(path.join(build, 'node', 'zarkel-node.js')),
    wasmBinary: fs.readFileSync(path.join(build, 'site', 'zarkel.wasm')),
  });
  const script = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zarkel-bench-')), 'spiral.lua');
  fs.writeFileSync(script, 'for i = 0, 100000 - 1 do turtle.Go(i % 200 + 1); turtle.TurnLeft(91) end\n');
  const times = [];
  for (let i = 0; i < runs + 5; ++i) {
    const started = process.hrtime.bigint();
    engine.run({ name: script });
    if (i >= 5) times.push(Number(process.hrtime.bigint() - started) / 1e6);  // the first ones warm up
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
  console.log(`spiral, 100,000 segments, ${runs} runs: median ${at(0.5)} ms (fastest ${at(0)}, 90% ${at(0.9)})`);
  fs.rmSync(path.dirname(script), { recursive: true });
})();
