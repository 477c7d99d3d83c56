// The computer in the browser build: the page's control chooses it before
// the start, and the demo plays by itself until a key.
//   node test/cpu.mjs --dir OUT_WEB
// 1. ?level=5 in the address shows in the level control; choosing "both"
//    puts ?cpu=both into the address, where the game reads it;
// 2. after the click the computer goes through the menus and its names into
//    a fight on its own (the left health bar appears in the top left corner);
// 3. a key hands the keyboard back: the canvas stays still from then on;
// 4. fails if the page logged any console error.
import {parseArgs, runTest, withBrowser, withServer} from './e2e.mjs';

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir']);
  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    await page.goto(`${base}?skip&level=5&seed=7`);
    await page.waitForFunction(() => document.getElementById('overlay').textContent.includes('Click'),
                               null, {timeout: 30000});
    const level = await page.inputValue('#level');
    if (level !== '5') throw new Error(`the level control shows ${level}, not the address's 5`);
    await page.selectOption('#cpu', 'both');
    const search = await page.evaluate(() => window.location.search);
    if (!/[?&]cpu=both(&|$)/.test(search)) throw new Error(`the address did not take the choice: ${search}`);
    await page.click('#overlay');

    // The left bar is a green block at the top left once the fight is drawn.
    await page.waitForFunction(() => {
      const d = document.getElementById('screen').getContext('2d').getImageData(4, 8, 1, 1).data;
      return d[0] === 0 && d[1] === 0xaa && d[2] === 0;
    }, null, {timeout: 30000, polling: 100})
        .catch(() => { throw new Error('the demo did not reach a fight by itself'); });
    console.log('the demo went through the menus into a fight by itself');

    await page.keyboard.press('KeyQ');
    await page.waitForTimeout(500);
    const canvas = () => page.evaluate(() => {
      const c = document.getElementById('screen');
      return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data).join(',');
    });
    const before = await canvas();
    await page.waitForTimeout(1500);
    if (await canvas() !== before) throw new Error('the demo went on after a key');
    console.log('a key handed the keyboard back');
  }));
}

runTest('web cpu', main);
