// The engine in WebAssembly, for a page's worker and for node: load it once,
// then run scripts and read their pictures. In a worker:
// importScripts('zarkel.js', 'zarkel-engine.js'); in node, hand the loader
// in: load({factory: require('./zarkel-node.js'), wasmBinary}).
(function (root) {
  'use strict';

  const ENDINGS = ['ok', 'cannotOpen', 'noLua', 'noGraphics', 'error', 'timeout', 'outOfMemory', 'exit'];
  const TRACE = 1;
  const PROGRESS = 2;

  function wrap(module) {
    const width = module._zk_width();
    const height = module._zk_height();
    const bytes = width * height * 4;
    const copyPicture = (pointer) =>
      pointer ? new Uint8ClampedArray(module.HEAPU8.slice(pointer, pointer + bytes).buffer) : null;
    let scriptCount = 0;

    return {
      module,
      width,
      height,

      // Runs a script. With `source`, the script is written to the module's
      // file system under `name` first; without, `name` is read as it is (in
      // node: the real file). randomSeed, when not 0, is math.random's
      // starting seed (instead of the clock). Returns
      // {exitCode, ending, error, line, seconds}.
      run({ name = 'script.lua', source, memoryLimitMB = 0, timeoutSeconds = 0, randomSeed = 0, trace = false,
            onOutput, onTick } = {}) {
        if (source !== undefined) {
          // A folder of its own per run, so the script keeps its bare name.
          const folder = `/run${++scriptCount}`;
          module.FS.mkdir(folder);
          module.FS.chdir(folder);
          module.FS.writeFile(name, source);
        }
        module.zarkelOutput = onOutput || (() => {});
        module.zarkelTick = onTick || (() => {});
        const pointer = allocateString(module, name);
        let exitCode;
        try {
          exitCode = module._zk_run(pointer, (trace ? TRACE : 0) | (onTick ? PROGRESS : 0), memoryLimitMB,
                                    timeoutSeconds, randomSeed >>> 0);
        } finally {
          module._free(pointer);
          if (source !== undefined) {
            try {
              module.FS.unlink(name);
              module.FS.chdir('/');
              module.FS.rmdir(`/run${scriptCount}`);
            } catch (e) { /* a file the script made keeps its folder: harmless */ }
          }
        }
        const error = module._zk_error();
        return {
          exitCode,
          ending: ENDINGS[module._zk_ending()] || 'error',
          error: error ? module.UTF8ToString(error) : null,
          line: module._zk_line(),
          seconds: module._zk_seconds(),
        };
      },

      // The picture of the latest run (during a run: so far) as RGBA bytes,
      // opaque as the window shows it, or with `alpha` the canvas values.
      picture({ alpha = false } = {}) {
        return copyPicture(module._zk_picture(alpha ? 1 : 0));
      },

      replay: {
        start: () => module._zk_replay_start(),
        advance: (count) => module._zk_replay_advance(count),
        picture: () => copyPicture(module._zk_replay_picture()),
      },
    };
  }

  function allocateString(module, text) {
    const encoded = new TextEncoder().encode(text);
    const pointer = module._malloc(encoded.length + 1);
    module.HEAPU8.set(encoded, pointer);
    module.HEAPU8[pointer + encoded.length] = 0;
    return pointer;
  }

  // options: what the module's loader takes (e.g. wasmBinary), and
  // `factory`, the loader itself when it is not the global createZarkel.
  async function load({ factory = root.createZarkel, ...options } = {}) {
    const module = await factory(Object.assign({
      zarkelOutput() {},
      zarkelTick() {},
      print() {},
      printErr() {},
    }, options));
    return wrap(module);
  }

  const api = { load, ENDINGS };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.ZarkelEngine = api;
})(typeof self !== 'undefined' ? self : this);
