// What waiting costs in the browser build: Chromium's CPU (all its
// processes) and the page's main thread (Chrome's TaskDuration, through the
// DevTools protocol) while the game waits for a key.
//   node test/idle.mjs --dir OUT_WEB [--seconds 10] [--phases menu,signal,fight]
//                      [--check 1]
// Prints one line per phase: "PHASE CHROMIUM_PERCENT MAIN_PERCENT", the
// shares of one core. The phases: the main menu, the flashing " FIGHT!" and
// a fight waiting for a key. With --check, as a test: reports the main
// menu's figures beside their goals and fails only at three times a goal or
// more (the figures of a shared machine are noisy; `make bench` has them),
// and checks that the game still looked for a key once a refresh.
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
};

const clockTicks = 100;  // USER_HZ: the unit of /proc/PID/stat on Linux

// CPU seconds used so far by every process below this one (the browser and
// all it started), by process id.
function descendantsCpu() {
  const parent = new Map(), cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
    } catch {
      continue;  // gone meanwhile
    }
    // The command name in parentheses may hold blanks: fields follow the last ')'.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parent.set(Number(name), Number(fields[1]));
    cpu.set(Number(name), (Number(fields[11]) + Number(fields[12])) / clockTicks);
  }
  const result = new Map();
  for (const [pid, seconds] of cpu) {
    for (let p = parent.get(pid); p; p = parent.get(p)) {
      if (p === process.pid) {
        result.set(pid, seconds);
        break;
      }
    }
  }
  return result;
}

// Measures `seconds` of waiting on `page`: the shares of a core, in per cent.
export async function measureIdle(page, seconds) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskDuration = async () => {
    const {metrics} = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value;
  };
  const looks = () => page.evaluate(() => window.vxTest.looks || 0);
  const looksBefore = await looks();
  const cpuBefore = descendantsCpu();
  const taskBefore = await taskDuration();
  const start = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const taskAfter = await taskDuration();
  const cpuAfter = descendantsCpu();
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  const looked = (await looks()) - looksBefore;
  let used = 0;
  for (const [pid, after] of cpuAfter) used += after - (cpuBefore.get(pid) || 0);
  await cdp.detach();
  return {chromium: (100 * used) / wall, main: (100 * (taskAfter - taskBefore)) / wall,
          looksPerSecond: looked / wall};
}

// Opens the game at `base` with the phase's key script and waits until the
// game waits where it leaves it, then three seconds more for the phase to
// settle (the page lets the audio device sleep after two seconds of silence).
export async function enterPhase(page, base, phase) {
  const keys = kPhases[phase];
  await page.goto(`${base}?skip&keys=${encodeURIComponent(keys)}`);
  await clickToStart(page);
  await page.waitForFunction(() => window.vxTest.scriptDone, null, {timeout: 30000, polling: 100});
  await page.waitForTimeout(3000);
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir']);
  const seconds = Number(args.seconds || 10);
  const phases = (args.phases || 'menu').split(',');
  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    for (const phase of phases) {
      if (!(phase in kPhases)) throw new Error(`unknown phase ${phase}`);
      await enterPhase(page, base, phase);
      const {chromium, main, looksPerSecond} = await measureIdle(page, seconds);
      if (!args.check) {
        console.log(`${phase} ${chromium.toFixed(2)} ${main.toFixed(2)}`);
        continue;
      }
      console.log(`idle ${seconds} s in the ${phase}: Chromium ${chromium.toFixed(2)} % of a core ` +
                  `(goal ${kIdleGoals.chromium} %), main thread ${main.toFixed(2)} % ` +
                  `(goal ${kIdleGoals.main} %)`);
      if (phase === 'menu' && (chromium >= 3 * kIdleGoals.chromium || main >= 3 * kIdleGoals.main)) {
        throw new Error('waiting in the main menu costs three times its goal or more');
      }
      // Asleep or not, the menu's loop made a pass (a look) per refresh of
      // the 60 Hz display: the game saw the same reads.
      console.log(`  the game looked for a key ${looksPerSecond.toFixed(1)} times a second`);
      if (looksPerSecond < 0.8 * 60 || looksPerSecond > 1.25 * 60) {
        throw new Error(`the menu looked for a key ${looksPerSecond.toFixed(1)} times a second, not 60`);
      }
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
