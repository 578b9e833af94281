// The page in headless chromium: its load time from a local server, and the
// four programs of compare.sh in the browser.
//
//   node bench/page.js [ROUNDS]     default 3; the page built (web/build.sh)
//
// Load: from the navigation to the kernel's banner on the screen, on a new
// browser profile (the first start, which fills the drive) and on a reload
// (the drive read back from IndexedDB). Programs: each is loaded through
// INCLUDE, then the wall time from the key that submits "N BENCH ." to its
// result on the screen (within a tick of 20 ms on either side).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const root = path.resolve(__dirname, '..');
const puppeteer = require(path.join(root, 'web/node_modules/puppeteer-core'));
const {serve} = require(path.join(root, 'web/server.js'));

const rounds = Number(process.argv[2] || 3);
const workloads = {loop: [10000, '-2432'], sieve: [2000, '1028'], fib: [10, '-2672'], calls: [4000, '-1536']};
const waitMs = 120000;

function ipsText(video) {
  let text = '';
  for (let r = 0; r < 16; ++r) {
    for (let c = 0; c < 64; ++c) text += String.fromCharCode(video[2 * ((4 + r) * 80 + 8 + c)] & 0x7f);
    text += '\n';
  }
  return text;
}

async function waitForText(page, pattern) {
  await page.waitForFunction((source, text) => {
    const v = window.quillon.video;
    let s = '';
    for (let r = 0; r < 16; ++r) {
      for (let c = 0; c < 64; ++c) s += String.fromCharCode(v[2 * ((4 + r) * 80 + 8 + c)] & 0x7f);
      s += '\n';
    }
    return new RegExp(source).test(s);
  }, {timeout: waitMs, polling: 5}, pattern.source);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const pageDir = path.join(root, 'build-web/page');
  const {server, url} = await new Promise((resolve) => serve(pageDir, 0, (server, url) => resolve({server, url})));
  const launch = async (profile) => puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true, timeout: 30000, protocolTimeout: waitMs,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
      ...(process.getuid() === 0 ? ['--no-sandbox'] : [])]});
  const first = [], again = [], times = {};
  for (const w of Object.keys(workloads)) times[w] = [];
  for (let round = 0; round < rounds; ++round) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quillon-bench-'));
    const browser = await launch(profile);
    const page = await browser.newPage();
    for (const list of [first, again]) {
      const start = Date.now();
      await page.goto(url);
      await waitForText(page, /IPS desktop kernel/);
      list.push(Date.now() - start);
    }
    for (const [w, [n, expected]] of Object.entries(workloads)) {
      const name = w.toUpperCase() + '.IPS';
      const bytes = Array.from(fs.readFileSync(path.join(root, 'bench/programs', w + '.ips')));
      await page.evaluate((name, bytes) => window.quillon.write(name, Uint8Array.from(bytes)), name, bytes);
      await page.keyboard.type('S" ' + name + ' " INCLUDE');
      await page.keyboard.press('Enter');
      await new Promise((r) => setTimeout(r, 1500));
      await page.keyboard.type(n + ' BENCH .');
      const start = Date.now();
      await page.keyboard.press('Enter');
      await waitForText(page, new RegExp('(^| )' + expected + ' '));
      times[w].push((Date.now() - start) / 1000);
      await page.keyboard.press('End', {});
    }
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  server.close();
  console.log('load, first start ms: ' + first.join(' ') + ' median ' + median(first));
  console.log('load, reload ms:      ' + again.join(' ') + ' median ' + median(again));
  for (const [w, xs] of Object.entries(times))
    console.log(w.padEnd(6) + ' s: ' + xs.map((x) => x.toFixed(2)).join(' ') + ' min ' + Math.min(...xs).toFixed(2) +
      ' median ' + median(xs).toFixed(2));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
