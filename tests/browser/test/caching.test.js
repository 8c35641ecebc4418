'use strict';
// The listing's built-ins (script, style, icons) are addressed by their
// content, so a browser may keep them for good and a repeat visit costs the
// listing's own request only; the listing comes gzip-coded and plays as
// before.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const fx = require('../lib/fixture');
const { server_process } = require('../lib/server');
const { launch, open_page } = require('../lib/browser');
const { assert_no_problems } = require('../lib/setup');

const LISTING = '/media/';
const BUILT_IN = '/quorvalen/';
const IMMUTABLE = 'public, max-age=31536000, immutable';
// The second visit's requests carry this user agent, so that the access log
// tells them from the first visit's, whose lines may come late: a line is
// written when its connection's next request completes or it closes.
const SECOND_VISIT = 'g_quorvalen-caching-test second visit';

// Protocol events may trail the page state they belong to.
async function until(check, what, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) assert.fail('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

function lower_keys(headers) {
  const out = {};
  for (const [k, v] of Object.entries(headers || {})) out[k.toLowerCase()] = v;
  return out;
}

function tokens(value) {
  return String(value || '').toLowerCase().split(',').map((s) => s.trim()).filter(Boolean).sort();
}

// Every request of the page as the protocol reports it, by id, with the
// visit it was sent in. Chromium sends the raw request and answer (the
// ExtraInfo events) only for a request that went to the network: one served
// from the disk or memory cache gets none, and one from the memory cache may
// not even get requestWillBeSent.
async function watch(page) {
  const cdp = await page.context().newCDPSession(page);
  const seen = { visit: 1, requests: new Map(), cdp };
  const at = (id) => {
    let r = seen.requests.get(id);
    if (!r) {
      r = { id, wire: false, cached: false };
      seen.requests.set(id, r);
    }
    return r;
  };
  cdp.on('Network.requestWillBeSent', (e) => {
    const r = at(e.requestId);
    r.url = e.request.url;
    r.visit = seen.visit;
  });
  cdp.on('Network.requestWillBeSentExtraInfo', (e) => {
    const r = at(e.requestId);
    r.wire = true;
    r.sent = lower_keys(e.headers);
  });
  cdp.on('Network.responseReceivedExtraInfo', (e) => {
    const r = at(e.requestId);
    r.wire = true;
    r.status = e.statusCode;
    r.headers = lower_keys(e.headers);
  });
  cdp.on('Network.requestServedFromCache', (e) => { at(e.requestId).cached = true; });
  cdp.on('Network.responseReceived', (e) => {
    if (e.response.fromDiskCache || e.response.fromMemoryCache) at(e.requestId).cached = true;
  });
  await cdp.send('Network.enable');
  return seen;
}

// The requests of `visit` that reached the network, once every one has been
// named by its requestWillBeSent and `done` holds for them.
async function wire_of(seen, visit, done = () => true) {
  const pick = () => [...seen.requests.values()].filter((r) => r.wire && (r.url === undefined || r.visit === visit));
  await until(() => {
    const w = pick();
    return w.every((r) => r.url !== undefined) && done(w);
  }, `the protocol's account of visit ${visit}`);
  return pick();
}

// Both raw halves of a request that went to the network have come.
function complete(r) {
  return r.sent !== undefined && r.headers !== undefined;
}

function pathname(url) {
  return new URL(url).pathname;
}

// The script ran (it makes the audio bar), the style applied, every icon
// was drawn (the viewer's picture has no address until it shows one).
async function wait_loaded(page) {
  await page.waitForSelector('#files');
  await page.waitForFunction(() => document.readyState === 'complete' &&
    document.querySelector('audio.st_audio') !== null &&
    Array.from(document.images).every((i) => !i.getAttribute('src') || (i.complete && i.naturalWidth > 0)));
}

// Every address of a built-in that the listing names, srcset entries too.
async function built_in_links(page) {
  return page.evaluate((prefix) => {
    const out = [];
    const add = (u) => {
      const url = new URL(u, location.href);
      if (url.pathname.startsWith(prefix)) out.push(url.pathname + url.search);
    };
    for (const s of document.querySelectorAll('script[src]')) add(s.getAttribute('src'));
    for (const l of document.querySelectorAll('link[href]')) add(l.getAttribute('href'));
    for (const i of document.querySelectorAll('img')) {
      if (i.getAttribute('src')) add(i.getAttribute('src'));
      for (const c of (i.getAttribute('srcset') || '').split(',')) {
        if (c.trim()) add(c.trim().split(/\s+/)[0]);
      }
    }
    return out;
  }, BUILT_IN);
}

// The access log's lines as { path, status, agent }.
function access_lines(file) {
  const text = fs.existsSync(file) ? fs.readFileSync(file, 'latin1') : '';
  const line = /^\S+ \S+ \S+ \[[^\]]*\] "\S+ (\S+)[^"]*" (\d{3}) \S+ "(?:[^"\\]|\\.)*" "((?:[^"\\]|\\.)*)"$/;
  const out = [];
  for (const l of text.split('\n')) {
    const m = line.exec(l);
    if (m) out.push({ path: m[1], status: Number(m[2]), agent: m[3] });
  }
  return out;
}

// The peers (by port) of the connections the server holds open, from the
// kernel's table of its side of each: while one is open, the log may still
// lack the line of that connection's last request.
function open_connections(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  const open = new Set(['01', '03', '08']); // established, SYN received, close wait
  const peers = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch (e) { continue; }
    for (const row of text.split('\n').slice(1)) {
      const cols = row.trim().split(/\s+/);
      if (cols.length > 3 && cols[1].endsWith(':' + hex) && open.has(cols[3])) peers.add(cols[2]);
    }
  }
  return peers;
}

// A request on a connection of its own that the server closes once it has
// answered, so that its line is written at once, after those of every
// connection closed before. No Accept-Encoding: the body comes as stored.
function get(port, url, agent) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: url, agent: false,
      headers: { 'user-agent': agent, connection: 'close' } }, (res) => {
      const parts = [];
      res.on('data', (b) => parts.push(b));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(parts) }));
    });
    req.on('error', reject);
  });
}

let root;
let server;
let browser;
let page;

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'g_quorvalen_caching_'));
  fx.write(root, 'media/a tone.wav', fx.wav(20, 440));
  fx.write(root, 'media/b tone.wav', fx.wav(20, 660));
  fx.write(root, 'media/p1.png', fx.picture(240, 160, 0));
  fx.write(root, 'media/readme.txt', 'plain text\n');
  fs.mkdirSync(path.join(root, 'media', 'sub'));
  server = await new server_process().start(root, 'access_log=access.log\n');
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

afterEach(async () => {
  if (page) await page.context().close();
  page = null;
});

describe('caching of the listing and its built-ins', () => {
  it('a repeat visit of a listing asks for none of the built-ins', async () => {
    page = await open_page(browser);
    const seen = await watch(page);
    const listing_url = server.url(LISTING);
    // Node's agent may keep the server's start probe open for a while.
    const earlier = open_connections(server.port);

    await page.goto(listing_url);
    await wait_loaded(page);
    const links = await built_in_links(page);
    assert.ok(links.length >= 3, 'the listing names its built-ins: ' + links.join(' '));
    // The tag comes from the bytes, so that a build that changes them
    // changes the address a browser keeps them under.
    for (const l of links) {
      assert.match(l, /^\/quorvalen\/[^?]+\?v=[0-9a-f]{8}$/, 'a built-in linked by its tag');
      const [file, query] = l.split('?');
      const { status, body } = await get(server.port, file, 'g_quorvalen-caching-test');
      assert.equal(status, 200, file);
      assert.equal(query, 'v=' + crypto.createHash('sha256').update(body).digest('hex').slice(0, 8), file);
    }

    const first = await wire_of(seen, 1, (w) => w.some((r) => pathname(r.url) === BUILT_IN + 'media.js' && complete(r)) &&
      w.some((r) => r.url === listing_url && complete(r)));
    const script = first.find((r) => pathname(r.url) === BUILT_IN + 'media.js');
    assert.ok(script, 'media.js was fetched: ' + first.map((r) => r.url).join(' '));
    assert.equal(script.status, 200);
    assert.deepEqual(tokens(script.headers['cache-control']), tokens(IMMUTABLE), 'media.js may be kept for good');
    const listing = first.find((r) => r.url === listing_url);
    assert.deepEqual(tokens(listing.headers['cache-control']), ['no-cache'], 'the listing is asked for every time');
    assert_no_problems(page);

    // Away and back the ordinary way: a reload would revalidate everything.
    await page.goto('about:blank');
    seen.visit = 2;
    await seen.cdp.send('Network.setUserAgentOverride', { userAgent: SECOND_VISIT });
    await page.goto(listing_url);
    await wait_loaded(page);
    assert_no_problems(page);

    const second = await wire_of(seen, 2, (w) => w.some((r) => r.url === listing_url && complete(r)));
    const again = second.filter((r) => r.url === listing_url);
    assert.equal(again.length, 1, 'the listing went to the server again');
    assert.ok([200, 304].includes(again[0].status), 'the listing was answered: ' + again[0].status);
    assert.equal(again[0].sent['user-agent'], SECOND_VISIT);
    const asked = second.filter((r) => pathname(r.url).startsWith(BUILT_IN)).map((r) => `${r.url} ${r.status}`);
    assert.deepEqual(asked, [], 'the second visit took every built-in from the cache');
    // And the page did ask for them: the protocol names at least the script
    // as served from a cache.
    await until(() => [...seen.requests.values()].some((r) => r.visit === 2 && r.cached &&
      pathname(r.url) === BUILT_IN + 'media.js'), 'media.js served from the cache');

    // The server's side: its log once the browser let go of its
    // connections and one more request was answered after them.
    await page.context().close();
    page = null;
    await until(() => [...open_connections(server.port)].every((p) => earlier.has(p)), 'the browser to close its connections');
    const log = path.join(server.dir, 'access.log');
    const mark = '/after-the-second-visit';
    assert.equal((await get(server.port, mark, SECOND_VISIT)).status, 404);
    await until(() => access_lines(log).some((l) => l.path === mark), 'the access log to catch up', 15000);
    const lines = access_lines(log).filter((l) => l.agent === SECOND_VISIT && l.path !== mark);
    assert.ok(lines.some((l) => l.path === LISTING && [200, 304].includes(l.status)),
      'the log holds the listing of the second visit: ' + JSON.stringify(lines));
    assert.deepEqual(lines.filter((l) => l.path.startsWith(BUILT_IN)), [], 'no built-in reached the server');
  });

  it('a gzip-coded listing plays as before', async () => {
    page = await open_page(browser);
    const seen = await watch(page);
    const listing_url = server.url(LISTING);
    await page.goto(listing_url);
    await wait_loaded(page);
    const [listing] = (await wire_of(seen, 1, (w) => w.some((r) => r.url === listing_url && complete(r))))
      .filter((r) => r.url === listing_url);
    assert.match(listing.sent['accept-encoding'] || '', /\bgzip\b/);
    assert.equal(listing.headers['content-encoding'], 'gzip');
    assert.ok(tokens(listing.headers.vary).includes('accept-encoding'), 'vary: ' + listing.headers.vary);

    // The name cell, not the icon: the icon copies the link.
    await page.locator('[name=links] .st_right_8', { hasText: 'a tone.wav' }).click();
    await page.waitForFunction(() => {
      const row = document.querySelector('tr.st_play');
      return row !== null && row.querySelector('.st_right_8').textContent === 'a tone.wav';
    });
    await page.waitForFunction(() => document.querySelector('audio.st_audio').currentTime > 0.2);
    const bar = await page.evaluate(() => {
      const a = document.querySelector('audio.st_audio');
      return { visible: getComputedStyle(a).display !== 'none', src: decodeURIComponent(a.currentSrc), paused: a.paused };
    });
    assert.equal(bar.visible, true);
    assert.equal(bar.paused, false);
    assert.ok(bar.src.endsWith('/media/a tone.wav'), bar.src);
    assert_no_problems(page);
  });
});
