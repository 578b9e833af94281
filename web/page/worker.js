// The Worker that runs the machine (quillon.js, built from the same core as
// the native program). It keeps the drive: IndexedDB mounted at /drive,
// filled from the build's files (/seed) on the first start, and written
// back after every slice of the machine that changed a file.
'use strict';

let started = false;
let ended = false;
let dirty = false;
let syncing = false;
let sending = [];
let waiting = null;  // the timer of an idle wait

const post = (message, transfer) => postMessage(message, transfer || []);

var Module = {
  noInitialRun: true,
  print: (text) => post({type: 'out', text}),
  printErr: (text) => post({type: 'err', text}),
  onExit: (code) => {
    ended = true;
    post({type: 'ended', code});
  },
  page: {
    showScreen: (bytes, cursor) => post({type: 'screen', bytes, cursor}, [bytes.buffer]),
    notice: (text) => post({type: 'notice', text}),
    // Bytes a port sends go to the page's line after the slice.
    lineSend: (index, byte) => (sending[index] = sending[index] || []).push(byte),
    lineFormat: (index, format) => post({type: 'line-format', index, format}),
  },
  onRuntimeInitialized: () => mountDrive(),
};

importScripts('quillon.js');

function isDirectory(path) {
  return FS.isDir(FS.stat(path).mode);
}

function copyTree(from, to) {
  for (const name of FS.readdir(from)) {
    if (name === '.' || name === '..') continue;
    const source = from + '/' + name, target = to + '/' + name;
    if (isDirectory(source)) {
      if (!FS.analyzePath(target).exists) FS.mkdir(target);
      copyTree(source, target);
    } else if (!FS.analyzePath(target).exists) {
      FS.writeFile(target, FS.readFile(source));
    }
  }
}

// Every change to the drive marks it for the next write-back.
function watchWrites() {
  for (const name of ['write', 'rename', 'unlink', 'rmdir', 'mkdir', 'truncate', 'ftruncate', 'writeFile']) {
    const original = FS[name];
    FS[name] = function () {
      if (started) dirty = true;
      return original.apply(this, arguments);
    };
  }
}

function syncDrive(done) {
  if (syncing) return;
  syncing = true;
  dirty = false;
  FS.syncfs(false, (error) => {
    syncing = false;
    // pending: a change came while this write-back ran; another follows.
    post({type: 'synced', ok: !error, error: error ? String(error) : '', pending: dirty});
    if (done) done(error);
    if (dirty) syncDrive();
  });
}

function mountDrive() {
  FS.mkdir('/drive');
  FS.mount(IDBFS, {}, '/drive');
  FS.syncfs(true, (error) => {
    if (error) post({type: 'notice', text: 'The drive could not be read from the browser store: ' + error});
    const fresh = !FS.readdir('/drive').some((n) => n.toUpperCase() === 'QUILLON.CFG');
    if (fresh) copyTree('/seed', '/drive');
    FS.chdir('/drive');
    watchWrites();
    const ready = () => post({type: 'ready', fresh, glyphs: Array.from(HEAPU32.subarray(
        Module._web_glyphs() >> 2, (Module._web_glyphs() >> 2) + 256))});
    if (fresh) syncDrive(ready);
    else ready();
  });
}

// The drive's files, for the page's file list: path and size.
function listFiles(dir, prefix, out) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = dir + '/' + name;
    if (isDirectory(path)) listFiles(path, prefix + name + '/', out);
    else out.push({name: prefix + name, size: FS.stat(path).size});
  }
  return out;
}

function exitStatus(error) {
  return error && error.name === 'ExitStatus' ? error.status : null;
}

function fail(error) {
  const status = exitStatus(error);
  if (status === null) post({type: 'err', text: 'quillon stopped: ' + error});
  if (!ended) {
    ended = true;
    post({type: 'ended', code: status === null ? 1 : status});
  }
  if (dirty) syncDrive();
}

const channel = new MessageChannel();
channel.port1.onmessage = slice;

// One slice of the machine, about 15 ms at most; then the Worker takes the
// page's messages, and waits when the kernel is idle.
function slice() {
  if (ended) return;
  let wait;
  try {
    wait = Module._web_run(15);
  } catch (error) {
    fail(error);
    return;
  }
  sending.forEach((bytes, index) => bytes && post({type: 'line-send', index, bytes: Uint8Array.from(bytes)}));
  sending = [];
  if (dirty) syncDrive();
  if (wait < 0) {
    if (!ended) {
      ended = true;
      post({type: 'ended', code: Module._web_exit_code()});
    }
    return;
  }
  if (wait === 0) channel.port2.postMessage(0);
  else waiting = setTimeout(() => {
    waiting = null;
    slice();
  }, wait);
}

// A received byte wakes an idle kernel, as the UART's interrupt does.
function wake() {
  if (waiting === null) return;
  clearTimeout(waiting);
  waiting = null;
  slice();
}

// The machine starts in the drive's root or in one of its directories
// (remote, operator: the run directories of the two ends of the link).
function start(args, dir) {
  started = true;
  if (dir) {
    const path = '/drive/' + dir;
    if (dir.split('/').includes('..') || !FS.analyzePath(path).exists || !isDirectory(path))
      post({type: 'notice', text: 'The drive has no directory ' + dir + ': the machine starts in its root.'});
    else FS.chdir(path);
  }
  try {
    Module.ccall('web_start', null, ['string'], [args]);
  } catch (error) {
    fail(error);
    return;
  }
  slice();
}

onmessage = (event) => {
  const m = event.data;
  switch (m.type) {
    case 'start': start(m.args, m.dir); break;
    case 'special': Module.ccall('web_key_special', null, ['string', 'number'], [m.name, m.mods]); break;
    case 'char': Module._web_key_char(m.code); break;
    case 'ctrl': Module._web_key_ctrl(m.code); break;
    case 'alt': Module._web_key_alt(m.code); break;
    case 'monitor': Module._web_key_monitor(); break;
    case 'line-attach': Module._web_attach_line(m.index); break;
    case 'line-detach': Module._web_detach_line(m.index); break;
    case 'line-bytes':
      for (const b of m.bytes) Module._web_line_byte(m.index, b);
      wake();
      break;
    case 'list': post({type: 'files', files: listFiles('/drive', '', [])}); break;
    case 'read':
      try {
        post({type: 'file', name: m.name, bytes: FS.readFile('/drive/' + m.name), purpose: m.purpose});
      } catch (error) {
        post({type: 'notice', text: 'Cannot read ' + m.name + ' from the drive: ' + error});
      }
      break;
    case 'write':
      try {
        FS.writeFile('/drive/' + m.name, m.bytes);
        dirty = true;
        syncDrive(() => post({type: 'files', files: listFiles('/drive', '', [])}));
      } catch (error) {
        post({type: 'notice', text: 'Cannot write ' + m.name + ' to the drive: ' + error});
      }
      break;
  }
};
