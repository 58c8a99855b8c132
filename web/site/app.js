// The playground page: runs the editor's script in a worker and shows its picture, output and outcome.
import { createEditor } from './editor.js';
import { Runner } from './runner.js';
import { linkTo, scriptIn } from './share.js';

const STARTER = `-- A square in four colours. Change it, then Run (Ctrl+Enter).
local colors = { "red", "yellow", "green", "blue" }
for i = 1, 4 do
  turtle.SetColor(colors[i])
  turtle.Go(200)
  turtle.TurnLeft(90)
end
`;

const $ = (id) => document.getElementById(id);
const editor = createEditor($('source'), $('gutter'));
const canvas = $('picture');
const context = canvas.getContext('2d');
const output = $('console');
const speed = $('speed');

let state = 'loading';
let scriptName = 'script.lua';
let runName = null; // the name of the script whose picture is shown
let outcome = null; // [state, status] of the last finished run, shown again after watching it
let watchable = false; // the current worker has a finished run to replay
let watching = false;
let round = 0; // tells the frames of one watching from those of an earlier one

function setState(next, status) {
  state = next;
  document.body.dataset.state = next;
  $('status').textContent = status;
  $('stop').disabled = next !== 'running';
  $('watch').disabled = !watchable || next === 'running';
}

function setName(name) {
  scriptName = name;
  $('script-name').textContent = name;
}

function show(picture) {
  if (picture) context.putImageData(new ImageData(picture, canvas.width, canvas.height), 0, 0);
}

function clearPicture() {
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
}

function line(className, ...parts) {
  const element = document.createElement('div');
  element.className = className;
  element.append(...parts);
  return element;
}

// The error text, with its "NAME:LINE:" as a button that selects that line in the editor.
function errorLine(error, name, number) {
  const place = `${name}:${number}:`;
  const at = number > 0 ? error.indexOf(place) : -1;
  if (at < 0) return line('error', error);
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'place';
  button.textContent = place;
  button.title = `Go to line ${number}`;
  button.addEventListener('click', () => editor.goToLine(number));
  return line('error', error.slice(0, at), button, error.slice(at + place.length));
}

function showOutput({ text, earlier }, ending) {
  const parts = [];
  if (earlier) parts.push(line('note', `… ${earlier} earlier lines not shown`));
  if (text) parts.push(text);
  if (ending) parts.push(ending);
  output.replaceChildren(...parts);
  output.scrollTop = output.scrollHeight;
}

function ended(result, name) {
  const ms = result.seconds * 1000;
  if (result.ending === 'ok') return ['done', `Done in ${ms < 10 ? ms.toFixed(1) : Math.round(ms)} ms`, null];
  if (result.ending === 'exit') {
    return ['done', `os.exit(${result.exitCode})`, line('note', `The script ended with os.exit(${result.exitCode}).`)];
  }
  const status = result.ending === 'outOfMemory' ? 'Out of memory' : result.line > 0 ? `Error at line ${result.line}` : 'Error';
  return ['error', status, errorLine(result.error || `The script failed (${result.ending}).`, name, result.line)];
}

const runner = new Runner({
  async ready() {
    await restoring;
    if (state === 'loading') setState('ready', 'Ready');
  },
  failed(message) {
    if (state !== 'loading' && state !== 'running') return;
    watchable = false;
    output.replaceChildren(line('error', `The engine could not be loaded: ${message}`));
    setState('error', 'The engine could not be loaded');
  },
  progress({ picture, output: printed }) {
    show(picture);
    showOutput(printed);
  },
  done({ result, picture, output: printed }) {
    show(picture);
    const [next, status, ending] = ended(result, runName);
    showOutput(printed, ending);
    outcome = [next, status];
    // A script that ran out of memory leaves a large worker behind: let it go.
    watchable = result.ending !== 'outOfMemory';
    if (!watchable) runner.stop();
    setState(next, status);
  },
  crashed({ message, output: printed }) {
    watching = watchable = false;
    runner.stop();
    showOutput(printed || { text: '', earlier: 0 }, line('error', `The engine stopped unexpectedly: ${message}`));
    setState('error', 'The engine stopped');
  },
  frame({ picture, done, total, round: of }) {
    if (!watching || of !== round) return;
    show(picture);
    if (done >= total) {
      watching = false;
      return setState(...outcome);
    }
    requestAnimationFrame(() => {
      if (watching && of === round) runner.advance(round, speed.value === speed.max ? total : 2 ** Number(speed.value));
    });
  },
});

function run() {
  watching = watchable = false;
  runName = scriptName;
  clearPicture();
  output.replaceChildren();
  setState('running', 'Running…');
  runner.run(runName, editor.value);
}

function stop() {
  if (state !== 'running') return;
  if (!watching) {
    runner.stop();
    watchable = false;
  }
  watching = false;
  setState('stopped', 'Stopped');
}

function watch() {
  if (!watchable || state === 'running') return;
  watching = true;
  clearPicture();  // the drawing plays again from the empty canvas
  setState('running', 'Watching…');
  runner.replay(++round);
}

function showSpeed() {
  const steps = 2 ** Number(speed.value);
  $('speed-text').textContent = speed.value === speed.max ? 'all at once' : `${steps} step${steps > 1 ? 's' : ''} a frame`;
}

function download() {
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${(runName || scriptName).replace(/\.lua$/i, '')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }, 'image/png');
}

async function share() {
  const link = await linkTo(editor.value);
  const field = $('link');
  field.value = link;
  field.hidden = false;
  let note = 'Copied to the clipboard.';
  try {
    await navigator.clipboard.writeText(link);
  } catch {
    note = 'Copy the link to share the script.';
  }
  $('link-note').textContent = note;
}

// Puts a shared script from the page address into the editor; it does not run it.
async function restore() {
  try {
    const source = await scriptIn(location.hash);
    if (source === null) return;
    editor.value = source;
    setName('script.lua');
  } catch {
    output.replaceChildren(line('error', 'The script in this link cannot be read: the link is damaged or incomplete.'));
  }
}

async function loadExample() {
  const select = $('examples');
  const name = select.value;
  select.value = '';
  if (!name) return;
  try {
    const response = await fetch(`examples/${encodeURIComponent(name)}`);
    if (!response.ok) throw new Error(response.statusText);
    editor.value = await response.text();
    setName(name);
  } catch (error) {
    output.replaceChildren(line('error', `The example ${name} cannot be loaded: ${error.message}`));
  }
}

async function listExamples() {
  try {
    const response = await fetch('examples/index.json');
    if (!response.ok) return;
    for (const name of await response.json()) $('examples').append(new Option(name.replace(/\.lua$/, ''), name));
  } catch {
    // Without the list, the menu offers nothing.
  }
}

editor.value = STARTER;
clearPicture();
showSpeed();
const restoring = restore();
listExamples();

$('run').addEventListener('click', run);
$('stop').addEventListener('click', stop);
$('watch').addEventListener('click', watch);
$('download').addEventListener('click', download);
$('share').addEventListener('click', share);
$('examples').addEventListener('change', loadExample);
speed.addEventListener('input', showSpeed);
window.addEventListener('hashchange', restore);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    run();
  }
});
