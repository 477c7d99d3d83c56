// A replay watched in the page and steered by typed keys, against the native
// program's headless pieces of the same recording:
//   node test/replay_keys.mjs --dir OUT_WEB --native PATH/TO/vexaroon
// 1. the native program records some 20 s: the names, the start signal, then
//    each fighter walking a step every 80 ms, so that every moment of the
//    fight shows another picture; the page plays it (?replay=); in the
//    fight, the keys box shows the walking key lit below the canvas, and the
//    line goes when it is unticked;
// 2. in the fight, Space pauses; then Left and Right jump 5 s, "." steps a
//    refresh, twice, "+" doubles the speed (the bar below lists the
//    replay's keys, not the game's or the computer's picker), Space plays on and pauses again,
//    Home goes back to the start, Right twice (the second while the first
//    runs on to its moment) and Left twice while it plays. After each key the page stands at an exact
//    clock (its tests are told it, in samples): the picture it keeps there
//    and the canvas equal the native `--replay FILE --to T --screenshot`
//    picture at that clock, and the line below the canvas says where it
//    stands ("Replay 0:12 / 0:21, paused"). The clock each key lands on is
//    checked too: a pause at a refresh of 60 Hz, 5 s back, back again, a
//    refresh on;
// 3. paused, the page asks the browser for no animation frame and no timer,
//    and its clock stands;
// 4. played to its end at x8, it holds there, paused on the native replay's
//    last picture; Left stands 5 s before the end, End goes back, a key
//    moves nothing; T hands over: the line goes and a key moves the menu as
//    the native program's does.
// 5. ?replay=URL&t=S starts the replay at S, paused on the native --to
//    picture; the line's "copy a link to this moment" gives a link that
//    starts a fresh page where the replay stood.
// Fails on any console error of the page.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {canvasShows, clickToStart, nativePictures, parseArgs, readPng, runTest, withBrowser,
        withServer} from './e2e.mjs';

const kRate = 48000;
const kRefresh = kRate / 60;
const kJump = 5 * kRate;
const kKeys = `<enter>Ann<enter>Bob<enter><wait 3000>${'d<wait 80>'.repeat(100)}` +
              `${'<kp4><wait 80>'.repeat(100)}<esc>`;

// Runs before any script of the page: counts its requests for animation
// frames and timers.
function countRequests() {
  const calls = {frames: 0, timers: 0};
  window.vxCalls = calls;
  for (const [name, key] of [['requestAnimationFrame', 'frames'], ['setTimeout', 'timers'],
                             ['setInterval', 'timers']]) {
    const original = window[name];
    window[name] = function(...args) {
      calls[key]++;
      return original.apply(this, args);
    };
  }
}

// "m:ss" of a clock in samples, as the line says it.
const clockText = (samples) => {
  const seconds = Math.floor(samples / kRate);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
};

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native']);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-replay-keys-'));
  try {
    const recording = path.join(tmp, 'run.vxr');
    execFileSync(args.native, ['/skip', '--headless', '--keys', kKeys, '--record', recording]);
    const text = fs.readFileSync(recording, 'utf8');
    // Its length in samples: the time of its clock lines and its end line.
    const length = Number(text.trim().split('\n').pop().split(' ')[2]) +
                   text.split('\n').filter((l) => / t /.test(l)).reduce((sum, l) => sum + Number(l.split(' ')[2]), 0);
    // The native program's picture at `clock` samples of the replay.
    const nativeAt = (clock) => {
      const shot = path.join(tmp, `at-${clock}.png`);
      execFileSync(args.native, ['--headless', '--replay', recording, '--to', (clock / kRate).toFixed(9),
                                 '--screenshot', shot]);
      return readPng(shot);
    };
    const {down} = nativePictures(args.native, {down: '<down>'});

    await withServer(args.dir, (base) => withBrowser({}, async ({context, page}) => {
      await page.addInitScript(countRequests);
      await page.route('**/run.vxr', (route) => route.fulfill({body: text, contentType: 'text/plain'}));
      await page.goto(`${base}?replay=run.vxr`);
      await page.waitForFunction(() => document.getElementById('overlay').textContent.includes('replay'),
                                 null, {timeout: 30000});
      await clickToStart(page);
      const note = () => page.evaluate(() => window.vxTest.note);

      // Where the page stands after the replay's keys `key` (one, or several
      // pressed back to back).
      let presses = 0;
      const press = async (key, what, expected) => {
        for (const each of [key].flat()) {
          await page.keyboard.press(each);
          presses++;
        }
        await page.waitForFunction((n) => window.vxTest.replayPresses === n && window.vxTest.replayStandsAt >= 0,
                                   presses, {timeout: 30000, polling: 50})
            .catch(() => { throw new Error(`${what}: the replay never stood paused after the key`); });
        const at = await page.evaluate(() => window.vxTest.replayStandsAt);
        // A pause stands at a refresh, as a step does: never where the game
        // may have done what it does at that moment already.
        const want = expected === undefined ? `a refresh (${kRefresh} samples)` : `${expected} samples`;
        if (expected === undefined ? at % kRefresh !== 0 : at !== expected) {
          throw new Error(`${what}: the replay stands at ${at} samples, not at ${want}`);
        }
        const native = nativeAt(at);
        const shot = await page.evaluate(() => window.vxTest.shot);
        const same = shot.height === native.height &&
            native.rgb.every((v, i) => v === shot.data[Math.floor(i / 3) * 4 + (i % 3)]);
        if (!same) throw new Error(`${what}: the picture at ${at} samples is not the native --to one`);
        if (!(await canvasShows(page, native, 5000))) throw new Error(`${what}: the canvas does not show it`);
        const line = `Replay ${clockText(at)} / ${clockText(length)}`;
        const said = await note();
        if (!said.startsWith(line) || !said.endsWith(', paused')) {
          throw new Error(`${what}: the line below the canvas says "${said}", not "${line}..., paused"`);
        }
        console.log(`${what}: stands at ${(at / kRate).toFixed(3)} s, the native picture; "${said}"`);
        return at;
      };

      // Into the fight, playing.
      await page.waitForFunction((total) => new RegExp(`^Replay 0:1\\d / ${total}$`).test(window.vxTest.note),
                                 clockText(length), {timeout: 60000, polling: 50})
          .catch(async () => { throw new Error(`playing, the line says "${await note()}"`); });
      // The box shows the fighters' keys as they reach the game: in the walk
      // one walking key lit (typed every 80 ms, lit for 150 ms).
      await page.check('#keys-box');
      await page.waitForFunction(() => /^(- D - -  - - - -|- - - -  4 - - -)$/.test(window.vxTest.keys), null,
                                 {timeout: 10000, polling: 50})
          .catch(async () => { throw new Error(`the keys shown are "${await page.evaluate(() => window.vxTest.keys)}"`); });
      const keysLine = await page.evaluate(() => document.getElementById('keys-shown').textContent);
      await page.uncheck('#keys-box');
      await page.waitForFunction(() => document.getElementById('keys-shown').hidden, null, {timeout: 5000});
      console.log(`the keys box: "${keysLine}" below the canvas, gone when unticked`);
      const paused = await press('Space', 'Space');
      // The bar has the replay's keys, not the game's or the computer's picker.
      const bar = () => page.evaluate(() => ['controls', 'replay-keys', 'cpu'].map(
          (id) => document.getElementById(id).offsetParent !== null));
      const shown = (b) => `game keys ${b[0]}, replay keys ${b[1]}, picker ${b[2]}`;
      if (shown(await bar()) !== shown([false, true, false])) throw new Error(`replaying, the bar shows ${shown(await bar())}`);

      // Paused: nothing asked of the browser, the clock stands.
      const before = await page.evaluate(() => ({...window.vxCalls, clock: window.Module._vx_clock()}));
      await page.waitForTimeout(1500);
      const after = await page.evaluate(() => ({...window.vxCalls, clock: window.Module._vx_clock()}));
      if (after.frames !== before.frames || after.timers !== before.timers || after.clock !== before.clock) {
        throw new Error(`paused, the page asked for ${after.frames - before.frames} frames and ` +
                        `${after.timers - before.timers} timers, and its clock moved ${after.clock - before.clock}`);
      }
      console.log('paused: no frame, no timer, the clock stands');

      const back = await press('ArrowLeft', 'Left', paused - kJump);
      await press('ArrowLeft', 'Left again', back - kJump);
      await press('ArrowRight', 'Right', back);
      const stepped = await press('.', '"."', (Math.floor(back / kRefresh) + 1) * kRefresh);
      await press('.', '"." again', stepped + kRefresh);
      await page.keyboard.press('+');
      presses++;
      await page.waitForFunction(() => window.vxTest.note.endsWith(', \u00d72, paused'), null, {timeout: 10000})
          .catch(async () => { throw new Error(`after "+" the line says "${await note()}"`); });
      await page.keyboard.press('Space');
      presses++;
      await page.waitForTimeout(700);
      await press('Space', 'Space after playing at x2');
      const home = await press('Home', 'Home', 0);
      // The second jump comes while the first runs on to its moment: it
      // counts from there.
      await press(['ArrowRight', 'ArrowRight'], 'Right twice', home + 2 * kJump);
      // Jumps while it plays (at x2), then a pause.
      for (const key of ['Space', 'ArrowLeft', 'ArrowLeft']) {
        await page.keyboard.press(key);
        presses++;
      }
      await page.waitForTimeout(300);
      const jumped = await press('Space', 'Left twice while playing, then Space');
      if (jumped > home + kJump) throw new Error(`two jumps back while playing stand at ${jumped} samples`);

      // To the end at x8: the replay holds there, paused on the picture the
      // whole native replay ends on (its last step's, after the keys of its
      // last moment); Left stands 5 s before it, End goes back, and a key
      // is the game's only after T.
      const endShot = path.join(tmp, 'end.png');
      execFileSync(args.native, ['--headless', '--replay', recording, '--screenshot', endShot]);
      const nativeEnd = readPng(endShot);
      const atEnd = async (what) => {
        await page.waitForFunction(() => window.vxTest.replayAtEnd || window.vxTest.ended, null,
                                   {timeout: 60000, polling: 100});
        const end = await page.evaluate(() => window.vxTest.ended && window.vxTest.endText);
        if (end) throw new Error(`${what}: the replay ended with "${end}"`);
        const [from, to] = [`Replay ${clockText(length)} / ${clockText(length)}`, ', paused, the end: T plays on'];
        await page.waitForFunction(([a, b]) => window.vxTest.note.startsWith(a) && window.vxTest.note.endsWith(b),
                                   [from, to], {timeout: 5000})
            .catch(async () => { throw new Error(`${what}: the line says "${await note()}", not "${from}...${to}"`); });
        const line = await note();
        if (!(await canvasShows(page, nativeEnd, 5000))) throw new Error(`${what}: the canvas does not show the end`);
        console.log(`${what}: held at the end, "${line}"`);
      };
      for (const key of ['+', '+', 'Space']) {
        await page.keyboard.press(key);
        presses++;
      }
      await atEnd('played to the end');
      await press('ArrowLeft', 'Left at the end', length - kJump);
      await page.evaluate(() => { window.vxTest.replayAtEnd = false; });
      await page.keyboard.press('End');
      presses++;
      await atEnd('End');
      await page.keyboard.press('ArrowDown');
      await page.waitForTimeout(300);
      if (!(await canvasShows(page, nativeEnd, 1000))) throw new Error('held at the end, a key moved the game');
      await page.keyboard.press('t');
      await page.waitForFunction(() => window.vxTest.replayDone, null, {timeout: 5000});
      await page.waitForFunction(() => document.getElementById('position').hidden, null, {timeout: 5000})
          .catch(async () => { throw new Error(`after T the line still says "${await note()}"`); });
      if (shown(await bar()) !== shown([true, false, true])) throw new Error(`after T, the bar shows ${shown(await bar())}`);
      await page.keyboard.press('ArrowDown');
      if (!(await canvasShows(page, down, 5000))) throw new Error('after T a key does not move the menu');
      // The run's recording (the replay, then the keyboard's) replays natively
      // to the picture the page shows.
      const taken = path.join(tmp, 'taken.vxr');
      fs.writeFileSync(taken, await page.evaluate(() => window.Module.vxRecording()));
      const takenShot = path.join(tmp, 'taken.png');
      execFileSync(args.native, ['--headless', '--replay', taken, '--screenshot', takenShot]);
      if (!(await canvasShows(page, readPng(takenShot), 1000))) {
        throw new Error('the run\'s recording after T replays natively to another picture');
      }
      console.log('after T: the line is gone, the keyboard moves the menu, and the run\'s recording replays to it');

      // A link to a moment: ?t= starts the replay there, paused, on the
      // native --to picture; "." steps on, and the line's link to this
      // moment, opened in a fresh page, stands at the same clock.
      const open = async (query) => {
        const linked = await context.newPage();
        await linked.route('**/run.vxr', (route) => route.fulfill({body: text, contentType: 'text/plain'}));
        await linked.goto(`${base}${query}`);
        await linked.waitForFunction(() => document.getElementById('overlay').textContent.includes('replay'),
                                     null, {timeout: 30000});
        await clickToStart(linked);
        return linked;
      };
      const standsAt = async (linked, clock, what) => {
        await linked.waitForFunction((c) => window.vxTest.replayStandsAt === c, clock, {timeout: 30000, polling: 50})
            .catch(async () => {
              const at = await linked.evaluate(() => window.vxTest.replayStandsAt);
              throw new Error(`${what}: the replay stands at ${at} samples, not ${clock}`);
            });
        if (!(await canvasShows(linked, nativeAt(clock), 5000))) throw new Error(`${what}: not the native --to picture`);
        const said = await linked.evaluate(() => window.vxTest.note);
        if (!said.startsWith(`Replay ${clockText(clock)} / `) || !said.endsWith(', paused')) {
          throw new Error(`${what}: the line says "${said}"`);
        }
        console.log(`${what}: stands at ${clock} samples, the native --to picture; "${said}"`);
      };
      const linked = await open('?replay=run.vxr&t=7.5');
      await standsAt(linked, 7.5 * kRate, '?t=7.5');
      await linked.keyboard.press('.');
      await standsAt(linked, 7.5 * kRate + kRefresh, '?t=7.5, then "."');
      await linked.click('#moment-link');
      const link = new URL(await linked.evaluate(() => window.vxTest.momentLink));
      if (link.searchParams.get('replay') !== 'run.vxr') throw new Error(`the link is ${link}`);
      const again = await open(link.search);
      await standsAt(again, 7.5 * kRate + kRefresh, `the link ${link.search}`);
    }));
  } finally {
    if (!process.env.VX_KEEP_WORK) fs.rmSync(tmp, {recursive: true, force: true});
  }
}

runTest('web replay keys', main);
