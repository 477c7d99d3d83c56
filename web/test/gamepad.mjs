// Game controllers in the browser build, with no controller attached: the
// test replaces navigator.getGamepads with a stub before the page loads
// (which sends the connection events a browser sends) and plays the main
// menu on it, checking the canvas against the native
// headless runner's pictures of the same cursor moves typed as keys.
//   node test/gamepad.mjs --dir OUT_WEB --native PATH/TO/vexaroon
// 1. a controller connects: the console says it plays the left fighter;
// 2. its D-pad down moves the cursor as <down> does;
// 3. its stick pushed down past half its travel moves it once more;
// 4. a second controller connects as the right fighter, and its D-pad up
//    moves the cursor back;
// 5. fails if the page logged any console error.
import {clickToStart, menuShows, nativePictures, parseArgs, runTest, withBrowser, withServer} from './e2e.mjs';

// Runs before any script of the page: controllers the test sets by hand, in
// the shape of the Gamepad API's standard layout.
function stubGamepads() {
  const pads = [null, null, null, null];
  const make = (index, id) => ({
    index, id, connected: true, mapping: 'standard', timestamp: 0,
    buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0})),
    axes: [0, 0, 0, 0],
  });
  window.vxPads = {
    // As a browser does once a controller's button is first pressed.
    connect(index, id) {
      pads[index] = make(index, id);
      window.dispatchEvent(new Event('gamepadconnected'));
    },
    disconnect(index) {
      pads[index] = null;
      window.dispatchEvent(new Event('gamepaddisconnected'));
    },
    button(index, b, down) {
      pads[index].buttons[b] = {pressed: down, touched: down, value: down ? 1 : 0};
    },
    axis(index, a, value) { pads[index].axes[a] = value; },
  };
  navigator.getGamepads = () => pads.slice();
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native']);
  // The native pictures of the menu after each move, typed as keys.
  const pictures = nativePictures(args.native, {none: '', one: '<down>', two: '<down><down>'});
  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    const infos = [];
    page.on('console', (msg) => { if (msg.type() === 'info') infos.push(msg.text()); });
    await page.addInitScript(stubGamepads);

    await page.goto(`${base}?skip`);
    await clickToStart(page);

    const shows = menuShows(page, pictures);
    const said = async (text) => {
      for (let i = 0; i < 100 && !infos.some((line) => line === text); i++) await page.waitForTimeout(50);
      if (!infos.includes(text)) throw new Error(`the console never said "${text}" (${JSON.stringify(infos)})`);
    };
    // A press short of the repeat's half-second delay.
    const tap = async (set, clear) => {
      await page.evaluate(set);
      await page.waitForTimeout(150);
      await page.evaluate(clear);
    };

    await shows('none', 'before any controller');
    await page.evaluate(() => window.vxPads.connect(0, 'Stub Pad (STANDARD GAMEPAD)'));
    await said("vexaroon: controller 'Stub Pad (STANDARD GAMEPAD)' plays the left fighter");
    await tap(() => window.vxPads.button(0, 13, true), () => window.vxPads.button(0, 13, false));
    await shows('one', 'D-pad down');
    // Just short of half the travel first: nothing moves.
    await tap(() => window.vxPads.axis(0, 1, 0.5), () => window.vxPads.axis(0, 1, 0));
    await shows('one', 'stick at half its travel');
    await tap(() => window.vxPads.axis(0, 1, 0.8), () => window.vxPads.axis(0, 1, 0));
    await shows('two', 'stick down');
    await page.evaluate(() => window.vxPads.connect(1, 'Second Pad'));
    await said("vexaroon: controller 'Second Pad' plays the right fighter");
    await tap(() => window.vxPads.button(1, 12, true), () => window.vxPads.button(1, 12, false));
    await shows('one', 'second controller D-pad up');
    await page.evaluate(() => window.vxPads.disconnect(0));
    await said("vexaroon: controller 'Stub Pad (STANDARD GAMEPAD)' disconnected (it played the left fighter)");
  }));
}

runTest('web gamepad', main);
