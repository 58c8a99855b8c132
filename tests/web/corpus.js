// Generated scripts for comparing two builds of the engine: random walks,
// polygons, whole-degree and huge headings, far coordinates, the marker,
// colours, the bit library, Goto targets from math.sin and math.cos,
// math.random, and printed results of Lua's math library. The same seed gives the same
// scripts. Used as a module (scripts(count, seed)) or from the command line:
//   node corpus.js OUTDIR [COUNT] [SEED]
'use strict';

// A small, well-mixed generator (mulberry32): reproducible on any node.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const COLORS = ['red', 'rot', 'green', 'gruen', 'blue', 'blau', 'yellow', 'orange', 'purple', 'pink',
                'grey', 'black', 'white', 'nocolor'];

function generator(next) {
  const int = (low, high) => low + Math.floor(next() * (high - low + 1));
  const pick = (list) => list[int(0, list.length - 1)];
  // Numbers as a script writes them: whole, with decimals, large, negative.
  const number = (scale) => {
    switch (int(0, 5)) {
      case 0: return String(int(-scale, scale));
      case 1: return (next() * 2 * scale - scale).toFixed(int(1, 6));
      case 2: return String(int(1, 9)) + 'e' + int(3, 12);
      case 3: return '-' + int(1, 9) + 'e' + int(3, 12);
      case 4: return String(next() * scale);
      default: return `${int(1, scale)}/${int(1, 7)}`;
    }
  };
  const angle = () => {
    switch (int(0, 4)) {
      case 0: return String(int(-360, 360));
      case 1: return String(int(-3600, 3600));
      case 2: return number(720);
      case 3: return String(int(1, 9) * 10 ** int(4, 15));
      default: return `360/${int(3, 40)}`;
    }
  };
  const color = () => (next() < 0.6 ? `turtle.SetColor("${pick(COLORS)}")`
                                   : `turtle.SetColor(${int(-300, 600)}, ${int(0, 255)}, ${number(300)})`);

  const kinds = {
    walk() {
      const lines = [];
      for (let i = int(10, 200); i > 0; --i) {
        const r = next();
        if (r < 0.4) lines.push(`turtle.${pick(['Go', 'vorwaerts'])}(${number(120)})`);
        else if (r < 0.7) lines.push(`turtle.${pick(['TurnLeft', 'TurnRight', 'links', 'rechts'])}(${angle()})`);
        else if (r < 0.8) lines.push(color());
        else if (r < 0.85) lines.push(`turtle.${pick(['PenUp', 'PenDown', 'PenToggle', 'stifthoch', 'stiftab'])}()`);
        else if (r < 0.9) lines.push(`turtle.SetAngle(${angle()})`);
        else if (r < 0.95) lines.push(`print(turtle.TurnLeft(${angle()}))`);
        else lines.push(`turtle.Goto(${int(-100, 900)}, ${int(-100, 700)})`);
      }
      return lines;
    },
    polygon() {
      const sides = int(3, 40);
      const lines = [`turtle.Goto(${int(100, 700)}, ${int(100, 500)})`, `turtle.SetAngle(${angle()})`, color()];
      const loops = int(1, 4);
      for (let k = 0; k < loops; ++k) {
        lines.push(`for i = 1, ${sides} do turtle.Go(${int(5, 300)}) turtle.TurnLeft(360 / ${sides}) end`);
        lines.push(`turtle.TurnRight(${angle()})`);
      }
      if (next() < 0.5) lines.push('turtle.Show()');
      return lines;
    },
    headings() {
      const step = pick([String(int(1, 359)), String(int(361, 100000)), number(1e6), '1e15', '-7e12', '0.5']);
      return [color(), `for i = 1, ${int(20, 400)} do`, `  turtle.Go(${int(1, 40)})`,
              `  turtle.TurnLeft(${step})`, `  if i % 37 == 0 then turtle.Show() end`, 'end'];
    },
    far() {
      const lines = [];
      for (let i = int(3, 20); i > 0; --i) {
        lines.push(`turtle.Goto(${number(1e7)}, ${number(1e7)})`);
        lines.push(`turtle.Go(${pick(['1e9', '-1e9', '123456789.5', '3e15', String(int(1000, 100000))])})`);
        lines.push(`turtle.TurnLeft(${angle()})`);
      }
      return lines;
    },
    curve() {
      const [cx, cy, r] = [int(0, 800), int(0, 600), int(10, 400)];
      const [a, b] = [int(1, 9), int(1, 9)];
      const steps = int(30, 720);
      return [color(), 'local sum = 0', `for i = 0, ${steps} do`,
              `  local t = i * 2 * math.pi / ${steps}`,
              `  local x, y = ${cx} + ${r} * math.cos(${a} * t), ${cy} + ${r} * math.sin(${b} * t + ${next().toFixed(3)})`,
              '  sum = sum + x * y', '  turtle.Goto(x, y)', 'end',
              'print(string.format("%.17g", sum))'];
    },
    bits() {
      const op = () => pick(['band', 'bor', 'bxor']);
      const lines = ['local v = ' + int(0, 2 ** 31)];
      for (let i = int(5, 40); i > 0; --i) {
        lines.push(`v = bit.${op()}(v, ${int(-(2 ** 40), 2 ** 40)})`);
        lines.push(`v = bit.${pick(['lshift', 'rshift', 'arshift'])}(v, ${int(0, 70)})`);
        if (next() < 0.3) lines.push('v = bit.bnot(v)');
        if (next() < 0.3) lines.push(`print(v, bit.mod(v, ${int(1, 1000)}))`);
        lines.push(`turtle.SetColor(bit.band(v, 255), bit.band(bit.rshift(v, 8), 255), bit.band(bit.rshift(v, 16), 255))`);
        lines.push(`turtle.Go(bit.band(v, 127)) turtle.TurnLeft(bit.band(v, 359))`);
      }
      return lines;
    },
    random() {
      // Unseeded, math.random starts from the clock.
      const lines = [`math.randomseed(${int(0, 2 ** 32)})`];
      lines.push(`for i = 1, ${int(20, 300)} do`,
                 '  turtle.Go(math.random(1, 40)) turtle.TurnLeft(math.random() * 360)',
                 '  if math.random(10) == 1 then turtle.SetColor(math.random(0, 255), math.random(255), 128) end',
                 'end', 'print(math.random(), math.random(1000))');
      return lines;
    },
    math() {
      const f = () => pick(['sin', 'cos', 'tan', 'asin', 'acos', 'atan', 'exp', 'log', 'log10', 'sqrt',
                            'sinh', 'cosh', 'tanh', 'floor', 'ceil', 'abs', 'deg', 'rad']);
      const lines = [];
      for (let i = int(5, 30); i > 0; --i) {
        const x = pick([number(10), number(1000), String(next()), '1e300', '-0.0']);
        lines.push(`print(string.format("%.17g %.17g %.17g", math.${f()}(${x}), math.atan2(${number(100)}, ${number(100)}), ${number(20)} ^ ${number(5)}))`);
        lines.push(`print(math.fmod(${number(1000)}, ${int(1, 97)}), ${number(50)} % ${int(1, 13)}, math.pow(${number(3)}, ${number(40)}))`);
      }
      lines.push(`turtle.Goto(400 + 300 * math.sin(${number(100)}), 300 + 200 * math.cos(${number(100)}))`);
      return lines;
    },
  };

  return (index) => {
    const names = Object.keys(kinds);
    const lines = [`-- generated script ${index}`];
    for (let parts = int(1, 3); parts > 0; --parts) lines.push(...kinds[names[(index + parts) % names.length]]());
    // Some end badly: with an error after drawing, or with os.exit.
    const ending = next();
    if (ending < 0.05) lines.push(`error("stopped at step ${index}")`);
    else if (ending < 0.08) lines.push('local t = nil; t.x = 1');
    else if (ending < 0.1) lines.push(`os.exit(${int(0, 7)})`);
    return lines.join('\n') + '\n';
  };
}

function scripts(count, seed = 20261216) {
  const make = generator(random(seed));
  return Array.from({ length: count }, (_, i) => make(i));
}

module.exports = { scripts };

if (require.main === module) {
  const fs = require('fs');
  const path = require('path');
  const [outDir, count = '1000', seed = '20261216'] = process.argv.slice(2);
  fs.mkdirSync(outDir, { recursive: true });
  scripts(Number(count), Number(seed)).forEach((text, i) =>
    fs.writeFileSync(path.join(outDir, `g${String(i).padStart(4, '0')}.lua`), text));
}
