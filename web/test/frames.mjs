// The pictures the page presents in a typed fight are exactly those the
// window's display shows: the same key script (a fight typed at 10 keys a
// second, both fighters walking, punching and kicking) is played in the
// page and by vexaroon_frames, the headless runner with the window's present
// pacer, and the two sequences of pictures must be the same, picture for
// picture, from the fight's first one to the end.
//   node test/frames.mjs --dir OUT_WEB --frames PATH/TO/vexaroon_frames
// The page tells every picture it presents (FrameDigest) to an array the
// test puts in window.vxFrameDigests before the page loads.
import {execFileSync} from 'node:child_process';

import {clickToStart, parseArgs, runTest, withBrowser, withServer} from './e2e.mjs';

const tenth = (keys) => keys.map((k) => `${k}<wait 100>`).join('');
// 'q' at the first look of " FIGHT!" (one random colour, the same in both),
// a second of the fight waiting (the mark where the comparison starts),
// then the keys.
export const kTypedFight = '<enter>A<enter>B<enter>q<wait 1000>' +
    tenth([...Array(12).fill('d'), ...Array(12).fill('<kp4>'), 'x', 'z', '<kp.>', '<kp0>', 'x',
           'a', 'd', '<kp6>', '<kp4>', 'z', 'x', 'x', '<kp0>', '<kp.>']);

// Consecutive presents of the same picture (a redraw the same) count once.
function pictures(digests) {
  return digests.filter((d, i) => i === 0 || d !== digests[i - 1]);
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'frames']);
  const lines = execFileSync(args.frames, [kTypedFight]).toString().trim().split('\n');
  const shown = lines.map((line) => {
    const [ms, digest] = line.split(' ');
    return {ms: Number(ms), digest};
  });
  // The fight's first picture: the last one held for the second before the keys.
  let first = -1;
  for (let i = 0; i + 1 < shown.length; i++) {
    if (shown[i + 1].ms - shown[i].ms >= 900) first = i;
  }
  if (first < 0) throw new Error('the native run shows no second of a waiting fight');
  const native = pictures(shown.slice(first).map((s) => s.digest));

  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    await page.addInitScript(() => { window.vxFrameDigests = []; });
    await page.goto(`${base}?skip&keys=${encodeURIComponent(kTypedFight)}`);
    await clickToStart(page);
    await page.waitForFunction(() => window.vxTest.scriptDone, null, {timeout: 60000, polling: 100});
    await page.waitForTimeout(500);
    const all = pictures(await page.evaluate(() => window.vxFrameDigests));
    const from = all.indexOf(native[0]);
    if (from < 0) throw new Error('the page never presented the fight\'s first picture');
    const seen = all.slice(from);
    const differ = seen.findIndex((d, i) => d !== native[i]);
    if (differ >= 0 || seen.length !== native.length) {
      const at = differ >= 0 ? differ : Math.min(seen.length, native.length);
      throw new Error(`the page presented ${seen.length} pictures of the fight, the window ${native.length}; ` +
                      `they part at picture ${at}`);
    }
    console.log(`the page presented the window's ${native.length} pictures of the typed fight, in order`);
  }));
}

runTest('web frames', main);
