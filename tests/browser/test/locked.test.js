'use strict';
// A locked folder in a real browser: with the right credentials its listing
// opens and its audio plays (the browser sends them with the page's media
// requests); without them, or with a wrong password, the answer is the
// 401 page.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const fx = require('../lib/fixture');
const { server_process, hash_password } = require('../lib/server');
const { launch, open_page } = require('../lib/browser');

let root;
let server;
let browser;
let page;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'g_quorvalen_www_'));
  fx.write(root, 'locked/a tone.wav', fx.wav(20, 440));
  fx.write(root, 'open/b.txt', 'open\n');
  server = await new server_process().start(root,
    `users=users.txt\nvdir=\n{\nlocked|${root}/locked|alice\n}\n`,
    { 'users.txt': hash_password('alice', 'secret pw') });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
  fs.rmSync(root, { recursive: true, force: true });
});
afterEach(async () => {
  if (page) await page.context().close();
  page = null;
});

describe('a locked folder', () => {
  it('opens its listing and plays its audio with the right credentials', async () => {
    page = await open_page(browser, { httpCredentials: { username: 'alice', password: 'secret pw' } });
    const response = await page.goto(server.url('/locked/'));
    assert.equal(response.status(), 200);
    await page.waitForSelector('#files');
    const link = page.locator('[name=links] .st_right_8', { hasText: 'a tone.wav' });
    await link.click();
    await page.waitForFunction(() => document.querySelector('audio.st_audio').currentTime > 0.2);
    const paused = await page.evaluate(() => document.querySelector('audio.st_audio').paused);
    assert.equal(paused, false);
    assert.deepEqual(page.problems, []);
  });

  it('answers 401 with its page without credentials', async () => {
    // A navigation would end in the browser's login box, which the driver
    // cancels; a fetch from an open page that sends no credentials (and so
    // asks for none) sees the answer itself.
    page = await open_page(browser);
    await page.goto(server.url('/open/'));
    await page.waitForSelector('#files');
    const answer = await page.evaluate(async () => {
      const r = await fetch('/locked/', { credentials: 'omit' });
      return { status: r.status, challenge: r.headers.get('www-authenticate'), body: await r.text() };
    });
    assert.equal(answer.status, 401);
    assert.match(answer.challenge, /^Basic realm="locked"/);
    assert.match(answer.body, /401 Unauthorized/);
    assert.doesNotMatch(answer.body, /a tone\.wav/);
  });

  it('shows the 401 page for a wrong password', async () => {
    page = await open_page(browser, { httpCredentials: { username: 'alice', password: 'wrong' } });
    const response = await page.goto(server.url('/locked/'));
    assert.equal(response.status(), 401);
    assert.match(await page.textContent('body'), /401 Unauthorized/);
    assert.equal(await page.locator('#files').count(), 0);
  });
});
