// The page in headless chromium: its load time from a local server, and the
// four programs of compare.sh in the browser.
//
//   node bench/page.js [ROUNDS]     default 3; the page built (web/build.sh)
//
// Load: from the navigation to the kernel's banner on the screen, on a new
// browser profile (the first start, which fills the drive) and on a reload
// (the drive read back from IndexedDB). Programs: each is loaded through
// INCLUDE, then the wall time from the key that submits "N BENCH ." to its
// result on the screen (within a tick of 20 ms on either side). Idle: the
// CPU time of the whole browser (every process) while the kernel waits for
// input for 10 s, as a share of one core, beside the same browser on an
// empty page.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const root = path.resolve(__dirname, '..');
const puppeteer = require(path.join(root, 'web/node_modules/puppeteer-core'));
const {serve} = require(path.join(root, 'web/server.js'));

const rounds = Number(process.argv[2] || 3);
const workloads = {loop: [10000, '-2432'], sieve: [2000, '1028'], fib: [10, '-2672'], calls: [4000, '-1536']};
const waitMs = Number(process.env.WAIT_MS || 120000);

function ipsText(video) {
  let text = '';
  for (let r = 0; r < 16; ++r) {
    for (let c = 0; c < 64; ++c) text += String.fromCharCode(video[2 * ((4 + r) * 80 + 8 + c)] & 0x7f);
    text += '\n';
  }
  return text;
}

async function waitForText(page, pattern) {
  await page.waitForFunction((source, flags) => {
    const v = window.quillon.video;
    let s = '';
    for (let r = 0; r < 16; ++r) {
      for (let c = 0; c < 64; ++c) s += String.fromCharCode(v[2 * ((4 + r) * 80 + 8 + c)] & 0x7f);
      s += '\n';
    }
    return new RegExp(source, flags).test(s);
  }, {timeout: waitMs, polling: 5}, pattern.source, pattern.flags);
}

// CPU seconds (user + system) of a process and all its descendants, from /proc.
function treeCpuSeconds(rootPid) {
  const parent = new Map(), cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync('/proc/' + name + '/stat', 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch (error) {
      // gone meanwhile
    }
  }
  let total = 0;
  for (const [pid, ticks] of cpu) {
    for (let p = pid; p > 1; p = parent.get(p) || 0) {
      if (p === rootPid) {
        total += ticks;
        break;
      }
    }
  }
  return total / 100;  // clock ticks of 10 ms
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const pageDir = path.resolve(process.env.QUILLON_PAGE_DIR || path.join(root, 'build-web/page'));
  const {server, url} = await new Promise((resolve) => serve(pageDir, 0, (server, url) => resolve({server, url})));
  const launch = async (profile) => puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true, timeout: 30000, protocolTimeout: waitMs,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
      ...(process.getuid() === 0 ? ['--no-sandbox'] : [])]});
  const first = [], again = [], idle = [], blank = [], times = {};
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
    // Idle: the kernel waits for input; the whole browser's CPU over 10 s.
    const before = treeCpuSeconds(browser.process().pid);
    await new Promise((r) => setTimeout(r, 10000));
    idle.push((treeCpuSeconds(browser.process().pid) - before) / 10 * 100);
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
      await waitForText(page, new RegExp('(^| )' + expected + '( |$)', 'm')).catch(async (error) => {
        console.error(ipsText(await page.evaluate(() => Array.from(window.quillon.video))));
        throw error;
      });
      times[w].push((Date.now() - start) / 1000);
    }
    // The browser alone, on an empty page, for comparison.
    await page.goto('about:blank');
    await new Promise((r) => setTimeout(r, 2000));
    const blankBefore = treeCpuSeconds(browser.process().pid);
    await new Promise((r) => setTimeout(r, 10000));
    blank.push((treeCpuSeconds(browser.process().pid) - blankBefore) / 10 * 100);
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  server.close();
  console.log('load, first start ms: ' + first.join(' ') + ' median ' + median(first));
  console.log('load, reload ms:      ' + again.join(' ') + ' median ' + median(again));
  console.log('blank page, % of one core: ' + blank.map((x) => x.toFixed(1)).join(' ') + ' median ' + median(blank).toFixed(1));
  console.log('idle, % of one core:  ' + idle.map((x) => x.toFixed(1)).join(' ') + ' median ' + median(idle).toFixed(1));
  for (const [w, xs] of Object.entries(times))
    console.log(w.padEnd(6) + ' s: ' + xs.map((x) => x.toFixed(2)).join(' ') + ' min ' + Math.min(...xs).toFixed(2) +
      ' median ' + median(xs).toFixed(2));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
