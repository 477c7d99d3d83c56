// A game played in the page is recorded, and the recording replays natively
// to the picture the page shows, pixel for pixel:
//   node test/replay.mjs --dir OUT_WEB --native PATH/TO/vexaroon
// 1. opens the page with ?skip, starts it, and types a match with
//    Playwright's keyboard at irregular moments (names, walking, blows, a
//    bolt punch, Esc back to the menu);
// 2. once the menu stands still, takes the recording from the page's "Save
//    replay" (a real download) and reads the canvas;
// 3. replays the recording with the native headless runner and compares its
//    screenshot with the canvas;
// 4. drops the recording onto a fresh page, which plays it back in the
//    canvas to the same picture.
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

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native']);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-replay-'));
  try {
    await withServer(args.dir, (base) => withBrowser({}, async ({context, page}) => {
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

      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-replay')]);
      const recording = path.join(tmp, 'page.vxr');
      await download.saveAs(recording);
      const seen = await canvasPixels(page);
      const text = fs.readFileSync(recording, 'utf8');
      if (!text.startsWith('vexaroon replay 2\n')) throw new Error('the download is not a recording');
      console.log(`recorded ${text.length} bytes, ${(text.match(/ k /g) || []).length} keys`);

      const shot = path.join(tmp, 'native.png');
      execFileSync(args.native, ['--headless', '--replay', recording, '--screenshot', shot], {stdio: 'inherit'});
      const native = readPng(shot);
      compare('the page\'s canvas', seen, {height: native.height, rgb: Array.from(native.rgb)});

      // Dropped onto a fresh page, the recording plays in the canvas.
      const watch = await context.newPage();
      await watch.goto(`${base}`);
      await watch.waitForFunction(() => document.getElementById('overlay').textContent.includes('start'));
      const handle = await watch.evaluateHandle((content) => {
        const data = new DataTransfer();
        data.items.add(new File([content], 'page.vxr', {type: 'text/plain'}));
        return data;
      }, text);
      await watch.dispatchEvent('body', 'drop', {dataTransfer: handle});
      await watch.waitForFunction(() => document.getElementById('overlay').textContent.includes('replay'));
      await watch.click('#overlay');
      await watch.waitForFunction(() => window.vxTest.started);
      // The replay plays at the recorded pace (slower on a loaded machine):
      // wait until it has shown the recorded run's last picture.
      const want = {height: native.height, rgb: Array.from(native.rgb)};
      const seconds = Number(text.split('\n').filter((l) => / (t|end) /.test(l))
                                .reduce((sum, l) => sum + Number(l.split(' ')[2]), 0)) / 48000;
      const deadline = Date.now() + seconds * 1000 * 4 + 10000;
      for (;;) {
        try {
          compare('the replay in the page', await canvasPixels(watch), want);
          break;
        } catch (err) {
          if (Date.now() > deadline) throw err;
          await sleep(250);
        }
      }
    }));
  } finally {
    if (!process.env.VX_KEEP_WORK) fs.rmSync(tmp, {recursive: true, force: true});
  }
}

runTest('web replay', main);
