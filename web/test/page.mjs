// The page around the game, in headless Chromium:
//   node test/page.mjs --dir OUT_WEB
// 1. sharp pixels at devicePixelRatio 1, 1.25, 1.5 and 2: in a screenshot in
//    device pixels, every pixel of the main menu covers the same whole
//    number of device pixels, k by k;
// 2. the 640x400 goodbye screen at the same ratios: drawn k by k, then
//    fitted to the 4:3 shape (smoothly from k = 2, each fifth row doubled at
//    k = 1), its columns stay whole and the middle of every one of its rows
//    shows that row's own colours;
// 3. windows too small for the game at devicePixelRatio 1, 1.25, 1.5 and 2:
//    the whole game shows, as large as fits (4:3), in whole device pixels
//    where one fits, else at the largest scale that fits with
//    nearest-neighbour pixels (every device pixel one of the picture's
//    colours);
// 4. at 1280 pixels the line of controls is one line, "Save replay" among
//    it in a colour that reads on the page's background;
// 5. the start overlay's messages keep each other: a ?replay= that cannot be
//    fetched says so beside how to start, one that can is still offered
//    once the game has loaded;
// 6. fullscreen holds the button, which leaves it again; in fullscreen a tap
//    of Esc goes to the game where the keyboard lock holds it (Chromium),
//    and the line of controls says how to leave;
// 7. the page carries the game's name;
// 8. fails if the page logged any console error.
import {clickToStart, decodePng, parseArgs, runTest, withBrowser, withServer} from './e2e.mjs';

// The screenshot, decoded, with a way to read one device pixel as 0xRRGGBB.
function decodeShot(buf) {
  const {width, height, rgb} = decodePng(buf, 'screenshot');
  return {width, height, at: (x, y) => {
    const i = (y * width + x) * 3;
    return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
  }};
}

// Where the canvas sits in device pixels, the factor the page chose and the
// picture as the game drew it (640 wide, 480 or 400 rows, RGB numbers).
async function canvasState(page, ratio) {
  const s = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return {left: r.left, top: r.top, width: r.width, height: r.height,
            k: window.vxTest.factor, shot: window.vxTest.shot};
  });
  const rgb = new Array(s.shot.width * s.shot.height);
  for (let i = 0; i < rgb.length; i++) {
    rgb[i] = (s.shot.data[i * 4] << 16) | (s.shot.data[i * 4 + 1] << 8) | s.shot.data[i * 4 + 2];
  }
  return {x0: s.left * ratio, y0: s.top * ratio, w: s.width * ratio, h: s.height * ratio,
          k: s.k, rows: s.shot.height, rgb};
}

const close = (a, b) => Math.abs(a - b) < 0.02;
const near = (a, b, tolerance) => [16, 8, 0].every((shift) =>
  Math.abs(((a >> shift) & 255) - ((b >> shift) & 255)) <= tolerance);

// Opens the game on `keys` and waits until the script is used up.
async function open(page, base, keys) {
  await page.goto(`${base}?skip&keys=${encodeURIComponent(keys)}`);
  await clickToStart(page);
  await page.waitForFunction(() => window.vxTest.scriptDone, null, {timeout: 30000, polling: 50});
}

async function checkRatio(base, ratio, viewport) {
  // Its line is printed once the session has found no console error.
  console.log(await withBrowser({deviceScaleFactor: ratio, viewport}, async ({page}) => {
    // --- the main menu: k by k device pixels for every game pixel ---
    await open(page, base, '<wait 100>');
    let s = await canvasState(page, ratio);
    let shot = decodeShot(await page.screenshot({scale: 'device'}));
    const where = `at devicePixelRatio ${ratio} in ${viewport.width}x${viewport.height}`;
    if (!Number.isInteger(s.k) || s.k < 1) throw new Error(`${where}: factor ${s.k}`);
    if (!close(s.w, 640 * s.k) || !close(s.h, 480 * s.k)) {
      throw new Error(`${where}: the canvas covers ${s.w}x${s.h} device pixels, not ${640 * s.k}x${480 * s.k}`);
    }
    if (!close(s.x0, Math.round(s.x0)) || !close(s.y0, Math.round(s.y0))) {
      throw new Error(`${where}: the canvas starts between device pixels (${s.x0}, ${s.y0})`);
    }
    let x0 = Math.round(s.x0), y0 = Math.round(s.y0);
    for (let y = 0; y < 480 * s.k; y++) {
      for (let x = 0; x < 640 * s.k; x++) {
        const want = s.rgb[Math.floor(y / s.k) * 640 + Math.floor(x / s.k)];
        const got = shot.at(x0 + x, y0 + y);
        if (got !== want) {
          throw new Error(`${where}: device pixel (${x}, ${y}) of the canvas shows ` +
                          `${got.toString(16)}, game pixel (${Math.floor(x / s.k)}, ` +
                          `${Math.floor(y / s.k)}) is ${want.toString(16)}`);
        }
      }
    }
    const menuK = s.k;

    // --- the goodbye screen: whole columns, every row's middle its own ---
    await open(page, base, '<down><down><down><down><enter><wait 100>');
    s = await canvasState(page, ratio);
    shot = decodeShot(await page.screenshot({scale: 'device'}));
    if (s.rows !== 400) throw new Error(`${where}: the goodbye screen has ${s.rows} rows`);
    if (!close(s.w, 640 * s.k) || !close(s.h, 480 * s.k)) {
      throw new Error(`${where}: the goodbye screen covers ${s.w}x${s.h} device pixels`);
    }
    x0 = Math.round(s.x0);
    y0 = Math.round(s.y0);
    const rowHeight = (480 * s.k) / 400;
    for (let row = 0; row < 400; row++) {
      const y = y0 + Math.floor((row + 0.5) * rowHeight);
      for (let x = 0; x < 640 * s.k; x++) {
        const want = s.rgb[row * 640 + Math.floor(x / s.k)];
        const got = shot.at(x0 + x, y);
        // The smooth fit may round a channel by a step.
        if (!near(got, want, 2)) {
          throw new Error(`${where}: the goodbye screen's row ${row} shows ${got.toString(16)} at ` +
                          `device column ${x}, not ${want.toString(16)}`);
        }
      }
    }
    return `${where}: each game pixel covers ${menuK}x${menuK} device pixels; ` +
           `the goodbye screen ${s.k} wide, ${rowHeight} tall, every row whole`;
  }));
}

// A window too small for the game at its scale of 1: all of it shows.
async function checkSmall(base, ratio, viewport) {
  console.log(await withBrowser({deviceScaleFactor: ratio, viewport}, async ({page}) => {
    await open(page, base, '<wait 100>');
    const s = await canvasState(page, ratio);
    const where = `at devicePixelRatio ${ratio} in ${viewport.width}x${viewport.height}`;
    const room = await page.evaluate(() => ({w: window.innerWidth - 16, h: window.innerHeight - 110}));
    const fit = Math.min(room.w * ratio / 640, room.h * ratio / 480);
    const want = fit >= 1 ? Math.floor(fit) : fit;
    if (!close(s.k, want)) throw new Error(`${where}: factor ${s.k}, not ${want}`);
    if (!close(s.w, 640 * want) || !close(s.h, 480 * want)) {
      throw new Error(`${where}: the canvas covers ${s.w}x${s.h} device pixels, not ${640 * want}x${480 * want}`);
    }
    const width = viewport.width * ratio, height = viewport.height * ratio;
    if (s.x0 < -0.01 || s.y0 < -0.01 || s.x0 + s.w > width + 0.01 || s.y0 + s.h > height + 0.01) {
      throw new Error(`${where}: the canvas (${s.x0}, ${s.y0}, ${s.w}x${s.h}) is cut off`);
    }
    // Nearest neighbour: no device pixel blends two of the picture's colours.
    const colours = new Set(s.rgb);
    const shot = decodeShot(await page.screenshot({scale: 'device'}));
    const x0 = Math.ceil(s.x0), y0 = Math.ceil(s.y0);
    for (let y = y0; y < Math.floor(s.y0 + s.h); y++) {
      for (let x = x0; x < Math.floor(s.x0 + s.w); x++) {
        const got = shot.at(x, y);
        if (!colours.has(got)) {
          throw new Error(`${where}: device pixel (${x - x0}, ${y - y0}) shows ${got.toString(16)}, ` +
                          'no colour of the picture');
        }
      }
    }
    return `${where}: all of the game at ${Number.isInteger(want) ? want : want.toFixed(3)} ` +
           'device pixels a game pixel, nearest-neighbour';
  }));
}

// WCAG's contrast ratio of two CSS colours "rgb(r, g, b)".
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, bl] = css.match(/\d+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

async function checkControls(base) {
  await withBrowser({viewport: {width: 1280, height: 900}}, async ({page}) => {
    await open(page, base, '<wait 100>');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('save-replay')).visibility === 'visible');
    const bar = await page.evaluate(() => {
      const b = document.getElementById('bar');
      const link = document.getElementById('save-replay');
      return {
        middles: Array.from(b.children).map((c) => {
          const r = c.getBoundingClientRect();
          return (r.top + r.bottom) / 2;
        }),
        height: b.getBoundingClientRect().height,
        right: b.getBoundingClientRect().right,
        lines: link.getClientRects().length,
        colour: getComputedStyle(link).color,
        background: getComputedStyle(document.body).backgroundColor,
      };
    });
    if (new Set(bar.middles.map(Math.round)).size !== 1 || bar.lines !== 1 || bar.height > 40 ||
        bar.right > 1280) {
      throw new Error(`at 1280 pixels the line of controls is not one line: ${JSON.stringify(bar)}`);
    }
    const ratio = contrast(bar.colour, bar.background);
    if (ratio < 4.5) throw new Error(`"Save replay" in ${bar.colour} on ${bar.background}: contrast ${ratio.toFixed(2)}`);
    console.log(`at 1280 pixels the controls are one line; "Save replay" has a contrast of ${ratio.toFixed(1)}`);
  });
}

async function checkMessages(base) {
  await withBrowser({errors: false}, async ({page}) => {
    const overlay = () => page.evaluate(() => document.getElementById('overlay').textContent);
    // A recording that cannot be fetched: said beside how to start.
    await page.goto(`${base}?replay=missing.vxr`);
    await page.waitForFunction(() => window.vxTest.ready && /cannot fetch/.test(
      document.getElementById('overlay').textContent), null, {timeout: 30000});
    let text = await overlay();
    if (!text.includes('Click or press a key to start') || !text.includes('cannot fetch the replay missing.vxr: 404')) {
      throw new Error(`the overlay with a recording that cannot be fetched: "${text}"`);
    }
    // One that can, fetched before the game has loaded: still offered after.
    await page.route('**/early.vxr', (route) => route.fulfill({body: 'vexaroon replay 1\n', contentType: 'text/plain'}));
    await page.route('**/index.wasm', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await route.continue();
    });
    await page.goto(`${base}?replay=early.vxr`);
    await page.waitForFunction(() => window.vxTest.ready, null, {timeout: 30000});
    text = await overlay();
    if (text !== 'Click or press a key to watch the replay (early.vxr)') {
      throw new Error(`the overlay once loaded, with a recording fetched before: "${text}"`);
    }
    console.log('the overlay keeps its messages: how to start, a recording offered, one that cannot be fetched');
  });
}

async function checkFullscreen(base) {
  await withBrowser({}, async ({page}) => {
    // The arena menu, where Esc leads back to the main menu.
    await open(page, base, '<down><enter><wait 100>');

    const state = () => page.evaluate(() => ({
      full: document.fullscreenElement && document.fullscreenElement.id,
      button: document.getElementById('fullscreen').textContent,
      buttonInside: !!document.fullscreenElement &&
                    document.fullscreenElement.contains(document.getElementById('fullscreen')),
      hint: document.getElementById('fullhint').hidden ? '' : document.getElementById('fullhint').textContent,
      locked: window.vxTest.escLocked,
      focused: document.activeElement && document.activeElement.id,
    }));
    await page.click('#fullscreen');
    // The page's fullscreenchange handler has run, and the keyboard lock answered.
    await page.waitForFunction(() => document.fullscreenElement !== null &&
                               document.getElementById('fullscreen').textContent !== 'Fullscreen',
                               null, {timeout: 5000});
    await page.waitForTimeout(300);
    let st = await state();
    if (st.full !== 'stage' || !st.buttonInside || st.button !== 'Leave fullscreen') {
      throw new Error(`fullscreen does not hold its button: ${JSON.stringify(st)}`);
    }
    if (st.focused !== 'screen') throw new Error(`the canvas has no focus in fullscreen (${st.focused})`);
    const expectHint = st.locked ? 'hold Esc to leave fullscreen' : 'Esc only leaves fullscreen';
    if (!st.hint.includes(expectHint)) throw new Error(`the line of controls says "${st.hint}"`);

    // A tap of Esc: to the game where the lock holds it, else kept from it.
    const rowText = (row) => page.evaluate((r) => {
      const c = document.getElementById('screen');
      const d = c.getContext('2d').getImageData(0, r * 16, 640, 16).data;
      let lit = 0;
      for (let i = 0; i < d.length; i += 4) lit += d[i] | d[i + 1] | d[i + 2] ? 1 : 0;
      return lit;
    }, row);
    const arenaTitle = await rowText(8);  // "Arena Menu" on row 9
    await page.keyboard.press('Escape');
    await page.waitForTimeout(400);
    const after = await rowText(8);  // "Main Menu" then
    const wentToGame = after !== arenaTitle;
    if (wentToGame !== st.locked) {
      throw new Error(`in fullscreen ${st.locked ? 'with' : 'without'} the keyboard lock, a tap of ` +
                      `Esc ${wentToGame ? 'reached' : 'did not reach'} the game`);
    }

    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === null &&
                               document.getElementById('fullscreen').textContent === 'Fullscreen',
                               null, {timeout: 5000})
        .catch(() => { throw new Error('the button does not leave fullscreen'); });
    st = await state();
    if (st.button !== 'Fullscreen' || st.hint) throw new Error(`after fullscreen: ${JSON.stringify(st)}`);
    console.log(`fullscreen: the button enters and leaves it; Esc ${st.locked || wentToGame
      ? 'is held by the keyboard lock (a tap goes to the game)' : 'only leaves fullscreen'}`);

    const title = await page.title();
    if (title !== 'Vexaroon') throw new Error(`the page is titled "${title}"`);
  });
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir']);
  await withServer(args.dir, async (base) => {
    // Two windows: the factors differ, and some sizes are no whole number
    // of CSS pixels (640 x 2 / 1.5).
    for (const viewport of [{width: 1400, height: 1100}, {width: 1000, height: 800}]) {
      for (const ratio of [1, 1.25, 1.5, 2]) await checkRatio(base, ratio, viewport);
    }
    // Too small for scale 1: a fraction everywhere, or one device pixel.
    for (const viewport of [{width: 400, height: 330}, {width: 700, height: 500}]) {
      for (const ratio of [1, 1.25, 1.5, 2]) await checkSmall(base, ratio, viewport);
    }
    await checkControls(base);
    await checkMessages(base);
    await checkFullscreen(base);
  });
}

runTest('web page', main);
