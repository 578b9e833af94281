// The page: draws the PC's text screen on a canvas with the VGA font's
// glyphs, turns key events into the enhanced keyboard's keys, and gives the
// drive's files an upload, a download and an editor. The machine runs in a
// Worker (worker.js), so the page stays responsive while a word runs.
'use strict';

const columns = 80, rows = 25, cellWidth = 8, cellHeight = 16;
// The 16 colours of the PC's text mode.
const palette = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
// The cursor blinks as the VGA's does, about twice a second.
const blinkMs = 267;

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const statusLine = document.getElementById('status');
const worker = new Worker('worker.js');

// What the page's tests look at.
const quillon = window.quillon = {
  ready: false, ended: false, exitCode: null, syncs: 0, drivePending: false, output: [], notices: [],
  video: new Uint8Array(columns * rows * 2), glyphs: null, atlas: null,
};

let cursorVisible = false;
let cursorOn = true;
const shown = new Uint8Array(columns * rows * 2).fill(0xff);

// One atlas of the 256 glyphs for each of the 16 colours, each glyph made
// crisp (a pixel is set or not), so the screen scales without blur.
function buildAtlases(glyphs) {
  const white = document.createElement('canvas');
  white.width = 256 * cellWidth;
  white.height = cellHeight;
  const w = white.getContext('2d');
  w.font = '16px PxVGA';
  w.textBaseline = 'bottom';
  w.fillStyle = '#fff';
  for (let c = 0; c < 256; ++c) w.fillText(String.fromCodePoint(c === 0 ? 0x20 : glyphs[c]), c * cellWidth, cellHeight);
  const pixels = w.getImageData(0, 0, white.width, white.height);
  for (let i = 3; i < pixels.data.length; i += 4) {
    const on = pixels.data[i] >= 128;
    pixels.data[i - 3] = pixels.data[i - 2] = pixels.data[i - 1] = 255;
    pixels.data[i] = on ? 255 : 0;
  }
  w.putImageData(pixels, 0, 0);
  quillon.atlas = pixels;
  return palette.map((colour) => {
    const a = document.createElement('canvas');
    a.width = white.width;
    a.height = white.height;
    const x = a.getContext('2d');
    x.drawImage(white, 0, 0);
    x.globalCompositeOperation = 'source-in';
    x.fillStyle = colour;
    x.fillRect(0, 0, a.width, a.height);
    return a;
  });
}

// The glyph of a code as the page draws it: 16 rows of 8 pixels, 1 where set.
quillon.glyph = (code) => {
  const bits = [];
  for (let y = 0; y < cellHeight; ++y)
    for (let x = 0; x < cellWidth; ++x)
      bits.push(quillon.atlas.data[(y * 256 * cellWidth + code * cellWidth + x) * 4 + 3] ? 1 : 0);
  return bits;
};

let atlases = null;

// Bit 7 of an attribute (blink) is not shown, as in the terminal.
function drawCell(i) {
  const ch = quillon.video[2 * i], attribute = quillon.video[2 * i + 1];
  const x = (i % columns) * cellWidth, y = Math.floor(i / columns) * cellHeight;
  context.fillStyle = palette[(attribute >> 4) & 7];
  context.fillRect(x, y, cellWidth, cellHeight);
  context.drawImage(atlases[attribute & 15], ch * cellWidth, 0, cellWidth, cellHeight, x, y, cellWidth, cellHeight);
}

function drawScreen() {
  if (!atlases) return;
  for (let i = 0; i < columns * rows; ++i) {
    if (shown[2 * i] === quillon.video[2 * i] && shown[2 * i + 1] === quillon.video[2 * i + 1]) continue;
    drawCell(i);
    shown[2 * i] = quillon.video[2 * i];
    shown[2 * i + 1] = quillon.video[2 * i + 1];
  }
  drawCursor();
}

// The hardware cursor sits where the terminal front end leaves it: the
// start of the bottom row, scan lines 14 and 15 of the cell.
function drawCursor() {
  const i = (rows - 1) * columns;
  drawCell(i);
  if (cursorVisible && cursorOn) {
    context.fillStyle = palette[quillon.video[2 * i + 1] & 15];
    context.fillRect(0, (rows - 1) * cellHeight + 13, cellWidth, 2);
  }
}

setInterval(() => {
  cursorOn = !cursorOn;
  if (cursorVisible && atlases) drawCursor();
}, blinkMs);

// The largest whole multiple of 640 x 400 that fits the window.
function fitCanvas() {
  const scale = Math.max(1, Math.floor(Math.min((window.innerWidth - 32) / 640, (window.innerHeight - 96) / 400)));
  canvas.style.width = 640 * scale + 'px';
  canvas.style.height = 400 * scale + 'px';
}
window.addEventListener('resize', fitCanvas);
fitCanvas();

// The text of the screen, for the clipboard.
function screenText() {
  const lines = [];
  for (let r = 0; r < rows; ++r) {
    let line = '';
    for (let c = 0; c < columns; ++c) {
      const ch = quillon.video[2 * (r * columns + c)];
      line += String.fromCodePoint(ch === 0 ? 0x20 : quillon.glyphs[ch]);
    }
    lines.push(line.trimEnd());
  }
  return lines.join('\n');
}

// Keys: the names of the special keys as the machine knows them.
const specialKeys = {
  Enter: 'Enter', Escape: 'Esc', Tab: 'Tab', Backspace: 'Bksp', Home: 'Home', ArrowUp: 'Up', PageUp: 'PgUp',
  ArrowLeft: 'Left', ArrowRight: 'Right', End: 'End', ArrowDown: 'Down', PageDown: 'PgDn', Insert: 'Ins',
  Delete: 'Del',
};
for (let n = 1; n <= 12; ++n) specialKeys['F' + n] = 'F' + n;

// The key's place on the keyboard, whatever the layout: its US-layout character.
function physicalCharacter(code) {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  return {Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Semicolon: ';', Quote: "'",
    Backquote: '`', Backslash: '\\', Comma: ',', Period: '.', Slash: '/', Space: ' '}[code] || null;
}

function typeText(text) {
  for (const ch of text) {
    if (ch === '\r') continue;
    if (ch === '\n') worker.postMessage({type: 'special', name: 'Enter', mods: 0});
    else if (ch === '\t') worker.postMessage({type: 'special', name: 'Tab', mods: 0});
    else worker.postMessage({type: 'char', code: ch.codePointAt(0)});
  }
}
quillon.type = typeText;
// A file onto the drive, as the upload does.
quillon.write = (name, bytes) => worker.postMessage({type: 'write', name, bytes});

function typingTarget(event) {
  const t = event.target;
  return !(t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement);
}

document.addEventListener('keydown', (event) => {
  if (!typingTarget(event) || quillon.ended) return;
  const mods = (event.shiftKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.ctrlKey ? 4 : 0);
  const special = specialKeys[event.key];
  // AltGr (reported as Ctrl and Alt) types the character of the layout.
  const altGraph = event.getModifierState && event.getModifierState('AltGraph');
  if (altGraph && !special && [...event.key].length === 1) {
    worker.postMessage({type: 'char', code: event.key.codePointAt(0)});
  } else if (special) {
    worker.postMessage({type: 'special', name: special, mods});
  } else if (event.altKey) {
    const c = physicalCharacter(event.code);
    if (!c) return;
    worker.postMessage({type: 'alt', code: c.charCodeAt(0)});
  } else if (event.ctrlKey || event.metaKey) {
    // Ctrl-C copies and Ctrl-V pastes, as everywhere in a browser.
    if (event.code === 'KeyC' || event.code === 'KeyV' || event.metaKey) return;
    const c = physicalCharacter(event.code);
    // Ctrl-] is the monitor key: the host's own, never typed.
    if (c === ']') worker.postMessage({type: 'monitor'});
    else if (!c || c < 'a' || c > 'z') return;
    else worker.postMessage({type: 'ctrl', code: c.charCodeAt(0)});
  } else if ([...event.key].length === 1) {
    worker.postMessage({type: 'char', code: event.key.codePointAt(0)});
  } else {
    return;
  }
  event.preventDefault();
});

document.addEventListener('paste', (event) => {
  if (!typingTarget(event) || quillon.ended) return;
  typeText(event.clipboardData.getData('text/plain'));
  event.preventDefault();
});

document.addEventListener('copy', (event) => {
  if (!typingTarget(event) || !quillon.glyphs) return;
  event.clipboardData.setData('text/plain', screenText());
  event.preventDefault();
});

for (const button of document.querySelectorAll('#keys button[data-ctrl]'))
  button.onclick = () => worker.postMessage({type: 'ctrl', code: button.dataset.ctrl.charCodeAt(0)});
for (const button of document.querySelectorAll('#keys button[data-special]'))
  button.onclick = () => worker.postMessage({type: 'special', name: button.dataset.special, mods: +button.dataset.mods});
for (const button of document.querySelectorAll('#keys button[data-alt]'))
  button.onclick = () => worker.postMessage({type: 'alt', code: button.dataset.alt.charCodeAt(0)});
document.getElementById('monitor').onclick = () => worker.postMessage({type: 'monitor'});
for (const button of document.querySelectorAll('#keys button'))
  button.addEventListener('click', () => canvas.focus());

// Full screen with the keyboard locked, so Ctrl-W, Ctrl-T, Ctrl-N and
// Ctrl-Tab reach the machine where the browser offers Keyboard Lock.
document.getElementById('fullscreen').onclick = async () => {
  try {
    await document.documentElement.requestFullscreen();
    if (navigator.keyboard && navigator.keyboard.lock) await navigator.keyboard.lock();
  } catch (error) {
    notice('Full screen is not available: ' + error.message);
  }
};

function notice(text) {
  quillon.notices.push(text);
  const item = document.createElement('li');
  item.textContent = text;
  document.getElementById('notices').append(item);
}

// quillon's arguments from the page's URL: the kernel, the DOS switches and
// quillon's own options.
function argumentsFromUrl(params) {
  const args = [];
  if (params.get('kernel') === 'remote') args.push('/REMOTE');
  if (params.get('kernel') === 'ipsx') args.push('/X');
  for (const s of ['nobios', 'setclock', 'showclock', 'slowvideo']) if (params.has(s)) args.push('/' + s.toUpperCase());
  if (params.get('args')) args.push(params.get('args'));
  return args.join(' ');
}

const params = new URLSearchParams(location.search);
const form = document.getElementById('settings');
form.kernel.value = params.get('kernel') || 'desktop';
for (const s of ['nobios', 'setclock', 'showclock', 'slowvideo']) form[s].checked = params.has(s);
form.args.value = params.get('args') || '';
form.dir.value = params.get('dir') || '';
form.onsubmit = (event) => {
  event.preventDefault();
  const p = new URLSearchParams();
  if (form.kernel.value !== 'desktop') p.set('kernel', form.kernel.value);
  for (const s of ['nobios', 'setclock', 'showclock', 'slowvideo']) if (form[s].checked) p.set(s, '');
  if (form.args.value.trim()) p.set('args', form.args.value.trim());
  if (form.dir.value.trim()) p.set('dir', form.dir.value.trim());
  location.search = p.toString();
};

document.getElementById('restart').onclick = () => location.reload();

// The drive's files.
function showFiles(files) {
  const list = document.getElementById('files');
  list.replaceChildren();
  for (const f of files) {
    const item = document.createElement('li');
    const download = document.createElement('button');
    download.textContent = 'Download';
    download.onclick = () => worker.postMessage({type: 'read', name: f.name, purpose: 'download'});
    const edit = document.createElement('button');
    edit.textContent = 'Edit';
    edit.onclick = () => worker.postMessage({type: 'read', name: f.name, purpose: 'edit'});
    item.append(f.name + ' (' + f.size + ' bytes) ', download, ' ', edit);
    list.append(item);
  }
}

function fileArrived(m) {
  if (m.purpose === 'download') {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([m.bytes]));
    link.download = m.name.split('/').pop();
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    return;
  }
  // Text files are in code page 437 with DOS line ends, edited as Unicode.
  const toUnicode = (b) => (b < 0x80 || !quillon.glyphs ? String.fromCharCode(b) : String.fromCodePoint(quillon.glyphs[b]));
  document.getElementById('editing').textContent = m.name;
  document.getElementById('text').value = Array.from(m.bytes, toUnicode).join('');
  document.getElementById('editor').hidden = false;
}

document.getElementById('save').onclick = () => {
  const name = document.getElementById('editing').textContent;
  const text = document.getElementById('text').value.replace(/\r?\n/g, '\r\n');
  const codes = new Map(quillon.glyphs.map((u, i) => [u, i]).filter(([, i]) => i >= 0x80).reverse());
  const bytes = Uint8Array.from([...text], (ch) => {
    const u = ch.codePointAt(0);
    return u < 0x80 ? u : (codes.get(u) ?? 0x3f);
  });
  worker.postMessage({type: 'write', name, bytes});
};
document.getElementById('close').onclick = () => { document.getElementById('editor').hidden = true; };

document.getElementById('upload').onchange = async (event) => {
  for (const file of event.target.files)
    worker.postMessage({type: 'write', name: file.name, bytes: new Uint8Array(await file.arrayBuffer())});
  event.target.value = '';
};

// Resetting empties the browser's store; the next start fills the drive again.
document.getElementById('reset').onclick = () => {
  if (!confirm('Reset the drive to its first contents? Your files on it are lost.')) return;
  worker.terminate();
  const request = indexedDB.deleteDatabase('/drive');
  request.onsuccess = request.onerror = request.onblocked = () => location.reload();
};

// The serial ports' lines: a device through Web Serial or a WebSocket. The
// format is the one the kernel set last (the rate, data bits, parity and
// stop bits of its AUX section); a device is opened again when it changes.
const ports = [0, 1, 2, 3].map((index) => ({index, format: {baudRate: 9600}, kind: null, send: null, close: null}));

function portStatus(p, text) {
  document.getElementById('port-status-' + p.index).textContent = text;
}

function detach(p) {
  if (p.close) p.close();
  p.kind = p.send = p.close = null;
  worker.postMessage({type: 'line-detach', index: p.index});
  portStatus(p, 'unconnected');
}

function attachWebSocket(p, url) {
  detach(p);
  const socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  p.kind = 'websocket';
  p.close = () => socket.close();
  socket.onopen = () => {
    p.send = (bytes) => socket.send(bytes);
    worker.postMessage({type: 'line-attach', index: p.index});
    portStatus(p, 'attached to ' + url);
  };
  socket.onmessage = (event) => worker.postMessage({type: 'line-bytes', index: p.index, bytes: new Uint8Array(event.data)});
  socket.onerror = () => portStatus(p, 'the WebSocket ' + url + ' could not be opened');
  socket.onclose = () => {
    if (p.close) detach(p);
  };
}

async function openDevice(p, device) {
  const parity = {N: 'none', E: 'even', O: 'odd'}[p.format.parity] || 'none';
  await device.open({baudRate: p.format.baudRate || 9600, dataBits: p.format.dataBits || 8, parity,
    stopBits: p.format.stopBits || 1});
  const writer = device.writable.getWriter();
  const reader = device.readable.getReader();
  p.send = (bytes) => writer.write(bytes);
  p.close = async () => {
    p.close = null;
    await reader.cancel().catch(() => {});
    reader.releaseLock();
    writer.releaseLock();
    await device.close().catch(() => {});
  };
  (async () => {
    for (;;) {
      const {value, done} = await reader.read().catch(() => ({done: true}));
      if (done) break;
      worker.postMessage({type: 'line-bytes', index: p.index, bytes: value});
    }
  })();
}

async function attachDevice(p) {
  try {
    const device = await navigator.serial.requestPort();
    detach(p);
    p.kind = 'device';
    p.device = device;
    await openDevice(p, device);
    worker.postMessage({type: 'line-attach', index: p.index});
    portStatus(p, 'attached to a serial device');
  } catch (error) {
    portStatus(p, 'no serial device attached: ' + error.message);
  }
}

async function formatChanged(p, format) {
  const same = JSON.stringify(format) === JSON.stringify(p.format);
  p.format = format;
  if (same || p.kind !== 'device' || !p.close) return;
  const send = p.send;
  await p.close();
  try {
    await openDevice(p, p.device);
  } catch (error) {
    p.send = send;
    portStatus(p, 'the device could not take ' + format.baudRate + ' baud: ' + error.message);
  }
}

function showPorts() {
  const list = document.getElementById('ports');
  for (const p of ports) {
    const item = document.createElement('li');
    const url = document.createElement('input');
    url.size = 30;
    url.value = 'ws://' + (location.hostname || '127.0.0.1') + ':' + (Number(location.port || 80) + 1) + '/link';
    const connect = document.createElement('button');
    connect.textContent = 'WebSocket';
    connect.onclick = () => attachWebSocket(p, url.value);
    const device = document.createElement('button');
    device.textContent = 'Serial device';
    device.disabled = !navigator.serial;
    device.title = navigator.serial ? '' : 'this browser has no Web Serial';
    device.onclick = () => attachDevice(p);
    const off = document.createElement('button');
    off.textContent = 'Detach';
    off.onclick = () => detach(p);
    const status = document.createElement('span');
    status.id = 'port-status-' + p.index;
    status.textContent = ' unconnected';
    item.append('COM' + (p.index + 1) + ' ', device, ' ', url, ' ', connect, ' ', off, ' ', status);
    list.append(item);
  }
}
showPorts();
quillon.attachWebSocket = (index, url) => attachWebSocket(ports[index], url);

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'ready':
      quillon.glyphs = m.glyphs;
      document.fonts.load('16px PxVGA').then(() => {
        atlases = buildAtlases(m.glyphs);
        drawScreen();
        quillon.ready = true;
        statusLine.textContent = m.fresh ? 'A new drive with the kernels and the examples.' : 'The drive as you left it.';
        worker.postMessage({type: 'start', args: argumentsFromUrl(params), dir: params.get('dir') || ''});
        worker.postMessage({type: 'list'});
        canvas.focus();
      });
      break;
    case 'screen':
      quillon.video = m.bytes;
      cursorVisible = m.cursor;
      drawScreen();
      break;
    case 'out':
      quillon.output.push(m.text);
      document.getElementById('output').textContent = quillon.output.join('\n');
      break;
    case 'err':
      quillon.output.push(m.text);
      notice(m.text);
      break;
    case 'notice': notice(m.text); break;
    case 'synced':
      quillon.syncs += 1;
      quillon.drivePending = m.pending;
      if (!m.ok) notice('The drive could not be written to the browser store: ' + m.error);
      break;
    case 'files': showFiles(m.files); break;
    case 'line-send':
      if (ports[m.index].send) ports[m.index].send(m.bytes);
      break;
    case 'line-format': formatChanged(ports[m.index], m.format); break;
    case 'file': fileArrived(m); break;
    case 'ended':
      quillon.ended = true;
      quillon.exitCode = m.code;
      statusLine.textContent = 'The machine has ended (exit code ' + m.code + ').';
      document.getElementById('output').textContent = quillon.output.join('\n');
      document.getElementById('ended').hidden = false;
      break;
  }
};
