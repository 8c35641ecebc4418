'use strict';
// The picture viewer, the looks of the page, the debugging console and the
// style test page; screenshots for a person to look at.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { start_all, assert_no_problems, row_classes, screens_dir } = require('../lib/setup');

let all;
let page;

before(async () => { all = await start_all(); });
after(async () => { if (all) await all.close(); });
afterEach(async () => {
  if (page) await page.context().close();
  page = null;
});

async function open(p, options) {
  page = await all.page(options);
  await page.goto(all.server.url(p));
  await page.waitForSelector('#files');
  return page;
}

async function viewer() {
  return page.evaluate(() => {
    const layer = document.querySelector('.st_viewer');
    const img = layer.querySelector('.st_picture');
    const label = layer.querySelector('.st_loading');
    const r = img.getBoundingClientRect();
    return {
      open: getComputedStyle(layer).display !== 'none',
      picture: decodeURIComponent(img.src.replace(/^.*\//, '')),
      picture_shown: getComputedStyle(img).display !== 'none',
      width: r.width, height: r.height, left: r.left, top: r.top,
      natural: img.naturalWidth + 'x' + img.naturalHeight,
      label: getComputedStyle(label).display !== 'none' ? label.textContent : '',
      buttons: Array.from(layer.querySelectorAll('.st_bar button')).map((b) => b.textContent),
      scroll_locked: getComputedStyle(document.body).overflow === 'hidden' ||
        getComputedStyle(document.documentElement).overflow === 'hidden',
    };
  });
}

async function wait_picture(name) {
  await page.waitForFunction((n) => {
    const img = document.querySelector('.st_viewer .st_picture');
    return img.complete && decodeURIComponent(img.src.replace(/^.*\//, '')) === n &&
      getComputedStyle(img).display !== 'none';
  }, name, { timeout: 5000 });
}

function path_and_query() {
  const u = new URL(page.url());
  return u.pathname + u.search;
}

describe('the picture viewer', () => {
  it('opens on Enter, moves on the wheel and the bar buttons, closes on Esc', async () => {
    await open('/pics/');
    assert.equal((await viewer()).open, false);
    await page.keyboard.press('Enter');
    await wait_picture('p1.png');
    let v = await viewer();
    assert.equal(v.open, true);
    assert.equal(v.scroll_locked, true);
    assert.deepEqual(v.buttons, ['\u00d7', '\u25c0', '\u25b6']);
    assert.equal(path_and_query(), '/pics/?p1.png');
    assert.match(await row_classes(page, 'p1.png'), /st_play/);

    // Wheel down: next; wheel up: back.
    await page.mouse.move(400, 300);
    await page.mouse.wheel(0, 120);
    await wait_picture('p2.png');
    await page.waitForTimeout(250);
    await page.mouse.wheel(0, -120);
    await wait_picture('p1.png');
    // Of two steps within 200 ms the second is dropped, and so is a tiny
    // delta. Sent from inside the page, so that a busy machine cannot space
    // them further apart.
    await page.waitForTimeout(250);
    await page.evaluate(() => {
      const layer = document.querySelector('.st_viewer');
      for (const dy of [120, 120]) layer.dispatchEvent(new WheelEvent('wheel', { deltaY: dy, bubbles: true, cancelable: true }));
    });
    await wait_picture('p2.png');
    await page.waitForTimeout(250);
    await page.evaluate(() => {
      document.querySelector('.st_viewer').dispatchEvent(new WheelEvent('wheel', { deltaY: 2, bubbles: true, cancelable: true }));
    });
    await page.waitForTimeout(100);
    assert.equal((await viewer()).picture, 'p2.png');
    await page.mouse.wheel(0, -120);
    await wait_picture('p1.png');

    // The bar: forward, back.
    await page.locator('.st_bar button', { hasText: '\u25b6' }).click();
    await wait_picture('p2.png');
    await page.locator('.st_bar button', { hasText: '\u25c0' }).click();
    await wait_picture('p1.png');
    // Enter in the open viewer: the next picture.
    await page.keyboard.press('Enter');
    await wait_picture('p2.png');
    assert.equal(path_and_query(), '/pics/?p2.png');

    await page.keyboard.press('Escape');
    v = await viewer();
    assert.equal(v.open, false);
    assert.equal(v.scroll_locked, false);
    assert.equal(path_and_query(), '/pics/');
    assert.doesNotMatch(await row_classes(page, 'p2.png'), /st_play/);
    assert_no_problems(page);
  });

  it('fits a large picture into the window and shows a small one at its own size', async () => {
    await open('/pics/?p2.png');
    await wait_picture('p2.png');
    let v = await viewer();
    assert.equal(v.natural, '1600x1200');
    assert.ok(v.width <= 800 && v.height <= 600, JSON.stringify(v));
    assert.ok(Math.abs(v.width / v.height - 1600 / 1200) < 0.01, 'proportions kept');
    assert.ok(v.width >= 799 || v.height >= 599, 'as large as fits');
    // Centred.
    assert.ok(Math.abs(v.left + v.width / 2 - 400) <= 1 && Math.abs(v.top + v.height / 2 - 300) <= 1);

    await page.keyboard.press('ArrowDown');
    await wait_picture('p3.png');
    v = await viewer();
    assert.equal(`${v.width}x${v.height}`, v.natural);

    // A resize fits the picture again.
    await page.keyboard.press('ArrowUp');
    await wait_picture('p2.png');
    await page.setViewportSize({ width: 600, height: 400 });
    await page.waitForFunction(() => document.querySelector('.st_viewer .st_picture').getBoundingClientRect().width <= 533, null, { timeout: 2000 });
    assert_no_problems(page);
  });

  it('goes back on a click left of the picture centre, and on to the next elsewhere', async () => {
    await open('/pics/?p3.png');
    await wait_picture('p3.png');
    let v = await viewer();
    await page.mouse.click(v.left + 5, v.top + v.height / 2);
    await wait_picture('p2.png');
    v = await viewer();
    await page.mouse.click(v.left + v.width - 5, v.top + v.height / 2);
    await wait_picture('p3.png');
    // The middle button goes back.
    await page.mouse.click(400, 300, { button: 'middle' });
    await wait_picture('p2.png');
    // A drag of more than 100 pixels toggles full screen.
    await page.mouse.move(400, 300);
    await page.mouse.down();
    await page.mouse.move(550, 320, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction(() => document.fullscreenElement === document.querySelector('.st_viewer'));
    assert.equal((await viewer()).picture, 'p2.png', 'a drag does not step');
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null);
    // A click on the dark background closes (p2 fills the window: p3 not).
    await page.keyboard.press('ArrowDown');
    await wait_picture('p3.png');
    await page.mouse.click(3, 590);
    assert.equal((await viewer()).open, false);
    assert_no_problems(page);
  });

  it('tells of a picture it cannot open and moves on in the same direction', async () => {
    await open('/pics/?p3.png');
    await wait_picture('p3.png');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.querySelector('.st_loading').textContent === 'cannot open p4.png' &&
      getComputedStyle(document.querySelector('.st_loading')).display !== 'none', null, { timeout: 3000 });
    await wait_picture('p5.png');
    assert.equal((await viewer()).label, '');
    // Stepping back skips the broken one now.
    await page.keyboard.press('ArrowUp');
    await wait_picture('p3.png');
    assert_no_problems(page, [/Failed to load resource|p4\.png/]);
  });

  it('starts the slideshow with Shift on the bar, and Space starts the dominant kind', async () => {
    await open('/pics/');
    // Seven pictures against two tracks: Space opens the first picture.
    await page.keyboard.press('Space');
    await wait_picture('p1.png');
    await page.locator('.st_bar button', { hasText: '\u25b6' }).click({ modifiers: ['Shift'] });
    assert.deepEqual((await viewer()).buttons, ['\u00d7', '\u25c0', '\u25ae\u25ae']);
    assert.equal((await viewer()).picture, 'p1.png', 'the slideshow waits before its first step');
    // Space in the viewer stops it again.
    await page.keyboard.press('Space');
    assert.deepEqual((await viewer()).buttons, ['\u00d7', '\u25c0', '\u25b6']);
    // A right click closes.
    await page.mouse.click(400, 300, { button: 'right' });
    assert.equal((await viewer()).open, false);
    assert_no_problems(page);
  });

  it('fades a playing audio bar over the picture', async () => {
    await open('/pics/?a.wav');
    await page.waitForFunction(() => document.querySelector('tr.st_play') !== null);
    assert.equal(path_and_query(), '/pics/?a.wav');
    await page.keyboard.press('Enter');
    await wait_picture('p1.png');
    assert.equal(path_and_query(), '/pics/?p1.png');
    await page.mouse.move(400, 500);
    await page.waitForFunction(() => getComputedStyle(document.querySelector('audio.st_audio')).opacity === '0');
    await page.mouse.move(400, 10);
    await page.waitForFunction(() => getComputedStyle(document.querySelector('audio.st_audio')).opacity === '1');
    // Down and Up go through the pictures while the track plays on.
    await page.keyboard.press('ArrowDown');
    await wait_picture('p2.png');
    await page.keyboard.press('ArrowDown');
    await wait_picture('p3.png');
    await page.keyboard.press('ArrowUp');
    await wait_picture('p2.png');
    const track = await page.evaluate(() => {
      const a = document.querySelector('audio.st_audio');
      return { src: decodeURIComponent(a.currentSrc), paused: a.paused };
    });
    assert.ok(track.src.endsWith('/pics/a.wav') && !track.paused, JSON.stringify(track));
    await page.keyboard.press('Escape');
    // The audio still plays: its link is back in the address.
    assert.equal(path_and_query(), '/pics/?a.wav');
    assert_no_problems(page);
  });
});

describe('the looks', () => {
  const expect = {
    light: { body: 'rgb(255, 255, 255)', text: 'rgb(38, 38, 38)', even: 'rgb(255, 255, 255)', odd: 'rgb(249, 249, 249)', separator: 'rgb(230, 230, 250)' },
    dark: { body: 'rgb(41, 42, 47)', text: 'rgb(223, 223, 224)', even: 'rgb(22, 22, 22)', odd: 'rgb(32, 32, 32)', separator: 'rgb(38, 38, 38)' },
  };
  // Under the pointer, and the marks of paused and failed entries.
  const marks = {
    light: { hover_row: 'rgb(230, 230, 250)', hover_line: 'rgb(148, 0, 211)', hover_link: 'rgb(0, 0, 0)', paused: 'rgb(148, 0, 211)', failed: 'rgb(160, 82, 45)', error: 'rgb(204, 0, 0)' },
    dark: { hover_row: 'rgb(75, 63, 144)', hover_line: 'rgb(147, 112, 219)', hover_link: 'rgb(255, 255, 255)', paused: 'rgb(238, 130, 238)', failed: 'rgb(255, 127, 80)', error: 'rgb(233, 150, 122)' },
  };
  // Colours of the entry named `name`: its row, the line under its cells,
  // its name and its date cell.
  function entry_colours(name) {
    return page.evaluate((n) => {
      const links = Array.from(document.getElementsByName('links'));
      const i = links.findIndex((a) => a.querySelector('.st_right_8').textContent === n);
      const a = links[i];
      let tr = a.parentNode;
      while (tr.nodeName !== 'TR') tr = tr.parentNode;
      return {
        row: getComputedStyle(tr).backgroundColor, line: getComputedStyle(tr.querySelector('td.st_size')).borderBottomColor,
        link: getComputedStyle(a).color, date: getComputedStyle(document.getElementsByName('dates')[i]).color,
      };
    }, name);
  }
  for (const scheme of ['light', 'dark']) {
    it(`has the ${scheme} colours, and a playing row keeps its mark`, async () => {
      await open('/media/', { colorScheme: scheme });
      const c = await page.evaluate(() => {
        const bg = (sel) => getComputedStyle(document.querySelector(sel)).backgroundColor;
        const date = getComputedStyle(document.querySelector('.st_date'));
        return {
          body: getComputedStyle(document.body).backgroundColor, text: getComputedStyle(document.body).color,
          even: bg('tr.st_even'), odd: bg('tr.st_odd'), separator: bg('.st_separator'),
          separator_height: document.querySelector('.st_separator').getBoundingClientRect().height,
          date_width: document.querySelector('.st_date').getBoundingClientRect().width,
          date_align: date.textAlign, date_wrap: date.whiteSpace,
          font: getComputedStyle(document.body).fontFamily, padding: getComputedStyle(document.body).paddingTop,
        };
      });
      for (const k of Object.keys(expect[scheme])) assert.equal(c[k], expect[scheme][k], k);
      assert.equal(c.separator_height, 4);
      assert.equal(c.date_width, 148);
      assert.equal(c.date_align, 'right');
      assert.equal(c.date_wrap, 'nowrap');
      assert.match(c.font, /^Helvetica, Arial, sans-serif$/);
      assert.equal(c.padding, '24px');
      await page.screenshot({ path: path.join(screens_dir(), `listing-${scheme}.png`), fullPage: true });

      await page.locator('td.st_right_8', { hasText: 'a tone.wav' }).click();
      await page.waitForFunction(() => document.querySelector('tr.st_play') !== null);
      const playing = await page.evaluate(() => getComputedStyle(document.querySelector('tr.st_play')).backgroundColor);
      assert.equal(playing, 'rgb(255, 180, 255)');
      await page.mouse.move(790, 590);
      await page.screenshot({ path: path.join(screens_dir(), `listing-${scheme}-playing.png`), fullPage: true });

      const m = marks[scheme];
      await page.keyboard.press('Space');
      await page.waitForFunction(() => document.querySelector('tr.st_pause') !== null);
      let e = await entry_colours('a tone.wav');
      assert.equal(e.link, m.paused, 'paused name');
      assert.equal(e.row, expect[scheme][(await row_classes(page, 'a tone.wav')).includes('st_odd') ? 'odd' : 'even'],
        'a paused row loses its mark');
      await page.locator('td.st_right_8', { hasText: 'readme.txt' }).hover();
      e = await entry_colours('readme.txt');
      assert.equal(e.row, m.hover_row, 'hovered row');
      assert.equal(e.line, m.hover_line, 'line under a hovered row');
      assert.equal(e.link, m.hover_link, 'hovered name');
      assert_no_problems(page);

      // An undecodable file started by the address is marked and left.
      await page.goto(all.server.url('/media/?bad.mp3'));
      await page.waitForFunction(() => document.querySelector('tr.st_fail') !== null);
      await page.mouse.move(790, 590);
      e = await entry_colours('bad.mp3');
      assert.equal(e.date, m.error, 'error text');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.querySelector('tr.st_play, tr.st_pause') === null);
      e = await entry_colours('bad.mp3');
      assert.equal(e.link, m.failed, 'name of a failed entry');
      assert_no_problems(page, [/Failed to load resource/]);
    });
  }

  it('shows the open viewer', async () => {
    await open('/pics/?p1.png');
    await wait_picture('p1.png');
    await page.mouse.move(400, 20);
    await page.screenshot({ path: path.join(screens_dir(), 'viewer.png') });
    assert_no_problems(page);
  });
});

describe('the development aids', () => {
  it('?debug adds a console that shows the page\'s log lines and errors', async () => {
    await open('/media/?debug');
    await page.waitForSelector('#g_debug');
    await page.locator('td.st_right_8', { hasText: 'a tone.wav' }).click();
    await page.waitForFunction(() => window.g_debug.lines().some((l) => l.indexOf('media: start') === 0));
    // A command typed into its input runs in the page, and the media keys
    // stay out of the input line.
    await page.locator('#g_debug input').fill('1 + 2');
    await page.locator('#g_debug input').press('Enter');
    await page.waitForFunction(() => window.g_debug.lines().indexOf('3') >= 0);
    await page.locator('#g_debug input').press('Space');
    assert.equal(await page.evaluate(() => document.querySelector('audio.st_audio').paused), false);
    // An error thrown by the page is shown and counted.
    await page.evaluate(() => setTimeout(() => { throw new Error('planted failure'); }, 0));
    await page.waitForFunction(() => window.g_debug.lines().some((l) => l.indexOf('planted failure') >= 0));
    assert.equal(await page.locator('#g_debug_errors').textContent(), '1 error');
    await page.screenshot({ path: path.join(screens_dir(), 'listing-debug.png') });
    assert_no_problems(page, [/planted failure/]);
  });

  it('the style test page shows every class in both looks', async () => {
    page = await all.page({ viewport: { width: 1280, height: 1400 } });
    await page.goto(all.server.url('/quorvalen/visual-test.htm'));
    for (const id of ['light', 'dark']) {
      const frame = page.frameLocator('#' + id);
      await frame.locator('#files').waitFor();
    }
    const odd = async (id) => page.frameLocator('#' + id).locator('tr[class="st_item st_odd"]').first().evaluate((tr) => getComputedStyle(tr).backgroundColor);
    assert.equal(await odd('light'), 'rgb(249, 249, 249)');
    assert.equal(await odd('dark'), 'rgb(32, 32, 32)');
    const css = await (await fetch(all.server.url('/quorvalen/theme.css'))).text();
    const classes = new Set(css.match(/\.st_[a-z0-9_]+/g).map((c) => c.slice(1)));
    const shown = new Set(await page.frameLocator('#light').locator('body').evaluate((b) => {
      const s = [];
      for (const el of b.querySelectorAll('[class]')) for (const c of el.classList) s.push(c);
      return s;
    }));
    const missing = [...classes].filter((c) => !shown.has(c));
    assert.deepEqual(missing, [], 'classes of the style sheet missing from the test page');
    // The page's debugging console is there, folded to its title line.
    await page.waitForSelector('#g_debug');
    assert.equal(await page.locator('#g_debug_lines').isVisible(), false);
    await page.locator('#g_debug button', { hasText: 'show' }).click();
    await page.waitForFunction(() => window.g_debug.lines().some((l) => l.indexOf('theme.css: ') === 0));
    await page.locator('#g_debug button', { hasText: 'hide' }).click();
    await page.screenshot({ path: path.join(screens_dir(), 'visual-test.png'), fullPage: true });
    assert_no_problems(page);
  });
});
