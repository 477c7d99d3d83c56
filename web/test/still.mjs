// A still page asks the browser for nothing: while the game waits in a
// still loop (the main menu, a fight waiting for a key) the page requests no
// animation frame and runs no timer, and a key wakes it at once.
//   node test/still.mjs --dir OUT_WEB --native PATH/TO/vexaroon
// 1. counts every requestAnimationFrame, setTimeout and setInterval of the
//    page (wrapped before the page loads) over a few seconds of each phase,
//    once the phase has settled (the audio device asleep): none may come;
// 2. then presses a key in the menu: the picture it makes must be drawn
//    before the second animation frame after the key, so it is on the
//    display within a refresh of the next frame;
// 3. a key script that ends in a key (no closing wait) tells the page's
//    tests it is done, with the native runner's picture of the same script.
import {clickToStart, nativePictures, parseArgs, runTest, withBrowser, withServer} from './e2e.mjs';
import {kPhases} from './idle.mjs';

const kStillSeconds = 3;

// Runs before any script of the page: counts the page's requests, and notes
// when a key came and when the canvas was next drawn.
function countRequests() {
  const calls = {frames: 0, timers: 0};
  window.vxCalls = calls;
  const wrap = (name, key) => {
    const original = window[name];
    window[name] = function(...args) {
      calls[key]++;
      return original.apply(this, args);
    };
  };
  wrap('requestAnimationFrame', 'frames');
  wrap('setTimeout', 'timers');
  wrap('setInterval', 'timers');
  // From a key on, the frames rendered (counted through the unwrapped
  // call) and how many had begun when the canvas was drawn next.
  const rawFrame = requestAnimationFrame.bind(window);
  document.addEventListener('keydown', () => {
    const wake = {frames: 0, drawnAt: -1};
    window.vxWake = wake;
    const tick = () => {
      wake.frames++;
      if (wake.drawnAt < 0 && wake.frames < 60) rawFrame(tick);
    };
    rawFrame(tick);
  }, true);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(...args) {
    if (window.vxWake && window.vxWake.drawnAt < 0) window.vxWake.drawnAt = window.vxWake.frames;
    return put.apply(this, args);
  };
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native']);
  const {down} = nativePictures(args.native, {down: '<down>'});
  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    await page.goto(`${base}?skip&keys=${encodeURIComponent('<down>')}`);
    await clickToStart(page);
    await page.waitForFunction(() => window.vxTest.scriptDone, null, {timeout: 15000, polling: 100})
        .catch(() => { throw new Error('a script ending in a key never said it was done'); });
    const shot = await page.evaluate(() => window.vxTest.shot);
    const same = shot.height === down.height &&
        down.rgb.every((v, i) => v === shot.data[Math.floor(i / 3) * 4 + (i % 3)]);
    if (!same) throw new Error('the picture at the end of a script ending in a key is not the native one');
    console.log('a script ending in a key: done, with the native picture');

    await page.addInitScript(countRequests);
    for (const phase of ['menu', 'fight']) {
      await page.goto(`${base}?skip&keys=${encodeURIComponent(kPhases[phase])}`);
      await clickToStart(page);
      await page.waitForFunction(() => window.vxTest.scriptDone, null, {timeout: 30000, polling: 100});
      // The audio device sleeps after two seconds of silence.
      await page.waitForFunction(() => window.Module.vxAudio.state === 'suspended', null,
                                 {timeout: 10000, polling: 200});
      const before = await page.evaluate(() => ({...window.vxCalls}));
      await page.waitForTimeout(kStillSeconds * 1000);
      const after = await page.evaluate(() => ({...window.vxCalls}));
      const frames = after.frames - before.frames, timers = after.timers - before.timers;
      console.log(`${phase}: ${frames} animation frames and ${timers} timers requested in ${kStillSeconds} s`);
      if (frames || timers) throw new Error(`the still ${phase} asked the browser for work`);
      if (phase !== 'menu') continue;
      await page.keyboard.press('ArrowDown');
      const drawnAt = await page.waitForFunction(() => {
        const wake = window.vxWake;
        return wake && wake.drawnAt >= 0 ? {at: wake.drawnAt} : null;
      }, null, {timeout: 5000}).then(async (handle) => (await handle.jsonValue()).at, () => -1);
      console.log(`a key in the still menu was drawn after ${drawnAt} frames`);
      if (drawnAt < 0 || drawnAt > 1) throw new Error('a key did not wake the still menu within a refresh');
    }
  }));
}

runTest('web still', main);
