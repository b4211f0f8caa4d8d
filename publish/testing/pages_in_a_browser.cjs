// Loads every page publish_sample wrote in Debian's Chromium, headless:
// each must load with no console message of error level (a script the
// page's Content-Security-Policy refuses is one), no failed or outside
// request, no dialog and no page wider than the window; it is photographed
// at a phone's and a desktop's width into screenshots/; and html-validate,
// run on its text, must find nothing. Only a page of every node (its name
// holds "nodes") carries a script, its search: a search is typed, its
// first result followed, and the page opened again at an address; the
// search is photographed too.
//
//   NODE_PATH=<node_modules> node pages_in_a_browser.cjs PAGES_DIR
'use strict';

const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { chromium } = require('playwright-core');
const { HtmlValidate } = require('html-validate');

const WIDTHS = [
  { name: 'phone', width: 390, height: 844, scale: 2 },
  { name: 'desktop', width: 1280, height: 800, scale: 1 },
];

// Without the background-networking flags Chromium's own connections are
// refused by this machine's closed network, which it reports on the console.
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// What is searched for in each page of every node: the text typed, the
// address its result leads to, and another address the page is opened at.
const SEARCHES = {
  'grenlix-nodes-362.html': { typed: 'vagapov', expected: '2:5020/0', other: '2:5020/41' },
  'grenlix-nodes-hostile.html': { typed: 'node', expected: '2:5020/1042', other: '2:2/0' },
  // The second line of 2:5020/1 has no id: its result leads to the first.
  'grenlix-nodes-repeats.html': { typed: 'nagain', expected: '2:5020/1', other: '2:2/0' },
  // Every version of the nodes a history holds: each node's first has the id.
  'grenlix-nodes-versions.html': { typed: 'mittelhessen', expected: '2:2461/0', other: '2:244/0' },
};

// The search as one uses it: typed, its first result followed to the node,
// which must then be in view with every <details> around it open; and the
// page opened afresh at another address.
async function trySearch(page, name, size, shots, faults, where) {
  const { typed, expected, other } = SEARCHES[name];
  await page.fill('#q', typed);
  const results = await page.$$eval('#found a', (links) => links.map((a) => a.getAttribute('href')));
  if (!results.includes('#' + expected)) {
    faults.push(`${where}: the search for "${typed}" gave ${JSON.stringify(results.slice(0, 5))}`);
    return;
  }
  await page.screenshot({
    path: path.join(shots, `${name.replace(/\.html$/, '')}-search-${size.width}.png`),
  });
  await page.click(`#found a[href="#${expected}"]`);
  const opened = async () => page.evaluate((id) => {
    const e = document.getElementById(id);
    if (!e) return 'missing';
    for (let p = e.parentElement; p; p = p.parentElement) {
      if (p.tagName === 'DETAILS' && !p.open) return 'inside a closed <details>';
    }
    const r = e.getBoundingClientRect();
    return r.bottom > 0 && r.top < window.innerHeight ? 'shown' : `out of view at ${r.top}`;
  }, expected);
  let state = await opened();
  if (state !== 'shown') faults.push(`${where}: the result followed: ${expected} ${state}`);
  await page.goto(page.url().split('#')[0] + '#' + other, { waitUntil: 'load' });
  await page.reload({ waitUntil: 'load' });
  state = await page.evaluate((id) => {
    const e = document.getElementById(id);
    if (!e) return 'missing';
    const r = e.getBoundingClientRect();
    return r.bottom > 0 && r.top < window.innerHeight ? 'shown' : `out of view at ${r.top}`;
  }, other);
  if (state !== 'shown') faults.push(`${where}: opened at #${other}: ${state}`);
}

async function main() {
  const pagesDir = process.argv[2];
  const shots = path.join(pagesDir, 'screenshots');
  fs.mkdirSync(shots, { recursive: true });
  const pages = fs.readdirSync(pagesDir).filter((name) => name.endsWith('.html')).sort();
  if (pages.length === 0) throw new Error(`no pages in ${pagesDir}`);
  const faults = [];

  const validator = new HtmlValidate({
    extends: ['html-validate:recommended', 'html-validate:document'],
    // An element's id is a node's address (2:5020/1042), which HTML allows:
    // any characters but blanks.
    rules: { 'valid-id': ['error', { relaxed: true }] },
  });
  for (const name of pages) {
    // html-validate takes minutes over a page of every node of a real list;
    // the small page of every node holds the same markup.
    if (fs.statSync(path.join(pagesDir, name)).size > 2 * 1024 * 1024) continue;
    const report = await validator.validateString(fs.readFileSync(path.join(pagesDir, name), 'utf8'), name);
    for (const result of report.results) {
      for (const m of result.messages) {
        faults.push(`${name}:${m.line}:${m.column}: html-validate ${m.ruleId}: ${m.message}`);
      }
    }
  }

  // Playwright starts Chromium on a fresh profile of its own, in a
  // temporary folder, and removes it when the browser closes.
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  try {
    for (const name of pages) {
      const url = pathToFileURL(path.resolve(pagesDir, name)).href;
      for (const size of WIDTHS) {
        const context = await browser.newContext({
          viewport: { width: size.width, height: size.height },
          deviceScaleFactor: size.scale,
          isMobile: size.name === 'phone',
          hasTouch: size.name === 'phone',
        });
        const page = await context.newPage();
        const where = `${name} at ${size.width} px`;
        page.on('console', (message) => {
          if (message.type() === 'error') faults.push(`${where}: console error: ${message.text()}`);
        });
        page.on('pageerror', (error) => faults.push(`${where}: page error: ${error.message}`));
        page.on('dialog', (dialog) => {
          faults.push(`${where}: a dialog: ${dialog.message()}`);
          dialog.dismiss();
        });
        page.on('requestfailed', (request) => faults.push(`${where}: failed request: ${request.url()}`));
        page.on('request', (request) => {
          if (request.url() !== url) faults.push(`${where}: a request for ${request.url()}`);
        });
        const response = await page.goto(url, { waitUntil: 'load' });
        if (!response || !response.ok()) faults.push(`${where}: not loaded`);
        const layout = await page.evaluate(() => ({
          wide: document.documentElement.scrollWidth,
          window: document.documentElement.clientWidth,
          scripts: document.scripts.length,
        }));
        if (layout.wide > layout.window) {
          faults.push(`${where}: ${layout.wide} px wide, wider than the window (${layout.window} px)`);
        }
        const nodes = name.includes('nodes');
        if (layout.scripts !== (nodes ? 1 : 0)) faults.push(`${where}: holds ${layout.scripts} scripts`);
        if (name in SEARCHES) await trySearch(page, name, size, shots, faults, where);
        // A page of every node is tens of thousands of screens long: its
        // first screen shows what a reader meets, and a whole-page shot of it
        // costs the browser minutes.
        await page.screenshot({
          path: path.join(shots, `${name.replace(/\.html$/, '')}-${size.width}.png`),
          fullPage: !nodes,
          timeout: 120000,
        });
        await context.close();
      }
    }
  } finally {
    await browser.close();
  }

  for (const fault of faults) console.log(fault);
  console.log(`${pages.length} pages at ${WIDTHS.length} widths: ${faults.length} faults; screenshots in ${shots}`);
  return faults.length === 0 ? 0 : 1;
}

main().then(
  (status) => process.exit(status),
  (error) => {
    console.log(error.stack || String(error));
    process.exit(1);
  },
);
