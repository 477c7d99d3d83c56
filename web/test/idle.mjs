// What the page costs while the game waits, and while a fight is typed:
// Chromium's CPU (all its processes) and the page's main thread (Chrome's
// TaskDuration, through the DevTools protocol).
//   node test/idle.mjs --dir OUT_WEB [--seconds 10] [--phases empty,menu,...]
//                      [--check 1]
// Prints one line per phase: "PHASE CHROMIUM_PERCENT MAIN_PERCENT" and
// "PART=PERCENT" for each of kParts, the shares of one core. The phases: an
// empty page, the same listening for controllers (Chromium then polls them
// in its browser process, for any page), the floors of waking at every
// frame and of taking typed keys (frames, keys) and of presenting on a bare
// canvas (canvasframes, canvaskeys: see kEmptyPages), the main menu, the
// flashing " FIGHT!", a
// fight waiting for a key and a fight typed at 10 keys a second (walking to
// and fro). With --check, as a test: reports the main
// menu's figures beside their goals, bounding none (a test holds no figure
// of the machine: `make bench` has them, tools/measure-live.sh), and checks
// that the silent menu lets the audio device sleep. (A still menu makes
// no passes while it rests: still.mjs checks that it asks for nothing.)
import fs from 'node:fs';
import {pathToFileURL} from 'node:url';

import {clickToStart, parseArgs, withBrowser, withServer} from './e2e.mjs';

// The goals of an idle main menu, in per cent of one core.
export const kIdleGoals = {chromium: 2, main: 0.5};

// The key scripts that leave the game waiting in each phase (the script is
// used up at the first look after its closing wait).
export const kPhases = {
  menu: '<wait 100>',
  signal: '<enter>A<enter>B<enter><wait 100>',
  fight: '<enter>A<enter>B<enter>q<wait 100>',
  typed: '<enter>A<enter>B<enter>q<wait 100>',
};

// The pages measured beside the game in the same browser: an empty one, the
// same listening for controllers, one that asks for every animation frame
// and draws nothing, one that takes the typed keys and does nothing with
// them, and the floors of presenting: a bare canvas the size of the game's
// (640x480 shown 1280x960) that draws a 16-row band at every animation
// frame (as " FIGHT!" does), or a 96-row one at every key (as a fighter's
// step does).
const kCanvas = '<!doctype html><canvas id="c" width="640" height="480" ' +
    'style="width:1280px;height:960px;image-rendering:pixelated"></canvas><script>' +
    'var x = c.getContext("2d", {alpha: false}), n = 0;' +
    'function band(rows) { var b = new ImageData(640, rows); b.data.fill(255 * (n++ % 2));' +
    '  x.putImageData(b, 0, 200); }';
const kEmptyPages = {
  empty: '<!doctype html><title>empty</title>',
  controllers: '<!doctype html><title>empty</title><script>' +
      'addEventListener("gamepadconnected", function() {});</script>',
  frames: '<!doctype html><title>empty</title><script>' +
      'requestAnimationFrame(function f() { requestAnimationFrame(f); });</script>',
  keys: '<!doctype html><title>empty</title><script>addEventListener("keydown", function() {});</script>',
  canvasframes: kCanvas + 'requestAnimationFrame(function f() { band(16); requestAnimationFrame(f); });' +
      '</script>',
  canvaskeys: kCanvas + 'addEventListener("keydown", function() { band(96); });</script>',
};

// A fight typed at 10 keys a second while it is measured.
const kTypedKeysPerSecond = 10;

// The CPU time (ns, the scheduler's own count, finer than /proc's clock
// ticks) each thread of the browser and all it started has used so far, by
// "pid/tid", with the part of Chromium it belongs to (see kParts).
function threadsCpu() {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
      // The command name in parentheses may hold blanks: fields follow the last ')'.
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const result = new Map();
  for (const pid of parent.keys()) {
    let p = parent.get(pid);
    while (p && p !== process.pid) p = parent.get(p);
    if (!p) continue;
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      const type = (/--type=([\w-]+)/.exec(command) || [])[1];
      const service = (/--utility-sub-type=([\w.]+)/.exec(command) || [])[1] || '';
      const part = !type ? 'browser' : type === 'renderer' ? 'renderer' : type === 'gpu-process' ? 'gpu'
          : service.startsWith('audio.') ? 'audio' : 'other';
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const ns = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'latin1').split(' ')[0]);
        const thread = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'latin1').trim();
        const named = part === 'browser' && thread === 'Gamepad polling' ? 'pads'
            : part === 'renderer' && thread.startsWith('ThreadPool') ? 'pool' : part;
        result.set(`${pid}/${tid}`, {part: named, ns});
      }
    } catch {
      // gone meanwhile
    }
  }
  return result;
}

// Where Chromium's time goes: its browser process (but for its controller
// polling thread, which runs while a page listens for controllers), its
// renderer (the page's main thread and compositor among it; its worker
// pool apart: V8 compiling the game's code to its faster tier after a load,
// and collecting garbage), the GPU process (with no GPU, the display
// compositor drawing the window's frames in software), the audio service
// and the rest (network, storage).
export const kParts = ['browser', 'pads', 'renderer', 'pool', 'gpu', 'audio', 'other'];

// Measures `seconds` of `page` (while `during()`, if given, runs): the shares
// of a core, in per cent, of all of Chromium, of the page's main thread
// (Chrome's TaskDuration) and of each of kParts. The threads are sampled
// every 100 ms, so one that ends meanwhile still counts what it used.
export async function measureIdle(page, seconds, during = null) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskDuration = async () => {
    const {metrics} = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value;
  };
  const first = threadsCpu(), last = new Map(first);
  const sampler = setInterval(() => { for (const [k, v] of threadsCpu()) last.set(k, v); }, 100);
  const taskBefore = await taskDuration();
  const start = process.hrtime.bigint();
  const end = Date.now() + seconds * 1000;
  try {
    if (during) await during(end);
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, end - Date.now())));
  } finally {
    clearInterval(sampler);
  }
  const taskAfter = await taskDuration();
  for (const [k, v] of threadsCpu()) last.set(k, v);
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  const parts = Object.fromEntries(kParts.map((part) => [part, 0]));
  for (const [k, {part, ns}] of last) parts[part] += (100 * (ns - (first.get(k)?.ns || 0))) / 1e9 / wall;
  await cdp.detach();
  return {chromium: Object.values(parts).reduce((a, b) => a + b, 0),
          main: (100 * (taskAfter - taskBefore)) / wall, parts};
}

// The renderer's worker pool compiles a freshly loaded game's code to V8's
// faster tier for some seconds: a phase is measured once the pool has been
// all but idle (under 1 % of a core) for half a second, or after ten more
// seconds at most, as what a player's page costs from then on.
const kPoolQuietMs = 500, kPoolQuietShare = 0.01, kPoolWaitMs = 10000;

async function poolQuiet(page) {
  const pool = () => {
    let ns = 0;
    for (const {part, ns: used} of threadsCpu().values()) if (part === 'pool') ns += used;
    return ns;
  };
  for (const end = Date.now() + kPoolWaitMs; Date.now() < end;) {
    const before = pool();
    await page.waitForTimeout(kPoolQuietMs);
    if (pool() - before < kPoolQuietShare * kPoolQuietMs * 1e6) return;
  }
}

// Opens the game at `base` with the phase's key script and waits until the
// game waits where it leaves it, then three seconds more for the phase to
// settle (the page lets the audio device sleep after two seconds of
// silence) and until the renderer's pool is quiet.
export async function enterPhase(page, base, phase) {
  if (phase in kEmptyPages) {
    await page.goto('about:blank');
    await page.setContent(kEmptyPages[phase]);
    await page.waitForTimeout(3000);
    return;
  }
  const keys = kPhases[phase];
  await page.goto(`${base}?skip&keys=${encodeURIComponent(keys)}`);
  await clickToStart(page);
  await page.waitForFunction(() => window.vxTest.scriptDone, null, {timeout: 30000, polling: 100});
  await page.waitForTimeout(3000);
  await poolQuiet(page);
}

// Walks the left fighter to and fro, a key every 1/10 s, until `end`.
function typeFight(page) {
  return async (end) => {
    for (let i = 0; Date.now() < end - 100; i++) {
      const next = Date.now() + 1000 / kTypedKeysPerSecond;
      await page.keyboard.press(i % 2 ? 'KeyA' : 'KeyD');
      await page.waitForTimeout(Math.max(0, next - Date.now()));
    }
  };
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir']);
  const seconds = Number(args.seconds || 10);
  const phases = (args.phases || 'menu').split(',');
  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    for (const phase of phases) {
      if (!(phase in kPhases) && !(phase in kEmptyPages)) throw new Error(`unknown phase ${phase}`);
      await enterPhase(page, base, phase);
      const typed = ['typed', 'canvaskeys', 'keys'].includes(phase);
      const {chromium, main, parts} = await measureIdle(page, seconds, typed ? typeFight(page) : null);
      if (!args.check) {
        console.log(`${phase} ${chromium.toFixed(2)} ${main.toFixed(2)} ` +
                    kParts.map((part) => `${part}=${parts[part].toFixed(2)}`).join(' '));
        continue;
      }
      console.log(`idle ${seconds} s in the ${phase}: Chromium ${chromium.toFixed(2)} % of a core ` +
                  `(goal ${kIdleGoals.chromium} %), main thread ${main.toFixed(2)} % ` +
                  `(goal ${kIdleGoals.main} %)`);
    }
    if (args.check) {
      // The silence let the audio device sleep; the match's first tune wakes it.
      const sleeping = await page.evaluate(() => ({
        state: window.Module.vxAudio.state, sleeps: window.vxTest.audioSleeps,
        blocks: window.vxTest.audioBlocks}));
      if (sleeping.state !== 'suspended' || !(sleeping.sleeps > 0)) {
        throw new Error(`the audio device did not sleep in the silent menu: ${JSON.stringify(sleeping)}`);
      }
      for (const key of ['Enter', 'KeyA', 'Enter', 'KeyB', 'Enter']) {
        await page.keyboard.press(key);
        await page.waitForTimeout(100);
      }
      await page.waitForFunction((before) => window.Module.vxAudio.state === 'running' &&
                                 window.vxTest.audioBlocks > before + 5, sleeping.blocks,
                                 {timeout: 5000})
          .catch(() => { throw new Error('the match\'s tune did not wake the audio device'); });
      console.log('the audio device slept in the silent menu and woke for the match\'s tune');
      console.log('web idle: passed');
    }
  }));
}

// Measuring, it prints its figures alone: "web idle: passed" only with --check.
if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((err) => {
    console.error(`web idle: FAILED: ${err.message}`);
    process.exitCode = 1;
  });
}
