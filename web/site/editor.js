// The script editor: a textarea with a line-number gutter, two-space indenting and going to a line.

const INDENT = '  ';

export function createEditor(textarea, gutter) {
  let shownLines = 0;
  let escaped = false; // Esc, then Tab, leaves the editor as Tab does elsewhere

  function updateGutter() {
    const lines = textarea.value.split('\n').length;
    if (lines !== shownLines) {
      shownLines = lines;
      // Two lines more than the text, so the gutter can follow a textarea that
      // scrolls past its last line by the height of a scrollbar.
      gutter.textContent = `${Array.from({ length: lines }, (_, i) => i + 1).join('\n')}\n\n`;
    }
    gutter.scrollTop = textarea.scrollTop;
  }

  // Replaces from..to with text as typing would, so that undo takes it back.
  function replace(from, to, text) {
    textarea.setSelectionRange(from, to);
    const typed = text ? document.execCommand('insertText', false, text) : document.execCommand('delete');
    if (!typed) textarea.setRangeText(text, from, to, 'end');
  }

  function lineStart(value, at) {
    return value.lastIndexOf('\n', at - 1) + 1;
  }

  function indent(outdent) {
    const value = textarea.value;
    const { selectionStart: start, selectionEnd: end } = textarea;
    const from = lineStart(value, start);
    const multiline = value.slice(start, end).includes('\n');
    if (!outdent && !multiline) return replace(start, end, INDENT);
    // A selection that ends at the start of a line leaves that line alone.
    let to = value.indexOf('\n', end > start && value[end - 1] === '\n' ? end - 1 : end);
    if (to < 0) to = value.length;
    const block = value.slice(from, to);
    const changed = outdent ? block.replace(/^ {1,2}/gm, '') : block.replace(/^(?=.)/gm, INDENT);
    if (changed === block) return;
    replace(from, to, changed);
    if (multiline) return textarea.setSelectionRange(from, from + changed.length);
    const at = Math.max(from, start - (block.length - changed.length));
    textarea.setSelectionRange(at, at);
  }

  textarea.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      escaped = true;
      return;
    }
    const leave = escaped;
    escaped = false;
    if (event.key !== 'Tab' || leave || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    indent(event.shiftKey);
    updateGutter();
  });
  textarea.addEventListener('input', updateGutter);
  textarea.addEventListener('scroll', () => {
    gutter.scrollTop = textarea.scrollTop;
  });

  return {
    get value() {
      return textarea.value;
    },
    set value(text) {
      textarea.value = text;
      textarea.scrollTop = 0;
      updateGutter();
    },
    // Selects line n (from 1), shows it in the middle of the editor and focuses it.
    goToLine(n) {
      const lines = textarea.value.split('\n');
      const line = Math.min(Math.max(n, 1), lines.length);
      let from = 0;
      for (let i = 0; i < line - 1; i++) from += lines[i].length + 1;
      textarea.focus({ preventScroll: true });
      textarea.setSelectionRange(from, from + lines[line - 1].length);
      const lineHeight = parseFloat(getComputedStyle(textarea).lineHeight) || 20;
      textarea.scrollTop = Math.max(0, (line - 0.5) * lineHeight - textarea.clientHeight / 2);
      textarea.scrollLeft = 0;
      updateGutter();
      textarea.scrollIntoView({ block: 'nearest' });
    },
  };
}
