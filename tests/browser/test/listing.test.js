'use strict';
// Sorting and filtering the listing, and the player and viewer following
// the rows as they are shown; the fragment that keeps both.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const fx = require('../lib/fixture');
const { start_all, assert_no_problems, screens_dir } = require('../lib/setup');

let all;
let page;

// Seconds since the epoch of a UTC date and time.
function utc(y, mo, d, h = 0, mi = 0, s = 0) {
  return Date.UTC(y, mo - 1, d, h, mi, s) / 1000;
}

// Writes `name` below root, sized to `size` (sparse past its data) and
// dated `mtime` (seconds).
function file(root, name, { data = '', size, mtime }) {
  const f = fx.write(root, name, data);
  if (size !== undefined) fs.truncateSync(f, size);
  if (mtime !== undefined) fs.utimesSync(f, mtime, mtime);
  return f;
}

const MANY = 5000;

// Folders of this file, written into the served root after the server
// started: it lists what is on disk at each request.
function make_folders(root) {
  // Sizes as the page shows them: 8192 bytes stays "8192", 8193 shows as
  // "8 K" (the same 8192 bytes), then 97 K, 95 M and 10 G. Two files show
  // the same minute though their seconds differ.
  for (const d of ['alpha', 'Beta', 'gamma 9', 'gamma 10']) fs.mkdirSync(path.join(root, 'order', d), { recursive: true });
  file(root, 'order/track 10.bin', { size: 100000, mtime: utc(2024, 3, 1, 10, 0, 5) });
  file(root, 'order/Track 3.bin', { size: 8192, mtime: utc(2023, 12, 31, 23, 59) });
  file(root, 'order/track 2.bin', { size: 100000000, mtime: utc(2024, 3, 1, 10, 0, 40) });
  file(root, 'order/track 1.bin', { size: 10 * 2 ** 30, mtime: utc(2025, 1, 1) });
  file(root, 'order/a 8k.bin', { size: 8193, mtime: utc(2024, 3, 1, 9, 59) });
  file(root, 'order/Zulu.txt', { data: 'zulu\n', mtime: utc(2020, 1, 1) });

  // Tracks newest first: d, a, b, c, e. The short ones end while a test
  // waits; the long ones play on while it steps and types.
  const tracks = [['d live.wav', 5, 20], ['a live.wav', 4, 2.5], ['b studio.wav', 3, 2.5], ['c live.wav', 2, 2.5],
    ['e studio.wav', 1, 20]];
  tracks.forEach(([name, day, seconds], i) => {
    file(root, 'playlist/' + name, { data: fx.wav(seconds, 300 + 80 * i), mtime: utc(2024, 5, day, 12) });
  });

  ['pic 1.png', 'pic 2.png', 'Pic 3.png', 'pic 10.png', 'other.png'].forEach((name, i) => {
    file(root, 'gallery/' + name, { data: fx.picture(160 + 20 * i, 120, i) });
  });

  for (const name of ['Café del Mar.txt', 'CAFE.txt', 'cafeteria menu.txt', 'live at the Olympia.txt', 'Olive tree.png', 'dead.txt']) {
    file(root, 'words/' + name, { data: name });
  }
  fs.mkdirSync(path.join(root, 'words', 'Live sets'));

  const kinds = ['mp3', 'png', 'txt', 'jpg'];
  for (let i = 0; i < MANY; i++) {
    const n = (i * 7919) % MANY;
    file(root, `many/item ${n} ${['live', 'studio', 'demo'][i % 3]}.${kinds[i % 4]}`,
      { data: Buffer.alloc((i * 37) % 9000), mtime: utc(2020, 1, 1) + ((i * 104729) % 100000) * 60 });
  }
  for (let i = 0; i < 20; i++) fs.mkdirSync(path.join(root, 'many', `folder ${i}`));
}

before(async () => {
  all = await start_all();
  make_folders(all.site.root);
});
after(async () => { if (all) await all.close(); });
afterEach(async () => {
  if (page) await page.context().close();
  page = null;
});

async function open(p, options) {
  page = await all.page(options);
  await page.goto(all.server.url(p));
  await page.waitForSelector('.st_tools');
  return page;
}

// The names of the rows shown, top to bottom.
function shown_names() {
  return page.$$eval('[name=links]', (links) => links
    .filter((a) => getComputedStyle(a.closest('tr')).display !== 'none')
    .map((a) => a.querySelector('.st_right_8').textContent));
}

// The stripe of each row shown: 'e' or 'o'.
function stripes() {
  return page.$$eval('[name=links]', (links) => links
    .map((a) => a.closest('tr'))
    .filter((tr) => getComputedStyle(tr).display !== 'none')
    .map((tr) => (tr.classList.contains('st_even') ? 'e' : '') + (tr.classList.contains('st_odd') ? 'o' : ''))
    .join(''));
}

function sort_button(label) {
  return page.locator('.st_sort', { hasText: label });
}

// The page's own fragment (or path, query and fragment), read in the page
// once it is `want`, or after 5 s for the assertion to show what it is.
// page.url() learns of the page's own changes only when the browser
// reports them, which can come after the key or click that made them has
// returned; the page may also take the key a moment after the press.
async function fragment(want, decoded = false) {
  await page
    .waitForFunction(([w, d]) => (d ? decodeURIComponent(location.hash) : location.hash) === w, [want, decoded], { timeout: 5000 })
    .catch(() => {});
  return page.evaluate(() => location.hash);
}

async function path_query_fragment(want) {
  await page
    .waitForFunction((w) => location.pathname + location.search + location.hash === w, want, { timeout: 5000 })
    .catch(() => {});
  return page.evaluate(() => location.pathname + location.search + location.hash);
}

async function assert_fragment(want, message, decoded = false) {
  const got = await fragment(want, decoded);
  assert.equal(decoded ? decodeURIComponent(got) : got, want, message);
}

async function assert_address(want, message) {
  assert.equal(await path_query_fragment(want), want, message);
}

async function wait_playing(name, timeout = 8000) {
  await page.waitForFunction((n) => {
    const tr = document.querySelector('tr.st_play');
    return tr !== null && tr.querySelector('.st_right_8').textContent === n;
  }, name, { timeout }).catch(() => assert.fail(`${name} did not start`));
}

async function playing_track() {
  return page.evaluate(() => {
    const a = document.querySelector('audio.st_audio');
    return { src: decodeURIComponent(a.currentSrc.replace(/^.*\//, '')), paused: a.paused };
  });
}

async function wait_picture(name) {
  await page.waitForFunction((n) => {
    const img = document.querySelector('.st_viewer .st_picture');
    return img.complete && decodeURIComponent(img.src.replace(/^.*\//, '')) === n &&
      getComputedStyle(img).display !== 'none';
  }, name, { timeout: 5000 }).catch(() => assert.fail(`the viewer did not show ${name}`));
}

const DIRS = ['..', 'alpha', 'Beta', 'gamma 9', 'gamma 10'];

describe('sorting the listing', () => {
  it('without a fragment keeps the rows, their order and stripes as the server wrote them', async () => {
    await open('/order/');
    const html = await (await fetch(all.server.url('/order/'))).text();
    const written = [...html.matchAll(/class="st_right_8">([^<]*)</g)].map((m) => m[1]);
    assert.deepEqual(await shown_names(), written);
    const classes = [...html.matchAll(/<tr class="(st_item [^"]*)"/g)].map((m) => m[1]);
    assert.deepEqual(await page.$$eval('tr.st_item', (rows) => rows.map((tr) => tr.className)), classes);
    assert.equal(await page.locator('.st_sort_on').count(), 0, 'no order is marked');
    assert.equal(await page.locator('.st_filter').inputValue(), '');
    await assert_fragment('');
    // The bar sits between the title and the table.
    assert.equal(await page.evaluate(() => document.querySelector('h1').nextElementSibling.className), 'st_tools');
    assert_no_problems(page);
  });

  it('orders names, sizes and dates both ways with folders first and ties in name order', async () => {
    await open('/order/');
    const by_name = ['a 8k.bin', 'track 1.bin', 'track 2.bin', 'Track 3.bin', 'track 10.bin', 'Zulu.txt'];
    // Each click in turn: a new key takes its first direction, the current
    // one reverses.
    const steps = [
      { click: 'Name', sort: 'name-asc', arrow: 'Name \u25b2', dirs: DIRS, files: by_name },
      { click: 'Name', sort: 'name-desc', arrow: 'Name \u25bc', dirs: ['..', 'gamma 10', 'gamma 9', 'Beta', 'alpha'], files: [...by_name].reverse() },
      // 10 G, 95 M, 97 K, then 8192 bytes written two ways, then 5 bytes.
      { click: 'Size', sort: 'size-desc', arrow: 'Size \u25bc', dirs: DIRS, files: ['track 1.bin', 'track 2.bin', 'track 10.bin', 'a 8k.bin', 'Track 3.bin', 'Zulu.txt'] },
      { click: 'Size', sort: 'size-asc', arrow: 'Size \u25b2', dirs: DIRS, files: ['Zulu.txt', 'a 8k.bin', 'Track 3.bin', 'track 10.bin', 'track 2.bin', 'track 1.bin'] },
      // track 2 and track 10 show the same minute.
      { click: 'Date', sort: 'date-desc', arrow: 'Date \u25bc', dirs: DIRS, files: ['track 1.bin', 'track 2.bin', 'track 10.bin', 'a 8k.bin', 'Track 3.bin', 'Zulu.txt'] },
      { click: 'Date', sort: 'date-asc', arrow: 'Date \u25b2', dirs: DIRS, files: ['Zulu.txt', 'Track 3.bin', 'a 8k.bin', 'track 2.bin', 'track 10.bin', 'track 1.bin'] },
    ];
    const shown_sizes = await page.$$eval('tr.st_item', (rows) => rows.map((tr) => tr.querySelector('.st_size').textContent +
      tr.querySelector('.st_size').nextElementSibling.textContent).filter((t) => /\d/.test(t)).sort());
    assert.deepEqual(shown_sizes, ['10G', '5 ', '8192 ', '8K', '95M', '97K'], 'the sizes the page shows');
    for (const s of steps) {
      await sort_button(s.click).click();
      assert.deepEqual(await shown_names(), [...s.dirs, ...s.files], s.sort);
      await assert_fragment('#sort=' + s.sort, s.sort);
      assert.equal(await page.locator('.st_sort_on').textContent(), s.arrow, s.sort);
      assert.equal(await page.locator('.st_sort_on').getAttribute('aria-pressed'), 'true');
      assert.equal(await stripes(), 'eoeoe' + 'eoeoeo', s.sort + ': stripes start afresh for the files');
      // The same order from the fragment alone, as a copied link opens it.
      const other = await all.page();
      await other.goto(all.server.url('/order/#sort=' + s.sort));
      await other.waitForSelector('.st_sort_on');
      const names = await other.$$eval('[name=links]', (links) => links.map((a) => a.querySelector('.st_right_8').textContent));
      assert.deepEqual(names, [...s.dirs, ...s.files], s.sort + ' from the fragment');
      assert_no_problems(other);
      await other.context().close();
    }
    // The separator and the footer stay where they were.
    const layout = await page.evaluate(() => Array.from(document.querySelector('#files').rows)
      .filter((tr) => tr.parentNode.parentNode.id === 'files')
      .map((tr) => (tr.querySelector('.st_separator') ? '-' : tr.querySelector('.st_about') ? '=' : 'r')).join(''));
    assert.equal(layout, 'rrrrr-rrrrrr=');
    assert_no_problems(page);
  });

  it('narrows the rows to names holding the text, whatever its case and accents, and Esc clears it', async () => {
    await open('/words/');
    const field = page.locator('.st_filter');
    const cases = [
      { typed: 'cafe', shown: ['CAFE.txt', 'Café del Mar.txt', 'cafeteria menu.txt'], count: '3 of 7' },
      { typed: 'CAFÉ', shown: ['CAFE.txt', 'Café del Mar.txt', 'cafeteria menu.txt'], count: '3 of 7' },
      { typed: 'live', shown: ['Live sets', 'Olive tree.png', 'live at the Olympia.txt'], count: '3 of 7' },
      { typed: 'a m', shown: ['cafeteria menu.txt'], count: '1 of 7' },
      { typed: 'zzz', shown: [], count: 'no match' },
    ];
    const everything = await shown_names();
    for (const c of cases) {
      await field.fill('');
      await field.pressSequentially(c.typed);
      const names = await shown_names();
      assert.equal(names[0], '..', c.typed + ': the way up stays');
      assert.deepEqual(names.slice(1).sort(), [...c.shown].sort(), c.typed);
      assert.equal(await page.locator('.st_count').textContent(), c.count, c.typed);
      await assert_fragment('#filter=' + c.typed, undefined, true);
      // The rows shown are striped afresh, folders and files each from an
      // even row.
      const folders = 1 + c.shown.filter((n) => n === 'Live sets').length;
      const files = c.shown.length + 1 - folders;
      assert.equal(await stripes(), 'eoeo'.slice(0, folders) + 'eoeoeo'.slice(0, files), c.typed);
    }
    await field.fill('live');
    await field.press('Escape');
    assert.equal(await field.inputValue(), '');
    assert.deepEqual(await shown_names(), everything, 'Esc brings every row back');
    await assert_fragment('');
    assert.equal(await page.locator('.st_count').isVisible(), false);
    assert.equal(await page.evaluate(() => document.activeElement.className), 'st_filter', 'the first Esc only clears');
    await field.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true, 'a second Esc leaves the field');
    // Sorted and filtered at once.
    await page.goto(all.server.url('/order/#sort=size-asc&filter=TRACK%20'));
    await page.waitForSelector('.st_sort_on');
    assert.deepEqual(await shown_names(), ['..', 'Track 3.bin', 'track 10.bin', 'track 2.bin', 'track 1.bin']);
    assert.equal(await field.inputValue(), 'TRACK ');
    assert_no_problems(page);
  });

  it('keeps order and filter across a reload, the way back and a changed fragment', async () => {
    await open('/order/');
    await sort_button('Date').click();
    await page.locator('.st_filter').pressSequentially('t');
    const expected = ['..', 'Beta', 'track 1.bin', 'track 2.bin', 'track 10.bin', 'Track 3.bin', 'Zulu.txt'];
    assert.deepEqual(await shown_names(), expected);
    await assert_fragment('#sort=date-desc&filter=t');
    await page.reload();
    await page.waitForSelector('.st_sort_on');
    assert.deepEqual(await shown_names(), expected, 'after a reload');
    assert.equal(await page.locator('.st_filter').inputValue(), 't');
    assert.equal(await page.locator('.st_sort_on').textContent(), 'Date \u25bc');

    await page.locator('td.st_right_8', { hasText: 'Beta' }).click();
    await page.waitForURL(/\/order\/Beta\/$/);
    await page.goBack();
    await page.waitForSelector('.st_sort_on');
    await assert_fragment('#sort=date-desc&filter=t');
    assert.deepEqual(await shown_names(), expected, 'after going back');

    // A fragment changed by hand takes effect at once.
    await page.evaluate(() => { location.hash = '#sort=name-desc'; });
    await page.waitForFunction(() => document.querySelector('.st_sort_on') &&
      document.querySelector('.st_sort_on').textContent === 'Name \u25bc');
    assert.deepEqual(await shown_names(), ['..', 'gamma 10', 'gamma 9', 'Beta', 'alpha', 'Zulu.txt', 'track 10.bin',
      'Track 3.bin', 'track 2.bin', 'track 1.bin', 'a 8k.bin']);
    assert.equal(await page.locator('.st_filter').inputValue(), '');
    // A fragment the page does not know leaves the rows as written.
    await page.evaluate(() => { location.hash = '#sort=colour-up&x=1'; });
    await page.waitForFunction(() => document.querySelector('.st_sort_on') === null);
    const html = await (await fetch(all.server.url('/order/'))).text();
    assert.deepEqual(await shown_names(), [...html.matchAll(/class="st_right_8">([^<]*)</g)].map((m) => m[1]));
    assert_no_problems(page);
  });
});

describe('the player and viewer follow the rows shown', () => {
  it('steps with Down and Up and plays on through the sorted, filtered rows, wrapping at the ends', async () => {
    await open('/playlist/#sort=date-desc&filter=live');
    assert.deepEqual(await shown_names(), ['..', 'd live.wav', 'a live.wav', 'c live.wav']);
    await page.locator('td.st_right_8', { hasText: 'a live.wav' }).click();
    await wait_playing('a live.wav');
    await assert_address('/playlist/?a%20live.wav#sort=date-desc&filter=live', 'the fragment stays while playing');
    // Each track is 1.5 s: the next shown one follows, and after the last
    // one the first.
    await wait_playing('c live.wav');
    await wait_playing('d live.wav');
    await page.keyboard.press('ArrowDown');
    await wait_playing('a live.wav');
    await page.keyboard.press('ArrowUp');
    await wait_playing('d live.wav');
    await page.keyboard.press('ArrowUp');
    await wait_playing('c live.wav');
    assert.equal((await playing_track()).src, 'c live.wav');
    await page.keyboard.press('Escape');
    await assert_address('/playlist/#sort=date-desc&filter=live', 'stopping keeps the fragment');
    assert_no_problems(page);
  });

  it('plays on a track the filter hides, then goes on with the next row shown', async () => {
    await open('/playlist/#sort=date-desc');
    await page.locator('td.st_right_8', { hasText: 'b studio.wav' }).click();
    await wait_playing('b studio.wav');
    await page.keyboard.press('/');
    await page.keyboard.type('live');
    assert.deepEqual(await shown_names(), ['..', 'd live.wav', 'a live.wav', 'c live.wav']);
    assert.equal((await playing_track()).paused, false, 'the hidden track plays on');
    // Next after b studio in date order is c live; e studio is hidden.
    await wait_playing('c live.wav');
    await wait_playing('d live.wav');
    assert_no_problems(page);
  });

  it('/ puts the focus into the field, which keeps the keys; off the field they work as before', async () => {
    await open('/playlist/');
    await page.locator('td.st_right_8', { hasText: 'd live.wav' }).click();
    await wait_playing('d live.wav');
    await page.keyboard.press('/');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'st_filter');
    assert.equal(await page.locator('.st_filter').inputValue(), '', 'the / itself is not typed');
    await page.keyboard.type('studio');
    await page.keyboard.press('Space');
    assert.equal(await page.locator('.st_filter').inputValue(), 'studio ');
    assert.equal(await page.locator('.st_count').textContent(), 'no match');
    assert.equal((await playing_track()).paused, false, 'Space in the field does not pause');
    await page.keyboard.press('Backspace');
    assert.deepEqual(await shown_names(), ['..', 'b studio.wav', 'e studio.wav']);
    // Enter leaves the field with its filter; Space pauses again, Down goes
    // on to the next row shown.
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.querySelector('tr.st_pause') !== null);
    await page.keyboard.press('Space');
    await wait_playing('d live.wav');
    await page.keyboard.press('ArrowDown');
    await wait_playing('e studio.wav');
    // A sort button clicked with the mouse keeps no focus: Space still pauses.
    await sort_button('Name').click();
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.querySelector('tr.st_pause') !== null);
    await assert_fragment('#sort=name-asc&filter=studio');
    // From the keyboard: Tab reaches the field, then the buttons, which
    // Enter presses.
    await page.locator('h1').click();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'st_filter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await assert_fragment('#sort=name-desc&filter=studio');
    assert.deepEqual(await shown_names(), ['..', 'e studio.wav', 'b studio.wav']);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    // A button takes Space when the key comes up, after the press returned.
    await page.waitForFunction(() => location.hash === '#sort=size-desc&filter=studio', null, { timeout: 5000 });
    assert_no_problems(page);
  });

  it('counts ?N in the rows shown, and starts ?name with the fragment kept', async () => {
    const cases = [
      { url: '/playlist/?2#sort=date-desc&filter=live', expect: 'a live.wav', address: '/playlist/?a%20live.wav#sort=date-desc&filter=live' },
      { url: '/playlist/?2', expect: 'b studio.wav', address: '/playlist/?b%20studio.wav' },
      { url: '/playlist/?2#sort=name-desc', expect: 'd live.wav', address: '/playlist/?d%20live.wav#sort=name-desc' },
      { url: '/playlist/?c%20live.wav#sort=date-desc', expect: 'c live.wav', address: '/playlist/?c%20live.wav#sort=date-desc' },
    ];
    for (const c of cases) {
      await open(c.url);
      await wait_playing(c.expect);
      await assert_address(c.address, c.url);
      assert_no_problems(page);
      await page.context().close();
      page = null;
    }
    // After c live, by date: e studio.
    await open('/playlist/?c%20live.wav#sort=date-desc');
    await wait_playing('c live.wav');
    await page.keyboard.press('ArrowDown');
    await wait_playing('e studio.wav');
    assert_no_problems(page);
  });

  it('copies a media link that reopens the listing as it is shown', async () => {
    await open('/playlist/#sort=date-desc&filter=live', { permissions: ['clipboard-read', 'clipboard-write'] });
    await page.locator('[name=links]', { hasText: 'c live.wav' }).locator('.st_icon').click();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, all.server.url('/playlist/?c%20live.wav#sort=date-desc&filter=live'));
    assert_no_problems(page);
    await page.context().close();
    // Opened elsewhere, the track plays and Down goes on in the same rows:
    // the first one shown, as c live is the last.
    await open(new URL(copied).pathname + new URL(copied).search + new URL(copied).hash);
    await wait_playing('c live.wav');
    await page.keyboard.press('ArrowDown');
    await wait_playing('d live.wav');
    assert_no_problems(page);
  });

  it('shows the pictures in the order and filter of the rows, the slideshow too', async () => {
    page = await all.page();
    await page.clock.install();
    await page.goto(all.server.url('/gallery/#sort=name-desc&filter=pic'));
    await page.waitForSelector('.st_sort_on');
    assert.deepEqual(await shown_names(), ['..', 'pic 10.png', 'Pic 3.png', 'pic 2.png', 'pic 1.png']);
    await page.keyboard.press('Enter');
    await wait_picture('pic 10.png');
    await assert_address('/gallery/?pic%2010.png#sort=name-desc&filter=pic');
    for (const name of ['Pic 3.png', 'pic 2.png', 'pic 1.png', 'pic 10.png']) {
      await page.keyboard.press('ArrowDown');
      await wait_picture(name);
    }
    await page.keyboard.press('ArrowUp');
    await wait_picture('pic 1.png');
    // The slideshow steps every 10 s, here on the page's own clock.
    await page.locator('.st_bar button', { hasText: '\u25b6' }).click({ modifiers: ['Shift'] });
    await page.clock.runFor(10000);
    await wait_picture('pic 10.png');
    await page.clock.runFor(10000);
    await wait_picture('Pic 3.png');
    await page.keyboard.press('Escape');
    await assert_address('/gallery/#sort=name-desc&filter=pic');
    assert_no_problems(page);
  });
});

describe('the bar in both looks and on a phone', () => {
  const looks = {
    light: { field: 'rgb(255, 255, 255)', on_text: 'rgb(148, 0, 211)', on_back: 'rgb(230, 230, 250)', off_back: 'rgb(249, 249, 249)' },
    dark: { field: 'rgb(22, 22, 22)', on_text: 'rgb(255, 255, 255)', on_back: 'rgb(75, 63, 144)', off_back: 'rgb(32, 32, 32)' },
  };
  for (const scheme of ['light', 'dark']) {
    it(`has the ${scheme} look, sorted and filtered`, async () => {
      await open('/order/#sort=size-desc&filter=t', { colorScheme: scheme });
      await page.mouse.move(790, 590);
      const c = await page.evaluate(() => {
        const style = (sel) => getComputedStyle(document.querySelector(sel));
        return {
          field: style('.st_filter').backgroundColor, on_text: style('.st_sort_on').color,
          on_back: style('.st_sort_on').backgroundColor, off_back: style('.st_sort:not(.st_sort_on)').backgroundColor,
        };
      });
      assert.deepEqual(c, looks[scheme]);
      await page.screenshot({ path: path.join(screens_dir(), `listing-sorted-${scheme}.png`), fullPage: true });
      assert_no_problems(page);
    });
  }

  it('fits a phone\'s width', async () => {
    await open('/order/#sort=date-desc&filter=track', { viewport: { width: 390, height: 760 }, isMobile: true, hasTouch: true });
    const m = await page.evaluate(() => {
      const bar = document.querySelector('.st_tools').getBoundingClientRect();
      const buttons = Array.from(document.querySelectorAll('.st_sort')).map((b) => b.getBoundingClientRect());
      return {
        page: document.documentElement.clientWidth, scroll: document.documentElement.scrollWidth, bar_right: bar.right,
        button_height: Math.min(...buttons.map((b) => b.height)),
        field_width: document.querySelector('.st_filter').getBoundingClientRect().width,
      };
    });
    assert.ok(m.scroll <= m.page && m.bar_right <= m.page, JSON.stringify(m));
    assert.ok(m.button_height >= 32 && m.field_width >= 120, JSON.stringify(m));
    await page.screenshot({ path: path.join(screens_dir(), 'listing-sorted-phone.png'), fullPage: true });
    assert_no_problems(page);
  });
});

describe(`a listing of ${MANY} entries`, () => {
  it('sorts and filters in the browser (times printed)', async (t) => {
    await open('/many/');
    assert.equal(await page.locator('[name=links]').count(), MANY + 21);
    const times = await page.evaluate(async () => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const table = document.getElementById('files');
      const settled = () => new Promise((resolve) => {
        const check = () => (table.hasAttribute('aria-busy') ? requestAnimationFrame(check) : resolve());
        check();
      });
      const button = (label) => Array.from(document.querySelectorAll('.st_sort')).find((b) => b.textContent.startsWith(label));
      const field = document.querySelector('.st_filter');
      const type = (text) => () => {
        field.value = text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      };
      const steps = [
        ['name (first order)', () => button('Name').click()], ['name reversed', () => button('Name').click()],
        ['size', () => button('Size').click()], ['date', () => button('Date').click()],
        ['date reversed', () => button('Date').click()],
        ['filter "1"', type('1')], ['filter "12"', type('12')], ['filter "12 live"', type('12 live')],
        ['filter cleared', type('')],
      ];
      const out = [];
      for (const [what, act] of steps) {
        await frame();
        const t0 = performance.now();
        act();
        // Style and layout of the rows count, as the visitor waits for them.
        void document.body.offsetHeight;
        const first = performance.now() - t0;
        // The rows in view are in their places now: check the first ones.
        const shown = Array.from(table.querySelectorAll('tr.st_item')).filter((tr) => getComputedStyle(tr).display !== 'none');
        await settled();
        const all = performance.now() - t0;
        const after = Array.from(table.querySelectorAll('tr.st_item')).filter((tr) => getComputedStyle(tr).display !== 'none');
        const top = Math.min(100, after.length);
        const b_top_right = after.slice(0, top).every((tr, i) => tr === shown[i]);
        out.push({ what, first: +first.toFixed(1), all: +all.toFixed(1), b_top_right, rows: after.length });
      }
      return out;
    });
    for (const r of times) {
      const line = `${MANY} entries, ${r.what}: rows in view after ${r.first} ms, all ${r.rows - 1} rows after ${r.all} ms`;
      t.diagnostic(line);
      console.log(line);
    }
    for (const r of times) assert.ok(r.b_top_right, `${r.what}: the first rows were in place at once`);
    await page.waitForFunction(() => !document.getElementById('files').hasAttribute('aria-busy'));
    // What the last steps left: every row, dates oldest first.
    const shown = await shown_names();
    assert.equal(shown.length, MANY + 21);
    assert.equal(shown[0], '..');
    assert.match(shown[1], /^folder /);
    assert.match(shown[21], /^item /);
    const dates = await page.$$eval('[name=dates]', (cells) => cells.map((c) => c.textContent).filter((d) => d));
    assert.deepEqual(dates, [...dates].sort());
    assert_no_problems(page);
  });
});
