// Num Lock follows the keyboard's own: a player whose light was off presses
// Num Lock (as the instructions ask) and the keypad then types digits. The
// keyboard's state is what the page's key events report
// (getModifierState("NumLock")), made to say "off" then "on" here:
//   node test/numlock.mjs --dir OUT_WEB --native PATH/TO/vexaroon
import {clickToStart, nativePictures, parseArgs, runTest, withBrowser, withServer} from './e2e.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native']);
  // The name prompt after keypad 4 and keypad 6, both typing digits.
  const {native} = nativePictures(args.native, {native: '<enter><kp4><kp6>'});
  await withServer(args.dir, (base) => withBrowser({}, async ({context, page}) => {
    await context.addInitScript(() => {
      window.vxNumLockLight = false;
      const real = KeyboardEvent.prototype.getModifierState;
      KeyboardEvent.prototype.getModifierState = function(key) {
        return key === 'NumLock' ? window.vxNumLockLight : real.call(this, key);
      };
    });
    await page.goto(`${base}?skip`);
    await clickToStart(page);
    await page.waitForFunction(() => window.vxTest.started);
    await sleep(300);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Numpad4');  // the game's own Num Lock is on from the start
    await page.evaluate(() => { window.vxNumLockLight = true; });
    await page.keyboard.press('NumLock');  // the light goes on: the game's stays on
    await page.keyboard.press('Numpad6');
    await sleep(500);
    // The first text row's glyphs (above the blinking cursor's scan lines).
    const bad = await page.evaluate((want) => {
      const canvas = document.getElementById('screen');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const f = canvas.width / 640;
      let differ = 0;
      for (let y = 0; y < 13; y++) {
        for (let x = 0; x < 640; x++) {
          const i = (Math.floor((y + 0.5) * f) * canvas.width + Math.floor((x + 0.5) * f)) * 4;
          for (let c = 0; c < 3; c++) if (data[i + c] !== want[(y * 640 + x) * 3 + c]) differ++;
        }
      }
      return differ;
    }, Array.from(native.rgb.subarray(0, 640 * 13 * 3)));
    if (bad) throw new Error(`the name prompt differs from the native one (${bad} values): the keypad did not type digits`);
    console.log('numlock: the keypad types digits after Num Lock turned the light on');
  }));
}

runTest('web numlock', main);
