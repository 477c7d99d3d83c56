// A hidden tab pauses the page's machine until the next key, as the PC's
// Pause key does in the window: the sound clock stands still, and the key
// that ends the pause is not typed into the game.
//   node test/pause.mjs --dir OUT_WEB --native PATH/TO/vexaroon
// 1. the tab is hidden (its visibility event, as a browser sends it);
// 2. the game's clock stands still while the page is paused (and runs
//    before and after), and the page's title says "Paused";
// 3. a first Down ends the pause and the menu stays as it was;
// 4. a second Down moves the cursor as <down> does in the native runner.
import {clickToStart, menuShows, nativePictures, parseArgs, runTest, withBrowser, withServer} from './e2e.mjs';

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native']);
  const pictures = nativePictures(args.native, {none: '', one: '<down>'});
  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    await page.goto(`${base}?skip`);
    await clickToStart(page);

    const shows = menuShows(page, pictures);
    // The game's clock as it stands (a still menu sleeps: the clock it
    // would find on waking).
    const clock = () => page.evaluate(() => window.vxTest.clockNow());
    const runs = async (what) => {
      const from = await clock();
      await page.waitForFunction((from) => window.vxTest.clockNow() > from, from,
                                 {timeout: 15000, polling: 50})
          .catch(() => { throw new Error(`the clock does not run ${what}`); });
    };

    await shows('none', 'before the pause');
    await runs('before the pause');
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', {configurable: true, get: () => true});
      Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => 'hidden'});
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.hidden;
      delete document.visibilityState;
    });
    const before = await clock();
    await page.waitForTimeout(1000);
    const during = await clock();
    if (during !== before) throw new Error(`the clock ran while paused (${before} -> ${during})`);
    console.log(`paused: the clock stood still at ${(during / 48000).toFixed(3)} s`);
    const title = await page.title();
    if (!title.endsWith(' - Paused')) throw new Error(`the title while paused is "${title}"`);
    await page.keyboard.press('ArrowDown');
    await page.waitForTimeout(300);
    await shows('none', 'the key that ended the pause');
    await runs('after the pause');
    if ((await page.title()).includes('Paused')) throw new Error('the title still says Paused');
    await page.keyboard.press('ArrowDown');
    await shows('one', 'the next key');
  }));
}

runTest('web pause', main);
