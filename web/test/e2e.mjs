// Plays the browser build in headless Chromium and checks it against the
// native headless runner:
//   node test/e2e.mjs --dir OUT_WEB --keys SCRIPT --expect NATIVE.png [--save DIR]
// 1. serves OUT_WEB on 127.0.0.1 (a free port) and opens it with ?skip&keys=SCRIPT;
// 2. clicks the start overlay: the AudioContext must be running afterwards,
//    and the game's sound must reach it;
// 3. waits until the script is used up, then compares the canvas, pixel for
//    pixel, with NATIVE.png (the same script run natively);
// 4. types real keys (cursor and keypad) on to Quit, then one for the goodbye
//    screen, and checks that the page shows the goodbye line and "Play again";
// 5. fails if the page logged any console error.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import zlib from 'node:zlib';

import {chromium} from 'playwright-core';

// "--name value" pairs; every name in `needed` must be given.
export function parseArgs(argv, needed) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error(`bad argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const need of needed) {
    if (!(need in args)) throw new Error(`missing --${need}`);
  }
  return args;
}

// --- PNG: enough to read the native screenshots and write the browser's ---

export function readPng(file) {
  return decodePng(fs.readFileSync(file), file);
}

// A PNG's pixels as RGB: 8-bit palette, grey, RGB or RGBA, not interlaced.
export function decodePng(buf, name = 'PNG') {
  let pos = 8, width = 0, height = 0, type = 0, palette = null;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const name = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (name === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error(`${name}: only 8-bit, non-interlaced`);
      type = data[9];
    } else if (name === 'PLTE') {
      palette = data;
    } else if (name === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[type];
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = v & 255;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    if (type === 3) {
      palette.copy(rgb, i * 3, rows[i] * 3, rows[i] * 3 + 3);
    } else if (type === 2 || type === 6) {
      rows.copy(rgb, i * 3, i * channels, i * channels + 3);
    } else {
      rgb.fill(rows[i * channels], i * 3, i * 3 + 3);
    }
  }
  return {width, height, rgb};
}

function crc32(bytes) {
  let c = ~0;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function writePng(file, width, height, rgb) {
  const chunk = (name, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(name, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

// The native headless runner's pictures: `scripts` names key scripts, each
// played from the main menu (/skip); resolves every name to the picture the
// runner shows at the script's end, as readPng gives it.
export function nativePictures(native, scripts) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-native-'));
  try {
    const pictures = {};
    for (const [name, keys] of Object.entries(scripts)) {
      const file = path.join(tmp, `${name}.png`);
      execFileSync(native, ['/skip', '--headless', '--keys', keys, '--screenshot', file]);
      pictures[name] = readPng(file);
    }
    return pictures;
  } finally {
    fs.rmSync(tmp, {recursive: true, force: true});
  }
}

// --- a static server for the build, on the loopback only ---

export function serve(dir, port = 0) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                 '.png': 'image/png', '.webmanifest': 'application/manifest+json'};
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(path.resolve(dir)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                        'Cache-Control': 'no-store'});
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

export function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('chromium not found on PATH (Debian package "chromium")');
}

// Debian's Chromium, headless, on the profile folder `profile` (withBrowser
// makes a fresh one) and with no background traffic (the machine's network
// is closed). `options` adds to Playwright's context options (a
// deviceScaleFactor, another viewport).
export function launchBrowser(profile, options = {}) {
  return chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: {width: 1400, height: 1100},
    ...options,
  });
}

// The page's console errors and uncaught exceptions, gathered into `errors`.
export function collectErrors(page, errors) {
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
  page.on('pageerror', (err) => errors.push(String(err)));
}

// Waits until the page has loaded the game, then clicks its start overlay.
export async function clickToStart(page) {
  await page.waitForFunction(() => document.getElementById('overlay').textContent.includes('Click'),
                             null, {timeout: 30000});
  await page.click('#overlay');
}

// Whether the canvas comes to show `picture` (as readPng gives it) exactly
// within `timeoutMs`.
export function canvasShows(page, picture, timeoutMs) {
  const {width, height, rgb} = picture;
  return page.waitForFunction(({width, height, hex}) => {
    const canvas = document.getElementById('screen');
    if (canvas.width !== width || canvas.height !== height) return false;
    const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    for (let i = 0, j = 0; i < data.length; i += 4, j += 6) {
      const want = parseInt(hex.substr(j, 6), 16);
      if (data[i] !== want >> 16 || data[i + 1] !== ((want >> 8) & 255) || data[i + 2] !== (want & 255)) {
        return false;
      }
    }
    return true;
  }, {width, height, hex: rgb.toString('hex')}, {timeout: timeoutMs, polling: 100})
      .then(() => true, () => false);
}

// `shows(name, what)`: waits until the canvas shows the native picture
// `pictures[name]` (nativePictures) and says so, or fails naming `what`.
export function menuShows(page, pictures) {
  return async (name, what) => {
    if (!(await canvasShows(page, pictures[name], 10000)))
      throw new Error(`${what}: the canvas never matched the native picture "${name}"`);
    console.log(`${what}: the menu matches the native picture`);
  };
}

// --- the skeleton of a browser test ---

// Serves `dir` on the loopback while `body(base)` runs, `base` being the
// build's address ("http://127.0.0.1:PORT/"); closes the server whatever
// happens. Resolves to what `body` resolves to.
export async function withServer(dir, body) {
  const server = await serve(path.resolve(dir));
  try {
    return await body(`http://127.0.0.1:${server.address().port}/`);
  } finally {
    server.close();
  }
}

// A browser session: Chromium on a fresh profile (launchBrowser with
// `options`), the console errors and uncaught exceptions of its pages (the
// first and any opened later) gathered into `errors`; then `body({context, page, errors})` runs, and
// anything in `errors` at its end fails the session. With `errors: false`
// among the options nothing is gathered: the test fills `errors` itself, if
// at all. Whatever happens, the browser is closed and the profile removed.
// Resolves to what `body` resolves to.
export async function withBrowser(options, body) {
  const {errors: gather = true, ...launch} = options;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-chromium-'));
  const errors = [];
  let context;
  try {
    context = await launchBrowser(profile, launch);
    const page = context.pages()[0] || await context.newPage();
    if (gather) {
      collectErrors(page, errors);
      context.on('page', (other) => collectErrors(other, errors));
    }
    const result = await body({context, page, errors});
    if (errors.length) throw new Error(`console errors:\n  ${errors.join('\n  ')}`);
    return result;
  } finally {
    if (context) await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

// Runs a test program's `main`: "NAME: passed" when it succeeds, else
// "NAME: FAILED: why" and exit status 1.
export function runTest(name, main) {
  main().then(() => console.log(`${name}: passed`), (err) => {
    console.error(`${name}: FAILED: ${err.message}`);
    process.exitCode = 1;
  });
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'keys', 'expect']);
  const expected = readPng(args.expect);
  await withServer(args.dir, (base) => withBrowser({}, async ({page}) => {
    const url = `${base}?skip&keys=${encodeURIComponent(args.keys)}`;
    await page.goto(url);
    await clickToStart(page);
    await page.waitForFunction(() => window.Module.vxAudio && window.Module.vxAudio.state === 'running',
                               null, {timeout: 5000})
        .catch(() => { throw new Error('the AudioContext is not running after the click'); });
    const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
    if (focused !== 'screen') throw new Error(`the canvas has no focus after the click (${focused})`);

    // The script plays in real time; its end is where the native run took its picture.
    await page.waitForFunction(() => window.vxTest.scriptDone || window.vxTest.ended, null,
                               {timeout: 180000, polling: 100});
    const shot = await page.evaluate(() => window.vxTest.shot);
    if (!shot) throw new Error(`no picture at the end of the script (${await page.evaluate(() => window.vxTest.endText)})`);
    const rgb = Buffer.alloc(shot.width * shot.height * 3);
    for (let i = 0; i < shot.width * shot.height; i++) {
      rgb[i * 3] = shot.data[i * 4];
      rgb[i * 3 + 1] = shot.data[i * 4 + 1];
      rgb[i * 3 + 2] = shot.data[i * 4 + 2];
    }
    if (args.save) {
      fs.mkdirSync(args.save, {recursive: true});
      writePng(path.join(args.save, 'browser.png'), shot.width, shot.height, rgb);
      await page.screenshot({path: path.join(args.save, 'page.png')});
    }
    if (shot.width !== expected.width || shot.height !== expected.height) {
      throw new Error(`canvas ${shot.width}x${shot.height}, native ${expected.width}x${expected.height}`);
    }
    let differ = 0, first = -1;
    for (let i = 0; i < rgb.length; i += 3) {
      if (rgb[i] !== expected.rgb[i] || rgb[i + 1] !== expected.rgb[i + 1] || rgb[i + 2] !== expected.rgb[i + 2]) {
        if (first < 0) first = i / 3;
        ++differ;
      }
    }
    if (differ) {
      throw new Error(`${differ} pixels differ from the native picture, the first at ` +
                      `(${first % shot.width}, ${Math.floor(first / shot.width)})`);
    }
    console.log(`canvas matches the native picture (${shot.width}x${shot.height})`);
    const blocks = await page.evaluate(() => window.vxTest.audioBlocks);
    if (!(blocks > 0)) throw new Error('the sound queue never fed the AudioContext');

    // Real key events now: one for the winner's line, down to Quit by cursor
    // and keypad keys, Enter, then any key on the goodbye screen.
    for (const key of ['Space', 'ArrowDown', 'Numpad2', 'ArrowDown', 'Numpad2', 'Enter']) {
      await page.keyboard.press(key);
      await page.waitForTimeout(120);
    }
    await page.waitForFunction(() => window.vxTest.rows === 400, null, {timeout: 10000})
        .catch(() => { throw new Error('the goodbye screen (640x400) did not come'); });
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.vxTest.ended, null, {timeout: 10000});
    const end = await page.evaluate(() => ({
      kind: window.vxTest.endKind,
      line: document.getElementById('goodbye').textContent,
      visible: !document.getElementById('end').hidden && document.getElementById('frame').hidden,
      again: document.getElementById('again').textContent,
    }));
    if (args.save) await page.screenshot({path: path.join(args.save, 'end.png')});
    if (end.kind !== 0 || !end.visible || end.again !== 'Play again' ||
        end.line !== 'Thank you for playing Draloq Vexaroon!') {
      throw new Error(`unexpected end of the page: ${JSON.stringify(end)}`);
    }
    console.log(`the page ends with "${end.line}" and "${end.again}"`);
  }));
}

// Run as a program; imported (by the other tests), it only lends its helpers.
if (import.meta.url === pathToFileURL(process.argv[1]).href) runTest('web e2e', main);
