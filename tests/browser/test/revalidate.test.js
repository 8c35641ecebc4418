'use strict';
// A reload in Chromium revalidates a file with the entity tag it was sent
// and gets 304, and the page still shows the same content.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const fx = require('../lib/fixture');
const { server_process } = require('../lib/server');
const { launch, open_page } = require('../lib/browser');
const { assert_no_problems } = require('../lib/setup');

// Protocol events may trail the navigation they belong to.
async function until(check, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!check() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
}

let root;
let server;
let browser;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'g_quorvalen_revalidate_'));
  fx.write(root, 'page.html', '<!doctype html><title>t</title><p id="text">first version</p>');
  server = await new server_process().start(root);
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

describe('revalidation', () => {
  it('reloads a file with If-None-Match and gets 304', async () => {
    const page = await open_page(browser);
    // What came over the wire: Chromium reports a revalidated answer to
    // the page as the cached 200, the raw status only to the protocol.
    const wire = [];
    const urls = new Map();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    cdp.on('Network.requestWillBeSent', (e) => urls.set(e.requestId, e.request.url));
    cdp.on('Network.responseReceivedExtraInfo', (e) => {
      // The page only: the browser asks for /favicon.ico on its own.
      if ((urls.get(e.requestId) || '').endsWith('/page.html')) wire.push(e.statusCode);
    });
    try {
      const first = await page.goto(server.url('/page.html'));
      assert.equal(first.status(), 200);
      const tag = (await first.allHeaders()).etag;
      assert.ok(tag && tag.startsWith('"'), 'the first answer carries an entity tag: ' + tag);

      const again = await page.reload();
      const sent = await again.request().allHeaders();
      assert.equal(sent['if-none-match'], tag);
      await until(() => wire.length >= 2);
      assert.deepEqual(wire, [200, 304]);
      assert.equal(await page.textContent('#text'), 'first version');

      // A changed file gets a new tag and the new content on the next reload.
      fx.write(root, 'page.html', '<!doctype html><title>t</title><p id="text">second version, longer</p>');
      const changed = await page.reload();
      assert.equal(changed.status(), 200);
      await until(() => wire.length >= 3);
      assert.deepEqual(wire, [200, 304, 200]);
      assert.notEqual((await changed.allHeaders()).etag, tag);
      assert.equal(await page.textContent('#text'), 'second version, longer');
      assert_no_problems(page);
    } finally {
      await page.context().close();
    }
  });
});
