// The page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. It boots the desktop kernel, types at it with real key
// events, checks the screen memory and the drawn glyphs, saves a session
// and boots it again after a reload, runs an example, passes bytes over a
// serial port attached to a WebSocket, opens the monitor with its key, ends
// with Alt-X, and joins the remote kernel and its operator end in two tabs
// through the relay.
// Every wait is bounded: a fault fails within seconds.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {serve} = require('../server.js');
const {relay} = require('../relay.js');
const {WebSocket} = require('ws');

const pageDir = path.resolve(process.env.QUILLON_PAGE_DIR || path.join(__dirname, '../../build-web/page'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const waitMs = 20000;

// The IPS screen (16 rows of 64) as the window shows it in video memory:
// rows 5-20, columns 9-72; bit 7 (inverse) dropped.
function ipsScreen(video) {
  const lines = [];
  for (let r = 0; r < 16; ++r) {
    let line = '';
    for (let c = 0; c < 64; ++c) line += String.fromCharCode(video[2 * ((4 + r) * 80 + 8 + c)] & 0x7f);
    lines.push(line.replace(/[\x00-\x1f]/g, ' ').trimEnd());
  }
  return lines;
}

// Output follows on the line where the last output ended.
const lastWord = (line) => line.trim().split(' ').pop();

async function screenLines(page) {
  return ipsScreen(await page.evaluate(() => Array.from(window.quillon.video)));
}

// Waits until a line of the IPS screen satisfies the test; fails with the screen.
async function waitForLine(page, matches, what) {
  const until = Date.now() + waitMs;
  for (;;) {
    const lines = await screenLines(page);
    const index = lines.findIndex(matches);
    if (index >= 0) return {index, lines};
    if (Date.now() > until) assert.fail('no line ' + what + ' on the IPS screen:\n' + lines.join('\n'));
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Polled on a timer: a page in a background tab draws no frames, so a wait
// polled at each frame would never end there.
function waitFor(page, test, ...args) {
  return page.waitForFunction(test, {polling: 100, timeout: waitMs}, ...args);
}

// Waits for the monitor's top row (the whole window's first row) to say it.
function waitForMonitor(page, text) {
  return waitFor(page, (t) => String.fromCharCode(...window.quillon.video.slice(0, 160).filter((_, i) => i % 2 === 0))
    .includes(t), text);
}

async function typeLine(page, text) {
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

async function openPage(browser, url, banner = 'IPS desktop kernel') {
  const page = await browser.newPage();
  page.setDefaultTimeout(waitMs);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setViewport({width: 1400, height: 1000});
  await page.goto(url);
  await waitFor(page, () => window.quillon && window.quillon.ready);
  await waitForLine(page, (l) => l.includes(banner), 'with the banner ' + banner);
  return {page, errors};
}

test('the desktop kernel on the page', {timeout: 180000}, async (t) => {
  assert.ok(fs.existsSync(path.join(pageDir, 'quillon.wasm')), 'the page is built in ' + pageDir);
  const {server, url} = await new Promise((resolve) => serve(pageDir, 0, (server, url) => resolve({server, url})));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quillon-page-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, headless: true, args, timeout: waitMs,
    protocolTimeout: waitMs});
  t.after(async () => {
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  });

  let {page, errors} = await openPage(browser, url);

  await t.test('3 4 + . shows 7, in screen memory and drawn with the font', async () => {
    await typeLine(page, '3 4 + .');
    const {index, lines} = await waitForLine(page, (l) => lastWord(l) === '7', 'that ends in 7');
    const column = lines[index].lastIndexOf('7');
    // The cell of the 7 on the canvas, in screen pixels, and the glyph.
    const region = await page.evaluate((row, column) => {
      const c = document.getElementById('screen').getBoundingClientRect();
      const scale = c.width / 640;
      return {x: c.left + (8 + column) * 8 * scale, y: c.top + (4 + row) * 16 * scale, scale};
    }, index, column);
    const shot = await page.screenshot({encoding: 'base64', clip: {x: region.x, y: region.y,
      width: 8 * region.scale, height: 16 * region.scale}});
    const drawn = await page.evaluate(async (png, scale) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + png;
      await image.decode();
      const c = document.createElement('canvas');
      c.width = image.width;
      c.height = image.height;
      const x = c.getContext('2d');
      x.drawImage(image, 0, 0);
      const bits = [];
      for (let y = 0; y < 16; ++y)
        for (let i = 0; i < 8; ++i) {
          const p = x.getImageData(Math.floor((i + 0.5) * scale), Math.floor((y + 0.5) * scale), 1, 1).data;
          bits.push(p[0] + p[1] + p[2] > 3 * 128 ? 1 : 0);
        }
      return bits;
    }, shot, region.scale);
    const glyph = await page.evaluate(() => window.quillon.glyph('7'.charCodeAt(0)));
    assert.ok(glyph.some((b) => b === 1), 'the font has a glyph for 7');
    assert.deepStrictEqual(drawn, glyph);
  });

  await t.test('a word defined, the session saved and booted again after a reload', async () => {
    await typeLine(page, ': SQ DUP * ;');
    await typeLine(page, '5 SQ .');
    await waitForLine(page, (l) => lastWord(l) === '25', 'that ends in 25');
    const syncs = await page.evaluate(() => window.quillon.syncs);
    await typeLine(page, 'S" WORK.BIN " SAVE');
    await waitFor(page, (n) => window.quillon.syncs > n && !window.quillon.drivePending, syncs);
    await page.close();
    ({page, errors} = await openPage(browser, url + '?args=--kernel+WORK.BIN'));
    await typeLine(page, '6 SQ .');
    await waitForLine(page, (l) => lastWord(l) === '36', 'that ends in 36');
    if (process.env.QUILLON_PAGE_SHOT) await page.screenshot({path: process.env.QUILLON_PAGE_SHOT});
  });

  await t.test('an example program runs through INCLUDE', async () => {
    await typeLine(page, 'S" SIEVE.IPS " INCLUDE');
    await waitForLine(page, (l) => l.includes('primes below 8192: 1028 largest: 8191'), 'with the sieve\'s result');
  });

  // QUILLON.CFG names /bin/sh as OSCLI-CMD, as natively.
  await t.test('a command runs nothing and the page says so', async () => {
    await typeLine(page, 'S" echo hello " OSCLI 5 .');
    await waitFor(page, () => window.quillon.notices.some((n) => n.startsWith('Commands cannot run in a browser')));
    await waitForLine(page, (l) => lastWord(l) === '5', 'that ends in 5');
  });

  await t.test('a serial port set up in the page editor and attached to a WebSocket through the relay carries bytes both ways', async () => {
    const {server: relayServer, url: relayUrl} = await new Promise((resolve) => relay(0, (server, url) => resolve({server, url})));
    t.after(() => relayServer.close());
    // QUILLON.CFG gets an AUX section in the page's editor.
    await page.evaluate(() => [...document.querySelectorAll('#files li')]
      .find((li) => li.textContent.startsWith('QUILLON.CFG ')).querySelectorAll('button')[1].click());
    await waitFor(page, () => !document.getElementById('editor').hidden &&
      document.getElementById('text').value.includes('DESKTOP-KERNAL-BIN'));
    const syncs = await page.evaluate(() => window.quillon.syncs);
    await page.evaluate(() => {
      document.getElementById('text').value += '\nAUX = 1\n  SETTINGS = 9600,N,8,1\nEND\n';
      document.getElementById('save').click();
    });
    await waitFor(page, (n) => window.quillon.syncs > n && !window.quillon.drivePending, syncs);
    await page.close();
    ({page, errors} = await openPage(browser, url));
    const peer = new WebSocket(relayUrl + 'line');
    const received = [];
    peer.binaryType = 'arraybuffer';
    peer.onmessage = (event) => received.push(...new Uint8Array(event.data));
    await new Promise((resolve, reject) => {
      peer.onopen = resolve;
      peer.onerror = reject;
    });
    t.after(() => peer.close());
    await page.evaluate((u) => window.quillon.attachWebSocket(0, u), relayUrl + 'line');
    await waitFor(page, () => document.getElementById('port-status-0').textContent.startsWith('attached'));
    await typeLine(page, '65 1 SER! 66 1 SER!');
    const until = Date.now() + waitMs;
    while (received.length < 2 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    assert.deepStrictEqual(received, [65, 66]);
    peer.send(Uint8Array.from([67]));
    await new Promise((r) => setTimeout(r, 200));
    await typeLine(page, '1 SER? . 1 SER@ .');
    await waitForLine(page, (l) => l.trim().endsWith('1 67'), 'that ends in 1 67');
  });

  await t.test('the interrupt key, Ctrl-G, stops a word that never ends; the line typed meanwhile follows', async () => {
    await typeLine(page, ': L ANFANG 0 ENDE? ; L');
    await new Promise((r) => setTimeout(r, 300));
    await typeLine(page, '6 7 * .');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyG');
    await page.keyboard.up('Control');
    await waitForLine(page, (l) => l.trim() === '42', 'that shows 42');
  });

  await t.test('the monitor key, Ctrl-], opens the monitor over a loop that never ticks; keys step it and go on, and the window comes back unchanged', async () => {
    const row = (video, r) => String.fromCharCode(...video.slice(160 * r, 160 * (r + 1)).filter((_, i) => i % 2 === 0));
    await typeLine(page, ': L ANFANG 0 ENDE? ; L');
    await new Promise((r) => setTimeout(r, 300));
    const before = await page.evaluate(() => Array.from(window.quillon.video));
    await page.keyboard.down('Control');
    await page.keyboard.press('BracketRight');
    await page.keyboard.up('Control');
    await waitForMonitor(page, 'quillon monitor: the monitor key');
    const video = await page.evaluate(() => Array.from(window.quillon.video));
    assert.match(row(video, 24), /s:step i:into o:out c:go/);
    const rows = Array.from({length: 25}, (_, r) => row(video, r));
    assert.ok(rows.some((l) => /^ +ip #[0-9A-F]{4}/.test(l)), 'the monitor shows ip:\n' + rows.join('\n'));
    await page.keyboard.press('KeyS');
    await waitForMonitor(page, 'quillon monitor: stepped');
    await page.keyboard.press('KeyC');
    await waitFor(page, (b) => window.quillon.video.every((x, i) => x === b[i]), before);
    // The loop runs on: the interrupt key stops it, and the keys the monitor
    // took never reached the kernel.
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyG');
    await page.keyboard.up('Control');
    await typeLine(page, '5 8 * .');
    await waitForLine(page, (l) => l.trim() === '40', 'that shows 40');
  });

  await t.test('Alt-X ends the machine with the credit lines and a restart button', async () => {
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyX');
    await page.keyboard.up('Alt');
    await waitFor(page, () => window.quillon.ended);
    const state = await page.evaluate(() => ({code: window.quillon.exitCode, output: window.quillon.output.join('\n'),
      restart: !document.getElementById('ended').hidden}));
    assert.strictEqual(state.code, 0);
    assert.match(state.output, /quillon: the IPS virtual machine/);
    assert.ok(state.restart);
    assert.deepStrictEqual(errors, []);
  });
  await t.test('the remote kernel and its operator end talk between two tabs through the relay', async () => {
    const {server: relayServer, url: relayUrl} = await new Promise((resolve) => relay(0, (server, url) => resolve({server, url})));
    t.after(() => relayServer.close());
    const remote = await openPage(browser, url + '?dir=remote', 'IPS remote kernel');
    const operator = await openPage(browser, url + '?dir=operator', 'IPS operator end');
    for (const end of [remote, operator]) {
      await end.page.evaluate((u) => window.quillon.attachWebSocket(0, u), relayUrl + 'link');
      await waitFor(end.page, () => document.getElementById('port-status-0').textContent.startsWith('attached'));
    }
    await operator.page.bringToFront();
    await typeLine(operator.page, 'S" : SQ DUP * ; 12 SQ . " SENDCMD');
    // The remote answers in its telemetry frames, one about every ten seconds.
    const until = Date.now() + 60000;
    for (;;) {
      const lines = await screenLines(operator.page);
      if (lines.some((l) => / 144( |$)/.test(l) || l.trim().startsWith('144')) && lines.some((l) => l.includes('accepted 1'))) break;
      if (Date.now() > until) assert.fail('the operator end shows no 144 and accepted 1:\n' + lines.join('\n'));
      await new Promise((r) => setTimeout(r, 250));
    }
    assert.deepStrictEqual([...remote.errors, ...operator.errors], []);
    await Promise.all([remote.page.close(), operator.page.close()]);
  });

  await t.test('--monitor opens the monitor over the page before the first step; c boots the kernel', async () => {
    const p = await browser.newPage();
    await p.goto(url + '?args=--monitor');
    await waitForMonitor(p, 'quillon monitor: opened before the first step');
    await p.keyboard.press('KeyC');
    await waitForLine(p, (l) => l.includes('IPS desktop kernel'), 'with the banner');
    await p.close();
  });

  await t.test('a kernel that cannot be opened ends with its error number and message on the page', async () => {
    const p = await browser.newPage();
    await p.goto(url + '?args=--kernel+NOPE.BIN');
    await waitFor(p, () => window.quillon.ended);
    const state = await p.evaluate(() => ({code: window.quillon.exitCode, output: window.quillon.output.join('\n'),
      status: document.getElementById('status').textContent}));
    assert.strictEqual(state.code, 2);
    assert.match(state.output, /Runtime error 002 at/);
    assert.match(state.output, /cannot open the kernel file NOPE.BIN/);
    assert.match(state.status, /exit code 2/);
    await p.close();
  });
});
