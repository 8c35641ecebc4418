'use strict';
// The folders every browser test serves, the server and the browser.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');
const fx = require('./fixture');
const { server_process } = require('./server');
const { launch, open_page } = require('./browser');

// A name that must stay text, never markup, in the page.
const HTML_NAME = '<img src=x onerror=alert(1)>.png';
const HASH_NAME = 'sp ace #1.wav';

function make_root() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'g_quorvalen_www_'));
  const m = (name, data) => fx.write(root, 'media/' + name, data);
  m('a tone.wav', fx.wav(20, 440));
  m('b tone.wav', fx.wav(20, 660));
  m('bad.mp3', fx.noise(4096));
  m('gone.wav', fx.wav(2, 330));
  m(HASH_NAME, fx.wav(20, 550));
  m('p1.png', fx.picture(480, 300, 0));
  m('p2.png', fx.picture(1600, 1200, 1));
  m(HTML_NAME, fx.picture(120, 80, 2));
  m('readme.txt', 'plain text\n');
  fs.mkdirSync(path.join(root, 'media', 'sub'));
  const b_video = fx.webm(path.join(root, 'media', 'clip.webm'));

  fx.write(root, 'music/1.wav', fx.wav(1.5, 440));
  fx.write(root, 'music/2.wav', fx.wav(1.5, 660));

  // Seven pictures, one of them broken, and two tracks: pictures dominate.
  fx.write(root, 'pics/a.wav', fx.wav(20, 440));
  fx.write(root, 'pics/b.wav', fx.wav(20, 660));
  for (let i = 1; i <= 7; i++) {
    const data = i === 4 ? fx.noise(2048) : fx.picture(i === 2 ? 1600 : 320 + 40 * i, i === 2 ? 1200 : 200 + 20 * i, i);
    fx.write(root, `pics/p${i}.png`, data);
  }
  return { root, b_video };
}

// Starts everything a test file needs; the returned object's close() ends it.
async function start_all() {
  const site = make_root();
  const server = await new server_process().start(site.root);
  let browser;
  try {
    browser = await launch();
  } catch (e) {
    await server.stop();
    throw e;
  }
  return {
    site, server, browser,
    // A page in a context of its own; the test closes the context.
    page(options) { return open_page(browser, options); },
    async close() {
      await browser.close().catch(() => {});
      await server.stop();
      fs.rmSync(site.root, { recursive: true, force: true });
    },
  };
}

// Fails when the page met a script error, or a console error that is not
// one of the `expected` patterns.
function assert_no_problems(page, expected = []) {
  const left = page.problems.filter((p) => !expected.some((re) => re.test(p)));
  assert.deepEqual(left, [], 'the page reported errors');
}

// The entries' names as the page shows them, in page order.
async function entry_names(page) {
  return page.$$eval('[name=links]', (links) => links.map((a) => a.querySelector('.st_right_8').textContent));
}

// The class names of the row of the entry named `name`, null when none.
async function row_classes(page, name) {
  return page.evaluate((n) => {
    for (const a of document.getElementsByName('links')) {
      if (a.querySelector('.st_right_8').textContent === n) {
        let tr = a.parentNode;
        while (tr.nodeName !== 'TR') tr = tr.parentNode;
        return tr.className;
      }
    }
    return null;
  }, name);
}

function screens_dir() {
  const dir = process.env.G_SCREENS_DIR || path.join(os.tmpdir(), 'g_quorvalen_screens');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

module.exports = {
  start_all, assert_no_problems, entry_names, row_classes, screens_dir, HTML_NAME, HASH_NAME,
};
