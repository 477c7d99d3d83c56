// Recordings in the page, against the native program, pixel for pixel:
//   node test/replay.mjs --dir OUT_WEB --native PATH/TO/vexaroon --keys MATCH
// 1. a game typed into the page with Playwright's keyboard at irregular
//    moments (names, walking, blows, a bolt punch, Esc back to the menu),
//    taken from the page's "Save replay" (a real download) once the menu
//    stands still, replays natively to the picture the canvas shows;
// 2. a whole match (the key script MATCH: names, blows, a special, a
//    knockout and the winner's line) played in the page is saved and
//    dropped onto a fresh page, and the same match recorded by the native
//    program is named by ?replay= on another: each plays in the canvas to
//    its end, at the recorded pace, and ends on the native replay's
//    screenshot (a playback that fails ends on the page's end screen, and
//    the typed game of 1 ends where a new game starts: on the menu);
// 3. a recording with a line that cannot be read, dropped onto the page,
//    ends on the line the native program prints for it.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {clickToStart, parseArgs, readPng, runTest, withBrowser, withServer} from './e2e.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The canvas as 640 x H game pixels (RGB), whatever its scale.
async function canvasPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const factor = canvas.width / 640;
    const height = Math.round(canvas.height / factor);
    const out = [];
    for (let y = 0; y < height; y++) {
      const sy = Math.floor((y + 0.5) * factor);
      for (let x = 0; x < 640; x++) {
        const i = (sy * canvas.width + Math.floor((x + 0.5) * factor)) * 4;
        out.push(data[i], data[i + 1], data[i + 2]);
      }
    }
    return {width: 640, height, rgb: out};
  });
}

function compare(what, got, want) {
  if (got.height !== want.height) throw new Error(`${what}: ${got.height} rows, native ${want.height}`);
  let bad = 0;
  for (let i = 0; i < want.rgb.length; i++) if (got.rgb[i] !== want.rgb[i]) bad++;
  if (bad) throw new Error(`${what}: ${bad} colour values differ from the native replay`);
  console.log(`${what}: the same picture as the native replay`);
}

// Waits until the canvas has not changed for `quietMs`.
async function settle(page, quietMs = 600) {
  let last = '';
  for (let i = 0; i < 100; i++) {
    const now = JSON.stringify((await canvasPixels(page)).rgb.slice(0, 640 * 3 * 120));
    if (now === last) return;
    last = now;
    await sleep(quietMs);
  }
}

// The picture the page kept (vxTest.shot) in the form of canvasPixels.
async function keptPicture(page) {
  const shot = await page.evaluate(() => window.vxTest.shot);
  const rgb = [];
  for (let i = 0; i < shot.data.length; i += 4) rgb.push(shot.data[i], shot.data[i + 1], shot.data[i + 2]);
  return {width: shot.width, height: shot.height, rgb};
}

// The native headless replay of `recording`: its screenshot.
function nativeReplay(native, recording, tmp) {
  const shot = path.join(tmp, `${path.basename(recording)}.png`);
  execFileSync(native, ['--headless', '--replay', recording, '--screenshot', shot], {stdio: 'inherit'});
  const png = readPng(shot);
  return {height: png.height, rgb: Array.from(png.rgb)};
}

// The page's "Save replay", a real download, saved as `file`.
async function saveReplay(page, file) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-replay')]);
  await download.saveAs(file);
  const text = fs.readFileSync(file, 'utf8');
  if (!text.startsWith('vexaroon replay 3\n')) throw new Error('the download is not a recording');
  console.log(`recorded ${text.length} bytes, ${(text.match(/ k /g) || []).length} keys`);
  return text;
}

// Game seconds of a recording.
const recordedSeconds = (text) => text.split('\n').filter((l) => / (t|end) /.test(l))
                                      .reduce((sum, l) => sum + Number(l.split(' ')[2]), 0) / 48000;

// Drops a file `name` holding `text` onto `page`.
async function drop(page, name, text) {
  const handle = await page.evaluateHandle(([content, file]) => {
    const data = new DataTransfer();
    data.items.add(new File([content], file, {type: 'text/plain'}));
    return data;
  }, [text, name]);
  await page.dispatchEvent('body', 'drop', {dataTransfer: handle});
}

// Plays `text` in the fresh page `watch`, handed over by `offer` (a drop, or
// ?replay=), and compares the picture it ends on with the native replay's.
async function watchReplay(what, watch, offer, text, want) {
  await offer();
  await watch.waitForFunction(() => document.getElementById('overlay').textContent.includes('replay'),
                              null, {timeout: 30000});
  await watch.click('#overlay');
  // At the recorded pace (slower on a loaded machine).
  await watch.waitForFunction(() => window.vxTest.replayAtEnd || window.vxTest.ended, null,
                              {timeout: recordedSeconds(text) * 4000 + 20000, polling: 100});
  const end = await watch.evaluate(() => window.vxTest.ended && window.vxTest.endText);
  if (end) throw new Error(`${what}: the replay ended with "${end}"`);
  compare(what, await keptPicture(watch), want);
  compare(`${what}, the canvas`, await canvasPixels(watch), want);
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native', 'keys']);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-replay-'));
  try {
    await withServer(args.dir, (base) => withBrowser({}, async ({context, page}) => {
      // 1. A game typed into the page.
      await page.goto(`${base}?skip`);
      await clickToStart(page);
      await page.waitForFunction(() => window.vxTest.started);
      const press = async (key, pause) => {
        await page.keyboard.press(key);
        await sleep(pause === undefined ? Math.floor(Math.random() * 60) : pause);
      };
      await sleep(300);
      for (const key of ['Enter', 'a', 'n', 'n', 'Enter', 'b', 'o', 'b', 'Enter']) await press(key);
      await sleep(3500);  // the "Round 1" tune
      await press('q');
      for (let i = 0; i < 120; i++) await press('d', 12);
      for (let i = 0; i < 110; i++) await press('Numpad4', 12);
      for (const key of ['a', 'd', 'z', 'x', 'x', 'z', 'Numpad0', 'x', 'NumpadDecimal']) await press(key, 150);
      await sleep(500);
      await press('Escape', 800);
      await settle(page);
      const typed = path.join(tmp, 'typed.vxr');
      await saveReplay(page, typed);
      compare('the typed game\'s canvas', await canvasPixels(page), nativeReplay(args.native, typed, tmp));

      // 2. A whole match, played by the page from its key script...
      const match = await context.newPage();
      await match.goto(`${base}?skip&keys=${encodeURIComponent(args.keys)}`);
      await clickToStart(match);
      await match.waitForFunction(() => window.vxTest.scriptDone || window.vxTest.ended, null,
                                  {timeout: 180000, polling: 100});
      const played = path.join(tmp, 'match.vxr');
      const text = await saveReplay(match, played);
      const want = nativeReplay(args.native, played, tmp);
      compare('the match\'s canvas', await canvasPixels(match), want);
      await match.close();
      // ... dropped onto a fresh page,
      const dropped = await context.newPage();
      await dropped.goto(base);
      await dropped.waitForFunction(() => document.getElementById('overlay').textContent.includes('start'),
                                    null, {timeout: 30000});
      await watchReplay('the match dropped onto the page', dropped,
                        () => drop(dropped, 'match.vxr', text), text, want);
      await dropped.close();

      // ... and the native program's recording of it, named by ?replay=.
      const recorded = path.join(tmp, 'native.vxr');
      execFileSync(args.native, ['/skip', '--headless', '--keys', args.keys, '--record', recorded]);
      const nativeText = fs.readFileSync(recorded, 'utf8');
      const named = await context.newPage();
      await named.route('**/native.vxr', (route) => route.fulfill({body: nativeText, contentType: 'text/plain'}));
      await watchReplay('the native recording named by ?replay=', named,
                        () => named.goto(`${base}?replay=native.vxr`), nativeText,
                        nativeReplay(args.native, recorded, tmp));
      await named.close();

    }));
    // 3. A recording with a line that cannot be read, in a session of its
    // own: its line is also the page's console error.
    await withServer(args.dir, (base) => withBrowser({errors: false}, async ({page}) => {
      const nativeText = fs.readFileSync(path.join(tmp, 'native.vxr'), 'utf8');
      const bad = nativeText.split('\n').slice(0, 8).join('\n') + '\n3 q 1\n';
      fs.writeFileSync(path.join(tmp, 'bad.vxr'), bad);
      let line = '';
      try {
        execFileSync(path.resolve(args.native), ['--headless', '--replay', 'bad.vxr'], {cwd: tmp, stdio: 'pipe'});
      } catch (err) {
        line = err.stderr.toString().split('\n')[0];
      }
      if (!line.startsWith('vexaroon: replay bad.vxr, line 9: ')) throw new Error(`the native line: "${line}"`);
      await page.goto(base);
      await page.waitForFunction(() => window.vxTest.ready, null, {timeout: 30000});
      await drop(page, 'bad.vxr', bad);
      await page.click('#overlay');
      await page.waitForFunction(() => window.vxTest.ended, null, {timeout: 30000});
      const shown = await page.evaluate(() => document.getElementById('goodbye').textContent);
      if (shown !== line) throw new Error(`a bad recording's message is "${shown}", the native line "${line}"`);
      console.log(`a bad recording ends on the native line: ${line}`);
    }));
  } finally {
    if (!process.env.VX_KEEP_WORK) fs.rmSync(tmp, {recursive: true, force: true});
  }
}

runTest('web replay', main);
