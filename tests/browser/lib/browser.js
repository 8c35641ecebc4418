'use strict';
// Headless Chromium from the system, driven through playwright-core.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const NAMES = ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable'];

// The browser named by G_CHROMIUM, else the first of NAMES on PATH.
function chromium_path() {
  if (process.env.G_CHROMIUM) return process.env.G_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of NAMES) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch (e) { /* not here */ }
    }
  }
  return null;
}

// autoplay: Chromium's autoplay policy; by default media may start without
// a click, as on a page the visitor has used before.
async function launch(autoplay = 'no-user-gesture-required') {
  const executablePath = chromium_path();
  if (!executablePath) throw new Error('no Chromium on PATH; set G_CHROMIUM');
  // The browser talks to the test server only: no updates, sync, first-run
  // pages or QUIC probes. playwright-core adds --no-sandbox itself (the
  // sandbox refuses to run as root, as CI does).
  const args = ['--autoplay-policy=' + autoplay, '--mute-audio',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic'];
  return chromium.launch({ executablePath, headless: true, chromiumSandbox: false, args });
}

// A page that records every script error and console error it meets.
async function open_page(browser, options = {}) {
  const context = await browser.newContext(Object.assign({
    viewport: { width: 800, height: 600 },
    acceptDownloads: true,
    colorScheme: 'light',
  }, options));
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push('page error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') page.problems.push('console error: ' + m.text());
  });
  return page;
}

module.exports = { launch, open_page, chromium_path };
