// The node renderer (build-web/zarkel-render.js, the page's zarkel.wasm) and
// the native zarkel-render must agree on everything a run shows: standard
// output, standard error, the exit code and every pixel of the picture. This
// runs both on the examples, on command lines that end early or badly, and
// on a generated corpus, and reports every difference.
//   node identity_test.js NATIVE TWIN EXAMPLES_DIR [COUNT]
// With ZARKEL_IDENTITY_REPORT=1 it only counts the differences and ends
// with 0 (to measure two builds that are known to differ).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { PNG } = require('pngjs');
const { scripts } = require('./corpus.js');

const [nativeArg, twinArg, examplesArg, countText = '1000'] = process.argv.slice(2);
if (!nativeArg || !twinArg || !examplesArg) {
  console.error('usage: node identity_test.js NATIVE TWIN EXAMPLES_DIR [COUNT]');
  process.exit(2);
}
const [native, twin, examplesDir] = [nativeArg, twinArg, examplesArg].map((p) => path.resolve(p));
const reportOnly = process.env.ZARKEL_IDENTITY_REPORT === '1';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zarkel-identity-'));
const write = (name, text) => {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  return file;
};

// Command lines: {name, args}; "OUT" stands for the picture's path.
const cases = [];
for (const name of fs.readdirSync(examplesDir).filter((n) => n.endsWith('.lua')).sort())
  cases.push({ name, args: [path.join(examplesDir, name), 'OUT'] });
cases.push({ name: 'alpha', args: ['--alpha', path.join(examplesDir, 'spiral.lua'), 'OUT'] });

const fixtures = {
  'syntax.lua': 'turtle.Go(10)\nturtle.TurnLeft(\n',
  'runtime.lua': 'print("before")\nturtle.Go(50)\nlocal t = nil\nprint(t.x)\n',
  'table-error.lua': 'turtle.Go(5)\nerror({})\n',
  'number-error.lua': 'error(42)\n',
  'exit.lua': 'print("bye")\nturtle.Go(10)\nos.exit(3)\n',
  'exit-true.lua': 'os.exit()\n',
  'args.lua': 'turtle.Go("far")\n',
  'io.lua': 'io.write("a", 1, 2.5, "\\n")\nprint(io.read("*l"))\nprint(io.read("*n"))\n',
  'flood.lua': 'for i = 1, 200000 do print(i, i * 0.1) end\nturtle.Go(100)\n',
  'empty.lua': '',
  'bom.lua': '\ufeffturtle.Go(100)\nprint("after the mark")\n',
  'hash.lua': '#!/usr/bin/env zarkel\nturtle.Go(100)\nerror("line three")\n',
  'endless.lua': 'while true do turtle.Go(1) turtle.TurnLeft(1) end\n',
  'hog.lua': 'local t = {}\nwhile true do t[#t + 1] = string.rep("x", 100000) .. #t end\n',
  'format.lua': 'print(string.format("%d %5.2f %g %x %q", 3e9, math.pi, 1e300, 255, "a\\0b"))\nprint(tostring(1/0), -1/0, 2^63, 2^53 + 1, 0.1 + 0.2)\n',
  'strings.lua': 'print(("abc"):rep(3, "-"), ("hello"):sub(2, 1e10), ("x"):byte(1, -1), #string.rep("ab", 1e5))\n',
  // Integers beyond 32 bits, and numbers beyond any integer, where Lua converts.
  'integers.lua': [
    'print(string.format("%x %x %x %x %X", -1, 2^64, 0/0, 2^63, -2^63-5000))',
    'print(string.format("%d %d %d %i %d", 1e300, 0/0, -1e300, 2^63, -2^63))',
    'print(string.format("%u %o %u", -5, -1, 1e20))',
    'print(string.rep("ab", 2^32 + 2), ("hello"):sub(2^32 + 2), ("hello"):sub(-2^40, 2^33), math.ldexp(1, 2^32 + 3))',
    'print(string.char(65 + 2^32), ("x"):byte(2^32 + 1), select(-1, 1, 2), ("abc"):find("c", 2^32 + 1))',
    'math.randomseed(2^40 + 7) print(math.random(1000)) math.randomseed(-3e9) print(math.random(1000))',
    'local t = {} t[2^53] = 1 t[1e300] = 2 t[-0.0] = 3 print(t[2^53], t[1e300], t[0], #t)',
  ].join('\n') + '\n',
};
const fixture = (name) => write(name, fixtures[name]);
for (const name of Object.keys(fixtures)) {
  const extra = name === 'endless.lua' ? ['--timeout', '0.3'] : name === 'hog.lua' ? ['--memory', '16'] : [];
  cases.push({ name, args: [...extra, fixture(name), 'OUT'] });
}
cases.push({ name: 'no arguments', args: [] });
cases.push({ name: 'help', args: ['--help'] });
cases.push({ name: 'short help', args: ['-h'] });
cases.push({ name: 'unknown option', args: ['--colour', 'x.lua', 'OUT'] });
cases.push({ name: 'one argument', args: [fixture('empty.lua')] });
cases.push({ name: 'bad number', args: ['--timeout', '1x', fixture('empty.lua'), 'OUT'] });
cases.push({ name: 'missing script', args: [path.join(work, 'missing.lua'), 'OUT'] });
cases.push({ name: 'directory', args: [work, 'OUT'] });
cases.push({ name: 'unwritable picture', args: [fixture('empty.lua'), path.join(work, 'no', 'such', 'dir.png')] });
cases.push({ name: 'options end', args: ['--', fixture('empty.lua'), 'OUT'] });
cases.push({ name: 'batch option misuse', args: ['--report', 'r.html', fixture('empty.lua'), 'OUT'] });

const count = Number(countText);
scripts(count).forEach((text, i) => {
  const name = `g${String(i).padStart(4, '0')}.lua`;
  cases.push({ name, args: [write(name, text), 'OUT'] });
});

function run(program, args, picture) {
  const command = program.endsWith('.js') ? process.execPath : program;
  const argv = (program.endsWith('.js') ? [program] : []).concat(args.map((a) => (a === 'OUT' ? picture : a)));
  return new Promise((resolve) => {
    const child = spawn(command, argv, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
    const stdout = [], stderr = [];
    child.stdout.on('data', (d) => stdout.push(d));
    child.stderr.on('data', (d) => stderr.push(d));
    child.on('close', (code, signal) => resolve({
      code: signal ? `signal ${signal}` : code,
      stdout: Buffer.concat(stdout),
      stderr: Buffer.concat(stderr),
      picture: fs.existsSync(picture) ? PNG.sync.read(fs.readFileSync(picture)) : null,
    }));
  });
}

// The first pixel that differs, and how many do.
function comparePictures(a, b) {
  if (!a || !b) return a === b ? null : `picture written by ${a ? 'native' : 'node'} only`;
  if (a.width !== b.width || a.height !== b.height) return `sizes ${a.width}x${a.height} and ${b.width}x${b.height}`;
  let differing = 0, first = null;
  for (let i = 0; i < a.data.length; i += 4) {
    if (a.data.readUInt32BE(i) !== b.data.readUInt32BE(i)) {
      if (differing++ === 0) first = `(${(i / 4) % a.width},${Math.floor(i / 4 / a.width)})`;
    }
  }
  return differing ? `${differing} pixels differ, the first at ${first}` : null;
}

// Where two texts part: the first line that differs, on each side.
function parting(a, b) {
  const [x, y] = [a.toString('utf8').split('\n'), b.toString('utf8').split('\n')];
  let line = 0;
  while (line < x.length && line < y.length && x[line] === y[line]) ++line;
  const show = (lines) => (line < lines.length ? JSON.stringify(lines[line].slice(0, 200)) : 'the end');
  return `line ${line + 1}: ${show(x)} against ${show(y)}`;
}

async function check(c, index) {
  const pictures = [path.join(work, `${index}.native.png`), path.join(work, `${index}.node.png`)];
  const [a, b] = await Promise.all([run(native, c.args, pictures[0]), run(twin, c.args, pictures[1])]);
  // The picture's path is the one part of a message that differs by design.
  const same = (x, y) => x.toString('utf8').split(pictures[0]).join('OUT') === y.toString('utf8').split(pictures[1]).join('OUT');
  const problems = [];
  if (a.code !== b.code) problems.push(`exit code ${a.code} (native) against ${b.code} (node)`);
  if (!same(a.stdout, b.stdout)) problems.push(`standard output, ${parting(a.stdout, b.stdout)}`);
  if (!same(a.stderr, b.stderr)) problems.push(`standard error, ${parting(a.stderr, b.stderr)}`);
  const pictureProblem = comparePictures(a.picture, b.picture);
  if (pictureProblem) problems.push(pictureProblem);
  for (const file of pictures) fs.rmSync(file, { force: true });
  return problems;
}

async function main() {
  const failures = [];
  let next = 0;
  const started = Date.now();
  async function worker() {
    while (next < cases.length) {
      const index = next++;
      const problems = await check(cases[index], index);
      if (problems.length) failures.push({ name: cases[index].name, args: cases[index].args, problems });
    }
  }
  await Promise.all(Array.from({ length: Math.max(1, os.cpus().length) }, worker));
  fs.rmSync(work, { recursive: true, force: true });

  failures.sort((x, y) => (x.name < y.name ? -1 : 1));
  for (const failure of failures.slice(0, 20))
    console.log(`DIFFERS ${failure.name} (${failure.args.join(' ')}):\n  ${failure.problems.join('\n  ')}`);
  const generated = failures.filter((f) => /^g\d+\.lua$/.test(f.name)).length;
  const inPixels = failures.filter((f) => f.problems.some((p) => p.includes('pixels differ'))).length;
  const inOutput = failures.filter((f) => f.problems.some((p) => p.startsWith('standard output'))).length;
  console.log(`${cases.length} runs compared (${count} generated scripts) in ${((Date.now() - started) / 1000).toFixed(1)} s: ` +
              `${failures.length} differ (${generated} of the generated scripts; ${inPixels} in pixels, ${inOutput} in printed output)`);
  return failures.length === 0 || reportOnly ? 0 : 1;
}

main().then((code) => process.exit(code), (error) => { console.error(error); process.exit(1); });
