// Every landing blow reaches the display: a punch, a kick and a bolt of each
// player, typed as real key events into a fight, each show on the canvas in a
// rendered frame before the game paints the stance over them; so do two
// blows of both players at once.
//   node test/blows.mjs --dir OUT_WEB --native PATH/TO/vexaroon
// 1. a key script walks the fighters within a kick's reach (20 pixels apart);
// 2. the native runner plays the same script and the same keys after it, and
//    gives the picture at each look for a key: the stance before and after
//    every key, exactly;
// 3. the page captures the fighters' rows of the canvas at every rendering of
//    a frame: in a ResizeObserver's callback, which runs after all of the
//    frame's requestAnimationFrame callbacks (the game may resume and draw in
//    one of its own) and before the frame is painted, so what it reads is
//    what the frame shows;
// 4. each key is pressed once the canvas shows the stance before it, and the
//    next one only once it shows the stance after it (a key typed during a
//    blow is dropped, as on the PC); but the other player's blow of a pair is
//    typed by the page itself the moment the first blow's picture is put on
//    the canvas, before any frame can show it, with the sound queue empty so
//    that no sound wait shows it first;
// 5. the attack picture of a blow is a frame that differs from the stance
//    before it only around the attacker, with the attack's far end drawn
//    there: the punching arm's (45 pixels out, 20 below the neck), the
//    kicking leg's (35 or 30 out, 50 below the neck) or the bolt's (90 out,
//    in light blue). No other picture may show between the two stances.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {canvasShows, clickToStart, parseArgs, readPng, runTest, withBrowser, withServer} from './e2e.mjs';

// The rows the fighters and a bolt occupy: heads from row 190, feet at 285.
const kTop = 180, kRows = 120;
const kWidth = 640;
const kWhite = [255, 255, 255], kLightBlue = [0x55, 0x55, 0xff];

// The fight up to the first blow: names, the start signal, then the left
// fighter walks from 25 to 315 and the right one from 615 to 335. The page
// tells a script's end at the first look after a wait that ends it.
const kLeftStart = 25 + 2 * 145, kRightStart = 615 - 2 * 140;
const kScript = `<enter>A<enter>B<enter> ${'d'.repeat(145)}${'<kp4>'.repeat(140)}<wait 100>`;

// The keys typed into the fight: what the native script types, what the page
// presses, and what each does. The bolts' sequences walk a step and back,
// kick and punch before they fire. A key marked `during` is typed by the
// page while the blow before it waits for the display.
const kKeys = [
  ['x', 'KeyX', 'left', 'punch'],
  ['<kp0>', 'Numpad0', 'right', 'kick'],
  ['z', 'KeyZ', 'left', 'kick'],
  ['<kp.>', 'NumpadDecimal', 'right', 'punch'],
  ['a', 'KeyA', 'left', 'walk', -2],
  ['d', 'KeyD', 'left', 'walk', 2],
  ['z', 'KeyZ', 'left', 'kick'],
  ['x', 'KeyX', 'left', 'punch'],
  ['x', 'KeyX', 'left', 'bolt'],
  ['<kp4>', 'Numpad4', 'right', 'walk', -2],
  ['<kp6>', 'Numpad6', 'right', 'walk', 2],
  ['<kp0>', 'Numpad0', 'right', 'kick'],
  ['<kp.>', 'NumpadDecimal', 'right', 'punch'],
  ['<kp.>', 'NumpadDecimal', 'right', 'bolt'],
  ['x', 'KeyX', 'left', 'punch'],
  ['<kp0>', 'Numpad0', 'right', 'kick', 0, 'during'],
  ['<kp.>', 'NumpadDecimal', 'right', 'punch'],
  ['z', 'KeyZ', 'left', 'kick', 0, 'during'],
].map(([script, press, side, what, step, during]) => ({script, press, side, what, step, during: !!during}));
// The page's key event for a key, as a browser sends it.
const kKeyNames = {KeyX: 'x', KeyZ: 'z', Numpad0: '0', NumpadDecimal: '.'};

// The fighters' rows of a native picture (RGB), as RGBA like the canvas's.
function band(picture) {
  const out = Buffer.alloc(kWidth * kRows * 4);
  for (let i = 0; i < kWidth * kRows; i++) {
    picture.rgb.copy(out, i * 4, (kTop * kWidth + i) * 3, (kTop * kWidth + i) * 3 + 3);
    out[i * 4 + 3] = 255;
  }
  return out;
}

function colourAt(pixels, x, y) {
  const i = ((y - kTop) * kWidth + x) * 4;
  return [pixels[i], pixels[i + 1], pixels[i + 2]];
}

const same = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

// Where a blow of `side`'s fighter standing at `x` draws the far end of its
// attack, and in what colour (see the fighter's poses and the bolt).
function attackEnd(what, side, x) {
  const out = side === 'left' ? 1 : -1;
  if (what === 'punch') return {x: x + out * 45, y: 230, colour: kWhite};
  if (what === 'kick') return {x: x + out * (side === 'left' ? 35 : 30), y: 260, colour: kWhite};
  return {x: x + out * 90, y: 235, colour: kLightBlue};
}

// Whether `frame` is the attack picture of the blow: the stance picture
// `before` but for the attacker's figure, its reach and its bolt, and the
// attack's far end drawn.
function isAttack(frame, before, what, side, x) {
  const end = attackEnd(what, side, x);
  if (!same(colourAt(frame, end.x, end.y), end.colour)) return false;
  const from = side === 'left' ? x - 26 : x - 91, to = side === 'left' ? x + 91 : x + 26;
  for (let i = 0; i < kWidth * kRows; i++) {
    const column = i % kWidth;
    if (column >= from && column <= to) continue;
    if (frame[i * 4] !== before[i * 4] || frame[i * 4 + 1] !== before[i * 4 + 1] ||
        frame[i * 4 + 2] !== before[i * 4 + 2]) {
      return false;
    }
  }
  return true;
}

// In the page: the fighters' rows of the canvas at each rendered frame, kept
// when they differ from the frame before. A hidden element changes its width
// at every animation frame, so the observer is called in every frame.
function installCapture({top, rows}) {
  const canvas = document.getElementById('screen');
  const capture = {frames: [], last: null, rendered: 0};
  const probe = document.createElement('div');
  probe.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;visibility:hidden';
  document.body.appendChild(probe);
  new ResizeObserver(() => {
    capture.rendered++;
    if (canvas.width !== 640 || canvas.height !== 480) return;
    const pixels = canvas.getContext('2d').getImageData(0, top, 640, rows).data;
    const words = new Uint32Array(pixels.buffer);
    if (capture.last && words.every((w, i) => w === capture.last[i])) return;
    capture.last = words;
    capture.frames.push(pixels);
  }).observe(probe);
  let wide = false;
  const tick = () => {
    wide = !wide;
    probe.style.width = wide ? '2px' : '1px';
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  // Armed with a key and a point, the page types the key as soon as the
  // point turns to the colour: after the game's drawing call returns, in a
  // task of its own, as a key event comes.
  const context = canvas.getContext('2d');
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(...args) {
    put.apply(this, args);
    const arm = capture.arm;
    if (this !== context || !arm) return;
    const pixel = this.getImageData(arm.x, arm.y, 1, 1).data;
    if (pixel[0] !== arm.colour[0] || pixel[1] !== arm.colour[1] || pixel[2] !== arm.colour[2]) return;
    capture.arm = null;
    setTimeout(() => {
      for (const type of ['keydown', 'keyup']) {
        document.dispatchEvent(new KeyboardEvent(type, {code: arm.code, key: arm.key, bubbles: true}));
      }
      capture.typed = true;
    }, 0);
  };
  // The frames captured since the last call, as base64, and how many frames
  // were rendered meanwhile.
  capture.take = () => {
    const taken = capture.frames.map((pixels) => {
      let text = '';
      for (let i = 0; i < pixels.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
      }
      return btoa(text);
    });
    const rendered = capture.rendered;
    capture.frames = [];
    capture.rendered = 0;
    return {frames: taken, rendered};
  };
  window.vxCapture = capture;
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native']);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-blows-'));
  // The stance at each look for a key: before the first key, then after each.
  const stances = [];
  try {
    const shots = kKeys.map((key, k) => `<shot ${path.join(tmp, `${k}.png`)}>${key.script}`);
    const last = path.join(tmp, `${kKeys.length}.png`);
    execFileSync(args.native, ['/skip', '--headless', '--keys', kScript + shots.join(''), '--screenshot', last]);
    for (let k = 0; k <= kKeys.length; k++) stances.push(readPng(path.join(tmp, `${k}.png`)));
    // The attack's far end must be a pixel its stance leaves in another colour.
    const x = {left: kLeftStart, right: kRightStart};
    kKeys.forEach((key, k) => {
      if (key.what === 'walk') {
        x[key.side] += key.step;
        return;
      }
      const end = attackEnd(key.what, key.side, x[key.side]);
      if (same(colourAt(band(stances[k]), end.x, end.y), end.colour)) {
        throw new Error(`key ${k + 1} (${key.side} ${key.what}): the stance before it already has the attack's end`);
      }
    });
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }

  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    await page.goto(`${base}?skip&keys=${encodeURIComponent(kScript)}`);
    await clickToStart(page);
    await page.waitForFunction(() => window.vxTest.scriptDone || window.vxTest.ended, null,
                               {timeout: 60000, polling: 100});
    if (!(await canvasShows(page, stances[0], 10000))) {
      throw new Error('after the walk the canvas does not show the native picture');
    }
    await page.evaluate(installCapture, {top: kTop, rows: kRows});

    const x = {left: kLeftStart, right: kRightStart};
    let rendered = 0, blows = 0;
    for (let k = 0; k < kKeys.length;) {
      // A key, with the one typed during its blow.
      const step = kKeys[k + 1] && kKeys[k + 1].during ? [k, k + 1] : [k];
      const last = step[step.length - 1];
      const what = step.map((i) => `${kKeys[i].side} ${kKeys[i].what}`).join(' and ');
      await page.evaluate(() => window.vxCapture.take());
      if (step.length > 1) {
        await page.waitForFunction(() => window.Module._vx_sound_pending() === 0, null, {timeout: 10000});
        const during = kKeys[last], end = attackEnd(kKeys[k].what, kKeys[k].side, x[kKeys[k].side]);
        await page.evaluate((arm) => { window.vxCapture.arm = arm; window.vxCapture.typed = false; },
                            {...end, code: during.press, key: kKeyNames[during.press]});
      }
      await page.keyboard.press(kKeys[k].press);
      if (!(await canvasShows(page, stances[last + 1], 10000))) {
        throw new Error(`keys ${k + 1}-${last + 1} (${what}): the canvas never showed the native picture after them`);
      }
      if (step.length > 1 && !(await page.evaluate(() => window.vxCapture.typed))) {
        throw new Error(`keys ${k + 1}-${last + 1} (${what}): the page did not type the second key`);
      }
      const taken = await page.evaluate(() => window.vxCapture.take());
      rendered += taken.rendered;
      // Each frame is a stance of the step or the attack picture of one of
      // its blows; every blow's comes, in their order.
      const stanceBands = stances.slice(k, last + 2).map(band);
      const first = step.map(() => -1);
      taken.frames.forEach((text, n) => {
        const frame = Buffer.from(text, 'base64');
        if (stanceBands.some((stance) => frame.equals(stance))) return;
        const j = step.findIndex((i) => kKeys[i].what !== 'walk' &&
                                        isAttack(frame, stanceBands[i - k], kKeys[i].what, kKeys[i].side, x[kKeys[i].side]));
        if (j < 0) throw new Error(`keys ${k + 1}-${last + 1} (${what}): a picture between the stances that is no attack`);
        if (first[j] < 0) first[j] = n;
      });
      for (const [j, i] of step.entries()) {
        const key = kKeys[i];
        if (key.what === 'walk') {
          x[key.side] += key.step;
          continue;
        }
        if (first[j] < 0) {
          throw new Error(`key ${i + 1} (${key.side} ${key.what}): the attack never reached the canvas ` +
                          `(${taken.rendered} frames rendered, ${taken.frames.length} pictures seen)`);
        }
        if (j > 0 && first[j] < first[j - 1]) throw new Error(`keys ${k + 1}-${last + 1} (${what}): the attacks out of order`);
        ++blows;
      }
      k = last + 1;
    }
    console.log(`${blows} landing blows each reached the canvas (${rendered} frames rendered)`);
  }));
}

runTest('web blows', main);
