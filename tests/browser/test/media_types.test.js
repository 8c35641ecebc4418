'use strict';
// Media types as the browser meets them: modules that load as scripts,
// players chosen by the type the server names for each file (its own table
// or the configuration's types block), subtitles beside a video, and the
// types that stay plain links.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const fx = require('../lib/fixture');
const { server_process } = require('../lib/server');
const { launch, open_page } = require('../lib/browser');
const { assert_no_problems, row_classes } = require('../lib/setup');

// An extension that only the configuration below gives a type.
const OWN_TYPES = 'types=\n{\n\txopus|audio/x-own\n}\n';

const VTT = 'WEBVTT\n\n00:00.000 --> 00:30.000\nfirst words\n\n00:30.000 --> 01:00.000\nlast words\n';

let root;
let made;
let server;
let browser;
let page;

function make_root() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'g_quorvalen_www_'));
  const w = (name, data) => fx.write(dir, name, data);
  const f = (name) => path.join(dir, name);
  w('modules/page.html', '<!DOCTYPE html><html><head><meta charset="utf-8"><title>modules</title>' +
    '<script type="module" src="main.mjs"></script></head><body><p id="out">waiting</p></body></html>\n');
  w('modules/main.mjs', "import { greeting } from './greeting.mjs';\n" +
    "document.getElementById('out').textContent = greeting('a module');\n");
  w('modules/greeting.mjs', "export function greeting(who) { return 'hello from ' + who; }\n");

  const m = {
    opus: fx.encoded_tone(f('sound/tone.opus'), 3, 440, 'libopus'),
    flac: fx.encoded_tone(f('sound/tone.flac'), 3, 660, 'flac'),
    // An ogg/opus file under an extension that the server does not know.
    own: fx.encoded_tone(f('own/tone.xopus'), 3, 550, 'libopus', 'ogg'),
    // Clips long enough that none ends, and the next one starts, while a
    // test looks at the tracks.
    video: fx.webm(f('subs/movie.webm'), 20) && fx.webm(f('subs/plain.webm'), 20) &&
      fx.webm(f('subs/Second.webm'), 20),
  };
  w('subs/movie.vtt', VTT);
  w('subs/Second.VTT', VTT);

  w('plain/sound.wma', fx.noise(64));
  w('plain/cut.mka', fx.noise(64));
  w('plain/clip.ts', fx.noise(188));
  w('plain/drawing.svg', '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"></svg>\n');
  w('plain/pic.tga', fx.noise(64));
  w('plain/words.vtt', VTT);
  return { dir, made: m };
}

before(async () => {
  ({ dir: root, made } = make_root());
  server = await new server_process().start(root, OWN_TYPES);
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

async function open(p, options) {
  page = await open_page(browser, options);
  await page.goto(server.url(p));
  await page.waitForSelector('#files');
  return page;
}

function link(name) {
  return page.locator(`xpath=//a[@name="links"][.//td[@class="st_right_8" and text()=${JSON.stringify(name)}]]`);
}

async function click_entry(name) {
  // The name cell, not the icon: the icon copies the link.
  await link(name).locator('.st_right_8').click();
}

async function wait_row(name, cls) {
  await page.waitForFunction(([n, c]) => {
    for (const a of document.getElementsByName('links')) {
      if (a.querySelector('.st_right_8').textContent !== n) continue;
      let tr = a.parentNode;
      while (tr.nodeName !== 'TR') tr = tr.parentNode;
      return tr.classList.contains(c);
    }
    return false;
  }, [name, cls], { timeout: 5000 });
}

// Waits until the audio bar plays `file` (the end of its address) and has
// got past its start.
async function wait_audio_playing(file) {
  await page.waitForFunction((f) => {
    const a = document.querySelector('audio.st_audio');
    return getComputedStyle(a).display !== 'none' && decodeURIComponent(a.currentSrc).endsWith(f) &&
      !a.paused && a.currentTime > 0;
  }, file, { timeout: 10000 });
}

async function tracks() {
  return page.evaluate(() => {
    const v = document.querySelector('.st_video_box video');
    return {
      elements: v.querySelectorAll('track').length,
      list: Array.from(v.textTracks).map((t) => ({ kind: t.kind, label: t.label, mode: t.mode })),
      src: Array.from(v.querySelectorAll('track')).map((t) => t.src),
      default: Array.from(v.querySelectorAll('track')).map((t) => t.default),
    };
  });
}

async function wait_video_playing(name) {
  await wait_row(name, 'st_play');
  await page.waitForFunction((n) => {
    const v = document.querySelector('.st_video_box video');
    return decodeURIComponent(v.currentSrc).endsWith('/' + n) && !v.paused && v.currentTime > 0;
  }, name, { timeout: 10000 });
}

describe('media types', () => {
  it('loads .mjs modules as scripts: a module and the one it imports run', async () => {
    page = await open_page(browser);
    const answers = ['main.mjs', 'greeting.mjs'].map((n) =>
      page.waitForResponse((r) => new URL(r.url()).pathname === '/modules/' + n));
    await page.goto(server.url('/modules/page.html'));
    await page.waitForFunction(() => document.getElementById('out').textContent === 'hello from a module');
    for (const r of await Promise.all(answers)) {
      assert.equal(r.status(), 200, r.url());
      assert.match(r.headers()['content-type'], /^text\/javascript(;|$)/, r.url());
    }
    assert.deepEqual(page.problems.filter((p) => /MIME/i.test(p)), [], 'no complaint about the type');
    assert_no_problems(page);
  });

  it('plays .opus and .flac entries in the audio bar', async (t) => {
    const rows = [
      { name: 'tone.opus', type: 'audio/ogg', b_made: made.opus },
      { name: 'tone.flac', type: 'audio/flac', b_made: made.flac },
    ];
    if (!rows.some((r) => r.b_made)) {
      t.skip('no ffmpeg to encode the tones');
      return;
    }
    await open('/sound/');
    for (const r of rows) {
      if (!r.b_made) {
        t.diagnostic(`ffmpeg could not make ${r.name}`);
        continue;
      }
      assert.equal(await link(r.name).getAttribute('type'), r.type, r.name);
      await click_entry(r.name);
      await wait_audio_playing('/sound/' + r.name);
      assert.match(await row_classes(page, r.name), /st_play/, r.name);
    }
    assert_no_problems(page);
  });

  it('plays a type of its own that the configuration gives an extension, in the audio bar', async (t) => {
    if (!made.own) {
      t.skip('no ffmpeg to encode the tone');
      return;
    }
    await open('/own/');
    assert.equal(await link('tone.xopus').getAttribute('type'), 'audio/x-own');
    const icon = await link('tone.xopus').locator('.st_icon').getAttribute('src');
    assert.ok(/\/quorvalen\/icon\.16\/audio\.png\?v=[0-9a-f]{8}$/.test(icon), icon);
    await click_entry('tone.xopus');
    await wait_audio_playing('/own/tone.xopus');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.st_video_box')).display), 'none');
    assert_no_problems(page);
  });

  it('offers the .vtt file beside a video as its subtitles, off until chosen', async (t) => {
    if (!made.video) {
      t.skip('no ffmpeg to make a clip');
      return;
    }
    // A tall window: the clip at full width leaves the rows above it in
    // view, to be clicked.
    await open('/subs/', { viewport: { width: 640, height: 1000 } });
    assert.equal(await link('movie.vtt').count(), 1, 'the subtitles stay listed');
    await click_entry('movie.webm');
    await wait_video_playing('movie.webm');
    let s = await tracks();
    assert.equal(s.elements, 1);
    assert.deepEqual(s.list.map((x) => [x.kind, x.label]), [['subtitles', 'movie.vtt']]);
    assert.notEqual(s.list[0].mode, 'showing', 'off until chosen');
    assert.deepEqual(s.default, [false]);
    assert.deepEqual(s.src, [server.url('/subs/movie.vtt')]);

    // Turned on, the track loads the server's answer as cues.
    await page.evaluate(() => { document.querySelector('.st_video_box video').textTracks[0].mode = 'showing'; });
    await page.waitForFunction(() => {
      const cues = document.querySelector('.st_video_box video').textTracks[0].cues;
      return cues !== null && cues.length > 0;
    }, null, { timeout: 10000 });
    const first = await page.evaluate(() => document.querySelector('.st_video_box video').textTracks[0].cues[0].text);
    assert.equal(first, 'first words');

    // A video without subtitles has no track.
    await click_entry('plain.webm');
    await wait_video_playing('plain.webm');
    s = await tracks();
    assert.equal(s.elements, 0);
    assert.deepEqual(s.list, []);

    assert_no_problems(page);

    // The extension's case does not count, and a row that the filter
    // hides still counts as there. A page of its own: once subtitles were
    // shown, the browser itself turns on those of the next video.
    await page.context().close();
    await open('/subs/', { viewport: { width: 640, height: 1000 } });
    await page.locator('.st_filter').fill('webm');
    await wait_row('Second.VTT', 'st_hidden');
    await click_entry('Second.webm');
    await wait_video_playing('Second.webm');
    s = await tracks();
    assert.equal(s.elements, 1);
    assert.deepEqual(s.list.map((x) => [x.kind, x.label]), [['subtitles', 'Second.VTT']]);
    assert.notEqual(s.list[0].mode, 'showing');
    assert.deepEqual(s.src, [server.url('/subs/Second.VTT')]);
    assert_no_problems(page);
  });

  it('leaves the types that no player takes as plain links', async () => {
    const rows = [
      { name: 'sound.wma', type: 'audio/x-ms-wma' },
      { name: 'cut.mka', type: 'audio/x-matroska' },
      { name: 'clip.ts', type: 'video/mp2t' },
      { name: 'drawing.svg', type: 'image/svg+xml' },
      { name: 'pic.tga', type: 'application/octet-stream' },
      { name: 'words.vtt', type: 'text/vtt' },
    ];
    for (const r of rows) {
      await open('/plain/');
      assert.equal(await link(r.name).getAttribute('type'), r.type, r.name);
      // The click follows the link; the answer is kept from the browser,
      // so that the page stays to be looked at.
      await page.route('**/plain/*', (route) => {
        if (route.request().isNavigationRequest()) route.fulfill({ status: 204 });
        else route.continue();
      });
      const navigation = page.waitForRequest((q) => q.isNavigationRequest(), { timeout: 10000 });
      await click_entry(r.name);
      const url = new URL((await navigation).url());
      assert.equal(url.pathname + url.search, '/plain/' + encodeURIComponent(r.name), r.name);
      const state = await page.evaluate(() => ({
        audio: getComputedStyle(document.querySelector('audio.st_audio')).display,
        video: getComputedStyle(document.querySelector('.st_video_box')).display,
        viewer: getComputedStyle(document.querySelector('.st_viewer')).display,
        src: document.querySelector('audio.st_audio').getAttribute('src'),
      }));
      assert.deepEqual(state, { audio: 'none', video: 'none', viewer: 'none', src: null }, r.name);
      assert.doesNotMatch(await row_classes(page, r.name), /st_play|st_pause|st_fail/, r.name);
      assert_no_problems(page);
      await page.context().close();
      page = null;
    }
  });
});
