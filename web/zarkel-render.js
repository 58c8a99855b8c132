#!/usr/bin/env node
// zarkel-render for node: runs a script in the page's own engine
// (site/zarkel.wasm) and writes the picture as a PNG file, with the
// arguments, texts and exit codes of the native zarkel-render. Batches,
// comparisons, traces, animations and reports are the native program's.
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const here = __dirname;
const ZarkelEngine = require(path.join(here, 'node', 'zarkel-engine.js'));

const EXIT = { ok: 0, pngFailed: 1, usage: 2, noLua: 10, cannotOpen: 11, scriptFailed: 15 };

const USAGE =
  'usage: zarkel-render [--alpha] SCRIPT OUTPUT.png\n' +
  '       zarkel-render [OPTIONS] SCRIPT OUTPUT.png\n' +
  '       zarkel-render [OPTIONS] --out-dir DIR SCRIPT...\n' +
  '       zarkel-render --animate OUT.webp [--seconds N] SCRIPT [OUTPUT.png]\n' +
  '  Runs SCRIPT and writes the 800 x 600 picture it draws to OUTPUT.png; with\n' +
  '  --out-dir, runs each SCRIPT in a process of its own and writes DIR/NAME.png.\n' +
  '  --alpha                write the canvas\'s own values (a pixel never written is\n' +
  '                         transparent) instead of the picture as the window shows it\n' +
  '  --trace FILE.jsonl     write a line of JSON for every turtle call that changes the\n' +
  '                         turtle or the picture (one script)\n' +
  '  --animate OUT.webp     write the drawing as it is made, as an animated picture\n' +
  '  --seconds N            how long the drawing takes in it (default 10)\n' +
  '  --expect REF.png       compare the picture with REF.png, pixel for pixel\n' +
  '  --diff DIFF.png        where the pictures differ, write a picture of the difference\n' +
  '  --expect-dir REFDIR    compare each picture with REFDIR/NAME.png; differences go\n' +
  '                         to DIR/NAME.diff.png\n' +
  '  --expect-script MODEL.lua  compare with the drawing of the model solution and name\n' +
  '                         the first drawing call after which the pictures part\n' +
  '  --report REPORT.html   write a page with every script\'s outcome and pictures\n' +
  '  --timeout SECONDS      end a script that runs longer (default 10)\n' +
  '  --memory MB            end a script that needs more memory (default 512)\n' +
  '  -j N                   scripts run at a time (default: the number of cores)\n' +
  '  --trust                run the scripts with every library function; by default, in\n' +
  '                         a batch or a comparison, they may not run programs, change\n' +
  '                         files or read beyond their own folder\n' +
  '  -h, --help             print this text\n' +
  'Exit codes: 0 all ran to their end (and matched), 1 a picture or the report could\n' +
  'not be written, 2 wrong usage, 3 a picture differs from its reference, 4 a script\n' +
  'ended with os.exit, 10 no Lua interpreter, 11 a script cannot be opened, 12 the\n' +
  'canvas could not be created, 15 a script failed (an error, a timeout, out of\n' +
  'memory); a batch ends with the worst of its scripts\' codes.\n';

// Standard output and error, written at once and in order, as the native
// program's are when it flushes before every message.
const out = (text) => fs.writeSync(1, text);
const err = (text) => fs.writeSync(2, text);

function usageError(message) {
  err(`zarkel-render: ${message}\n`);
  err(USAGE);
  return EXIT.usage;
}

// The number forms that strtod takes and that are finite.
function parseNumber(text) {
  const trimmed = text.replace(/^[ \t\n\v\f\r]+/, '');
  if (trimmed === '' || /[ \t\n\v\f\r]$/.test(text)) return null;
  const value = /^[+-]?0x/i.test(trimmed) ? hexNumber(trimmed) : Number(trimmed);
  if (!/^[+-]?(\d+\.?\d*(e[+-]?\d+)?|\.\d+(e[+-]?\d+)?|0x[0-9a-f]*\.?[0-9a-f]*(p[+-]?\d+)?)$/i.test(trimmed))
    return null;
  return Number.isFinite(value) ? value : null;
}

function hexNumber(text) {
  const match = /^([+-]?)0x([0-9a-f]*)\.?([0-9a-f]*)(?:p([+-]?\d+))?$/i.exec(text);
  if (!match || match[2] + match[3] === '') return NaN;
  const digits = match[2] + match[3];
  let value = 0;
  for (const digit of digits) value = value * 16 + parseInt(digit, 16);
  value *= 2 ** ((match[4] ? Number(match[4]) : 0) - 4 * match[3].length);
  return match[1] === '-' ? -value : value;
}

// Returns the options, or {exit: CODE} when the run ends here.
function parseArguments(argv) {
  const options = {
    alpha: false, trace: '', animate: '', seconds: 10, expect: '', diff: '', expectDir: '',
    model: '', outDir: '', report: '', trust: false, timeout: 10, timeoutGiven: false,
    memory: 512, memoryGiven: false, jobs: 0, positional: [],
  };
  const textOptions = {
    '--trace': 'trace', '--animate': 'animate', '--expect': 'expect', '--diff': 'diff',
    '--expect-dir': 'expectDir', '--expect-script': 'model', '--out-dir': 'outDir', '--report': 'report',
  };
  let optionsEnded = false;
  for (let i = 0; i < argv.length; ++i) {
    const argument = argv[i];
    if (optionsEnded || argument.length <= 1 || argument[0] !== '-') {
      options.positional.push(argument);
      continue;
    }
    if (argument === '--help' || argument === '-h') {
      out(USAGE);
      return { exit: EXIT.ok };
    }
    if (argument === '--') { optionsEnded = true; continue; }
    if (argument === '--alpha') { options.alpha = true; continue; }
    if (argument === '--trust') { options.trust = true; continue; }
    const text = textOptions[argument];
    if (!text && !['--timeout', '--memory', '-j', '--seconds'].includes(argument))
      return { exit: usageError(`unknown option '${argument}'`) };
    if (i + 1 >= argv.length) return { exit: usageError(`${argument} needs a value`) };
    const value = argv[++i];
    if (text) {
      if (value === '') return { exit: usageError(`${argument} needs a value`) };
      options[text] = value;
      continue;
    }
    const number = parseNumber(value);
    if (number === null || number <= 0)
      return { exit: usageError(`${argument} needs a positive number, not '${value}'`) };
    if (argument === '--seconds') {
      if (number > 600) return { exit: usageError('--seconds takes at most 600') };
      options.seconds = number;
    } else if (argument === '--timeout') {
      options.timeout = number;
      options.timeoutGiven = true;
    } else if (argument === '--memory') {
      if (number > 1024 * 1024 || number !== Math.floor(number))
        return { exit: usageError('--memory takes whole megabytes, up to 1048576') };
      options.memory = number;
      options.memoryGiven = true;
    } else {
      if (number > 1024 || number !== Math.floor(number))
        return { exit: usageError('-j takes a whole number up to 1024') };
      options.jobs = number;
    }
  }

  const comparison = options.expect !== '' || options.model !== '';
  if (options.outDir !== '') {
    if (options.positional.length === 0) return { exit: usageError('--out-dir needs at least one SCRIPT') };
    if (options.expect || options.diff || options.trace || options.animate)
      return { exit: usageError('--expect, --diff, --trace and --animate go with one script, not --out-dir') };
    if (options.expectDir && options.model)
      return { exit: usageError('compare either with --expect-dir or with --expect-script') };
    return options;
  }
  if (options.expectDir || options.report || options.jobs > 0)
    return { exit: usageError('--expect-dir, --report and -j go with --out-dir') };
  if (options.expect && options.model)
    return { exit: usageError('compare either with --expect or with --expect-script') };
  if (options.diff && !comparison) return { exit: usageError('--diff goes with --expect or --expect-script') };
  if (options.animate && comparison) return { exit: usageError('--animate does not go with a comparison') };
  if (options.animate && options.positional.length === 1) return options;
  if (options.positional.length !== 2) {
    err(USAGE);
    return { exit: EXIT.usage };
  }
  return options;
}

// What the native program does without a counterpart here.
function nativeOnly(options) {
  if (options.outDir) return '--out-dir';
  if (options.expect) return '--expect';
  if (options.model) return '--expect-script';
  if (options.trace) return '--trace';
  if (options.animate) return '--animate';
  return null;
}

// ---- PNG ---------------------------------------------------------------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// RGBA bytes as a PNG file: RGB when every pixel is opaque, RGBA otherwise.
function encodePng(rgba, width, height, withAlpha) {
  const channels = withAlpha ? 4 : 3;
  const raw = Buffer.alloc((width * channels + 1) * height);
  for (let row = 0, at = 0; row < height; ++row) {
    raw[at++] = 0;  // no filter
    for (let column = 0; column < width; ++column) {
      const pixel = (row * width + column) * 4;
      raw[at++] = rgba[pixel];
      raw[at++] = rgba[pixel + 1];
      raw[at++] = rgba[pixel + 2];
      if (withAlpha) raw[at++] = rgba[pixel + 3];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = withAlpha ? 6 : 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, { level: 6 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The C library's texts for the reasons a file cannot be written.
const REASONS = {
  ENOENT: 'No such file or directory', EACCES: 'Permission denied', EISDIR: 'Is a directory',
  ENOTDIR: 'Not a directory', ENOSPC: 'No space left on device', EROFS: 'Read-only file system',
  EPERM: 'Operation not permitted', ENAMETOOLONG: 'File name too long', ELOOP: 'Too many levels of symbolic links',
  EDQUOT: 'Disk quota exceeded', EFBIG: 'File too large', EIO: 'Input/output error', ETXTBSY: 'Text file busy',
};

function writeFile(file, bytes) {
  try {
    fs.writeFileSync(file, bytes);
    return null;
  } catch (error) {
    try {
      if (fs.statSync(file).isFile() && error.code !== 'EISDIR') fs.unlinkSync(file);
    } catch (ignored) { /* nothing was written */ }
    return REASONS[error.code] || error.message;
  }
}

// ---- One script ----------------------------------------------------------

async function renderOne(options) {
  const [script, output = ''] = options.positional;
  const wasmBinary = fs.readFileSync(path.join(here, 'site', 'zarkel.wasm'));
  const engine = await ZarkelEngine.load({ factory: require(path.join(here, 'node', 'zarkel-node.js')), wasmBinary });
  const result = engine.run({
    name: script,
    memoryLimitMB: options.memoryGiven ? options.memory : 0,
    timeoutSeconds: options.timeoutGiven ? options.timeout : 0,
    onOutput: (bytes) => fs.writeSync(1, bytes),
  });

  switch (result.exitCode) {
    case EXIT.ok:
      break;
    case EXIT.cannotOpen:
      err(`zarkel-render: cannot open script '${script}': ${result.error}\n`);
      return result.exitCode;
    case EXIT.noLua:
      err('zarkel-render: cannot create the Lua state\n');
      return result.exitCode;
    case EXIT.scriptFailed:
      if (result.error !== null) err(`${result.error}\n`);
      return result.exitCode;
    default:  // os.exit: the native program ends at once, writing nothing more
      return result.exitCode;
  }
  if (result.ending === 'exit') return result.exitCode;
  if (output !== '') {
    const reason = writeFile(output, encodePng(engine.picture({ alpha: options.alpha }),
                                               engine.width, engine.height, options.alpha));
    if (reason !== null) {
      err(`zarkel-render: cannot write '${output}': ${reason}\n`);
      return EXIT.pngFailed;
    }
  }
  return EXIT.ok;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  if (options.exit !== undefined) return options.exit;
  const unavailable = nativeOnly(options);
  if (unavailable) {
    err(`zarkel-render: ${unavailable} is not available in the node renderer; use the native zarkel-render\n`);
    return EXIT.usage;
  }
  return renderOne(options);
}

main().then(
  (code) => { process.exitCode = code; },
  (error) => {
    err(`zarkel-render: ${error && error.stack ? error.stack : error}\n`);
    process.exitCode = 70;
  });
