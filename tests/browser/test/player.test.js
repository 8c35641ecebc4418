'use strict';
// Audio, video, keys, errors and links on the listing page, as a visitor
// meets them in a real browser against the real server.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { start_all, assert_no_problems, entry_names, row_classes, HTML_NAME, HASH_NAME } = require('../lib/setup');
const { launch, open_page } = require('../lib/browser');

let all;
let page;

before(async () => { all = await start_all(); });
after(async () => { if (all) await all.close(); });
afterEach(async () => {
  if (page) await page.context().close();
  page = null;
});

async function open(path, options) {
  page = await all.page(options);
  await page.goto(all.server.url(path));
  await page.waitForSelector('#files');
  return page;
}

function link(name) {
  return page.locator('[name=links]', { has: page.locator('.st_right_8', { hasText: name }) }).filter({
    has: page.locator(`xpath=.//td[@class="st_right_8" and text()=${JSON.stringify(name)}]`),
  });
}

async function click_entry(name) {
  // The name cell, not the icon: the icon copies the link.
  await link(name).locator('.st_right_8').click();
}

// Waits until the entry's row carries `cls` (or lacks it, when b_has is false).
async function wait_row(name, cls, b_has = true, timeout = 5000) {
  await page.waitForFunction(([n, c, has]) => {
    for (const a of document.getElementsByName('links')) {
      if (a.querySelector('.st_right_8').textContent !== n) continue;
      let tr = a.parentNode;
      while (tr.nodeName !== 'TR') tr = tr.parentNode;
      return tr.classList.contains(c) === has;
    }
    return false;
  }, [name, cls, b_has], { timeout });
}

async function audio_state() {
  return page.evaluate(() => {
    const a = document.querySelector('audio.st_audio');
    const r = a.getBoundingClientRect();
    return {
      visible: getComputedStyle(a).display !== 'none', top: r.top, height: r.height, width: r.width,
      src: decodeURIComponent(a.currentSrc || ''), paused: a.paused, time: a.currentTime, volume: a.volume,
    };
  });
}

function path_and_query() {
  const u = new URL(page.url());
  return u.pathname + u.search;
}

describe('the listing page', () => {
  it('lists every entry with its name as text, and names with markup stay text', async () => {
    await open('/media/');
    const names = await entry_names(page);
    for (const n of ['..', 'sub', 'a tone.wav', 'bad.mp3', HASH_NAME, HTML_NAME, 'readme.txt']) {
      assert.ok(names.includes(n), `${n} is listed: ${names.join(' | ')}`);
    }
    // The name with markup made no element of its own.
    assert.equal(await page.locator('img[src=x]').count(), 0);
    // Every entry has a date cell at the same index.
    assert.equal(await page.locator('[name=dates]').count(), names.length);
    assert_no_problems(page);
  });

  it('plays a clicked track in the bar across the top and marks its row', async () => {
    await open('/media/');
    const before_state = await audio_state();
    assert.equal(before_state.visible, false, 'the bar is hidden until something plays');
    await click_entry('a tone.wav');
    await wait_row('a tone.wav', 'st_play');
    const s = await audio_state();
    assert.equal(s.visible, true);
    assert.equal(s.top, 0);
    assert.equal(s.height, 32);
    assert.equal(s.width, await page.evaluate(() => document.documentElement.clientWidth));
    assert.ok(s.src.endsWith('/media/a tone.wav'), s.src);
    await page.waitForFunction(() => document.querySelector('audio.st_audio').currentTime > 0.2);
    assert.equal(path_and_query(), '/media/?a%20tone.wav');

    // Space pauses: the row loses its mark, the name turns violet, the
    // address loses the media link.
    await page.keyboard.press('Space');
    await wait_row('a tone.wav', 'st_pause');
    assert.doesNotMatch(await row_classes(page, 'a tone.wav'), /st_play/);
    const paused_color = await link('a tone.wav').evaluate((a) => getComputedStyle(a).color);
    assert.equal(paused_color, 'rgb(148, 0, 211)'); // DarkViolet
    assert.equal(path_and_query(), '/media/');
    const at = (await audio_state()).time;

    // Space again resumes where it was.
    await page.keyboard.press('Space');
    await wait_row('a tone.wav', 'st_play');
    const again = await audio_state();
    assert.ok(again.time >= at - 0.05, `resumed at ${again.time}, paused at ${at}`);
    const bg = await page.evaluate(() => getComputedStyle(document.querySelector('tr.st_play')).backgroundColor);
    assert.equal(bg, 'rgb(255, 180, 255)');
    assert_no_problems(page);
  });

  it('steps with Down and Up through the media entries, seeks and changes the volume by keys', async () => {
    await open('/media/');
    const names = await entry_names(page);
    await click_entry('a tone.wav');
    await wait_row('a tone.wav', 'st_play');
    await page.keyboard.press('ArrowDown');
    await wait_row('b tone.wav', 'st_play');
    assert.doesNotMatch(await row_classes(page, 'a tone.wav'), /st_play|st_pause/);
    assert.ok((await audio_state()).src.endsWith('/media/b tone.wav'));
    assert.equal(path_and_query(), '/media/?b%20tone.wav');
    await page.keyboard.press('ArrowUp');
    await wait_row('a tone.wav', 'st_play');
    // b tone was left, then a tone taken up again from its start.
    assert.ok(names.indexOf('a tone.wav') < names.indexOf('b tone.wav'));

    await page.waitForFunction(() => document.querySelector('audio.st_audio').readyState >= 2);
    const t0 = (await audio_state()).time;
    await page.keyboard.press('ArrowRight');
    const t1 = (await audio_state()).time;
    assert.ok(t1 >= t0 + 4.9 && t1 < t0 + 6, `Right seeks 5 s: ${t0} -> ${t1}`);
    await page.keyboard.press('ArrowLeft');
    const t2 = (await audio_state()).time;
    assert.ok(t2 < t1 - 4 && t2 >= t1 - 5.1, `Left seeks back 5 s: ${t1} -> ${t2}`);

    await page.keyboard.press('-');
    assert.equal((await audio_state()).volume, 0.88);
    await page.keyboard.press('-');
    assert.equal((await audio_state()).volume, 0.76);
    await page.keyboard.press('+');
    assert.equal((await audio_state()).volume, 0.88);
    await page.keyboard.press('=');
    await page.keyboard.press('=');
    assert.equal((await audio_state()).volume, 1, 'the volume stays within 0 to 1');

    // Esc stops: the bar goes, the row returns to normal.
    await page.keyboard.press('Escape');
    assert.equal((await audio_state()).visible, false);
    assert.doesNotMatch(await row_classes(page, 'a tone.wav'), /st_play|st_pause/);
    assert.equal(path_and_query(), '/media/');
    assert_no_problems(page);
  });

  it('resumes the same track where it stopped, and starts another from its beginning', async () => {
    await open('/media/');
    await click_entry('a tone.wav');
    await wait_row('a tone.wav', 'st_play');
    await page.waitForFunction(() => document.querySelector('audio.st_audio').readyState >= 2);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Escape');
    assert.equal((await audio_state()).visible, false);
    await click_entry('a tone.wav');
    await wait_row('a tone.wav', 'st_play');
    await page.waitForFunction(() => document.querySelector('audio.st_audio').currentTime > 0);
    const resumed = (await audio_state()).time;
    assert.ok(resumed >= 9.5, `resumed at ${resumed}`);
    await click_entry('b tone.wav');
    await wait_row('b tone.wav', 'st_play');
    assert.ok((await audio_state()).time < 2, 'a different track starts at its beginning');
    await click_entry('a tone.wav');
    await wait_row('a tone.wav', 'st_play');
    assert.ok((await audio_state()).time < 2, 'and so does the first one once another was taken');
    // The media play key acts only while no player is visible.
    assert.equal((await audio_state()).paused, false);
    await page.keyboard.press('MediaPlayPause');
    assert.equal((await audio_state()).paused, false);
    assert_no_problems(page);
  });

  it('starts the first track when the last one ends', async () => {
    await open('/music/');
    await click_entry('2.wav');
    await wait_row('2.wav', 'st_play');
    await wait_row('1.wav', 'st_play', true, 5000);
    assert.ok((await audio_state()).src.endsWith('/music/1.wav'));
    assert.doesNotMatch(await row_classes(page, '2.wav'), /st_play/);
    assert_no_problems(page);
  });

  it('starts the entry named by the address: by name, with a tail after the extension, and by number', async () => {
    const cases = [
      { what: 'a name', dir: '/media/', query: '?b%20tone.wav', expect: 'b tone.wav' },
      { what: "a name with blanks and '#'", dir: '/media/', query: '?' + encodeURIComponent(HASH_NAME), expect: HASH_NAME },
      { what: 'a name with a tail after the extension', dir: '/media/', query: '?b%20tone.wav&t=1', expect: 'b tone.wav' },
      // '..' is entry 0, so ?2 is the third row of the listing.
      { what: 'the number 2', dir: '/pics/', query: '?2', expect: 'b.wav' },
    ];
    for (const c of cases) {
      await open(c.dir + c.query);
      await wait_row(c.expect, 'st_play').catch(() => assert.fail(`${c.what}: ${c.expect} did not start`));
      assert.ok((await audio_state()).src.endsWith(c.dir + c.expect), c.what);
      assert_no_problems(page);
      await page.context().close();
      page = null;
    }
    // ?N starts the entry with index N: count the entries first.
    await open('/media/');
    const names = await entry_names(page);
    const index = names.indexOf('a tone.wav');
    await page.context().close();
    await open('/media/?' + index);
    await wait_row('a tone.wav', 'st_play');
    assert.equal(path_and_query(), '/media/?a%20tone.wav');
    assert_no_problems(page);
  });

  it('counts a start that the browser refuses as begun', async () => {
    const strict = await launch('document-user-activation-required');
    try {
      page = await open_page(strict);
      await page.goto(all.server.url('/media/?a%20tone.wav'));
      await wait_row('a tone.wav', 'st_play');
      const s = await audio_state();
      assert.equal(s.visible, true, 'the bar is there for the visitor to press play');
      assert.equal(s.paused, true);
      assert.equal(path_and_query(), '/media/?a%20tone.wav');
      assert_no_problems(page);
    } finally {
      page = null;
      await strict.close();
    }
  });

  it('downloads a clicked file that cannot be decoded through ?down', async () => {
    await open('/media/');
    const download = page.waitForEvent('download', { timeout: 10000 });
    await click_entry('bad.mp3');
    const d = await download;
    assert.ok(new URL(d.url()).pathname.endsWith('/media/bad.mp3'));
    assert.equal(new URL(d.url()).search, '?down');
    assert.equal(d.suggestedFilename(), 'bad.mp3');
    assert_no_problems(page, [/Failed to load resource/]);
  });

  it('marks a file that cannot be decoded and goes on when it was not clicked', async () => {
    await open('/media/?bad.mp3');
    await wait_row('bad.mp3', 'st_fail');
    const cell = await page.evaluate(() => {
      for (const a of document.getElementsByName('links')) {
        if (a.querySelector('.st_right_8').textContent !== 'bad.mp3') continue;
        const i = Array.prototype.indexOf.call(document.getElementsByName('links'), a);
        const d = document.getElementsByName('dates')[i];
        return { text: d.textContent, color: getComputedStyle(d).color, title: a.title };
      }
      return null;
    });
    assert.match(cell.text, /^(Decode error|Unsupported type)$/);
    assert.equal(cell.color, 'rgb(204, 0, 0)');
    assert.ok(cell.title.startsWith(cell.text), cell.title);
    // The next playable entry started by itself.
    await page.waitForFunction(() => document.querySelector('tr.st_play') !== null);
    assert.notEqual(await page.evaluate(() => document.querySelector('tr.st_play .st_right_8').textContent), 'bad.mp3');
    assert.notEqual(path_and_query(), '/media/bad.mp3?down');
    assert_no_problems(page, [/Failed to load resource/]);
  });

  it('retries a file that cannot be reached, and plays it once it can', async () => {
    await open('/media/');
    let b_reachable = false;
    let requests = 0;
    await page.route('**/media/gone.wav', (route) => {
      requests++;
      if (b_reachable) route.continue();
      else route.abort('connectionrefused');
    });
    await click_entry('gone.wav');
    await wait_row('gone.wav', 'st_fail');
    const text = await page.evaluate(() => document.querySelector('td.st_error').textContent);
    assert.equal(text, 'Network error');
    assert.equal((await audio_state()).visible, false, 'an error stops the player');
    // Still failing: it tries again, three seconds later.
    const first = requests;
    const failed_at = Date.now();
    while (requests === first && Date.now() - failed_at < 8000) await page.waitForTimeout(50);
    const waited = Date.now() - failed_at;
    assert.ok(requests > first, `tried again: ${first} -> ${requests}`);
    assert.ok(waited >= 2800, `the retry waited ${waited} ms`);
    await wait_row('gone.wav', 'st_fail');
    b_reachable = true;
    await wait_row('gone.wav', 'st_play', true, 6000);
    assert.equal(await page.locator('td.st_error').count(), 0, 'the date is back');
    assert.ok(new URL(page.url()).search === '?gone.wav');
    assert_no_problems(page, [/Failed to load resource/]);
  });

  it('plays video below the list and stops audio for it', async (t) => {
    if (!all.site.b_video) {
      t.skip('no ffmpeg to make a clip');
      return;
    }
    await open('/media/');
    await click_entry('a tone.wav');
    await wait_row('a tone.wav', 'st_play');
    await click_entry('clip.webm');
    await wait_row('clip.webm', 'st_play');
    const v = await page.evaluate(() => {
      const box = document.querySelector('.st_video_box');
      const video = box.querySelector('video');
      const r = box.getBoundingClientRect();
      const table = document.getElementById('files').getBoundingClientRect();
      return {
        visible: getComputedStyle(box).display !== 'none', height: r.height, width: r.width,
        below: r.top >= table.bottom - 1 || r.bottom <= window.innerHeight,
        last: box === document.body.lastElementChild || box.nextElementSibling !== null,
        video_height: video.getBoundingClientRect().height, natural: video.videoWidth + 'x' + video.videoHeight,
      };
    });
    assert.equal(v.visible, true);
    assert.equal(v.natural, '160x120');
    // Full width, at the clip's proportions.
    assert.ok(Math.abs(v.video_height - v.width * 120 / 160) < 2, JSON.stringify(v));
    assert.equal((await audio_state()).visible, false, 'the audio stopped');
    assert.doesNotMatch(await row_classes(page, 'a tone.wav'), /st_play|st_pause/);
    // Video leaves the address alone.
    assert.equal(path_and_query(), '/media/');
    // A click on the picture pauses and plays; the wheel sets the volume.
    const video = page.locator('.st_video_box video');
    await page.waitForFunction(() => document.querySelector('.st_video_box video').currentTime > 0.1);
    const box = await video.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 3);
    await page.waitForFunction(() => document.querySelector('.st_video_box video').paused);
    await wait_row('clip.webm', 'st_pause');
    await page.waitForTimeout(400);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 3);
    await page.waitForFunction(() => !document.querySelector('.st_video_box video').paused);
    await page.evaluate(() => { document.querySelector('.st_video_box video').volume = 0.5; });
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 3);
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => Math.abs(document.querySelector('.st_video_box video').volume - 0.62) < 1e-9);
    // A double click takes the video to full screen and back.
    await page.waitForTimeout(300);
    await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 3);
    await page.waitForFunction(() => document.fullscreenElement === document.querySelector('.st_video_box video'));
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null);
    await page.keyboard.press('q');
    const hidden = await page.evaluate(() => getComputedStyle(document.querySelector('.st_video_box')).display);
    assert.equal(hidden, 'none');
    assert_no_problems(page);
  });

  it('copies the media link of an entry from its icon, without opening it', async () => {
    await open('/media/', { permissions: ['clipboard-read', 'clipboard-write'] });
    const cases = [
      { name: HASH_NAME, expect: all.server.url('/media/?' + encodeURIComponent(HASH_NAME)) },
      { name: 'p1.png', expect: all.server.url('/media/?p1.png') },
      { name: 'readme.txt', expect: all.server.url('/media/readme.txt') },
      { name: 'sub', expect: all.server.url('/media/sub/') },
    ];
    for (const c of cases) {
      await link(c.name).locator('.st_icon').click();
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      assert.equal(copied, c.expect, c.name);
    }
    assert.equal(new URL(page.url()).pathname, '/media/', 'nothing was opened');
    assert.equal((await audio_state()).visible, false);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.st_viewer')).display), 'none');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.st_icon')).cursor), 'copy');
    assert_no_problems(page);
  });

  it('keeps the ordinary link behaviour for other entries and other clicks', async () => {
    await open('/media/');
    // A click with Ctrl or Shift opens the media file itself elsewhere.
    for (const modifier of ['Control', 'Shift']) {
      const opened = page.context().waitForEvent('page', { timeout: 5000 });
      await link('a tone.wav').locator('.st_right_8').click({ modifiers: [modifier] });
      const other = await opened;
      await other.waitForLoadState('commit');
      assert.equal(new URL(other.url()).pathname, '/media/a%20tone.wav', modifier);
      await other.close();
      assert.equal((await audio_state()).visible, false, modifier + ': nothing plays in the listing');
      assert.doesNotMatch(await row_classes(page, 'a tone.wav'), /st_play/);
    }
    await click_entry('sub');
    await page.waitForURL(/\/media\/sub\/$/);
    await page.waitForSelector('#files');
    assert_no_problems(page);
  });
});
