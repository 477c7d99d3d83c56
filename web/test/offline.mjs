// The page installable and playable without a network:
//   node test/offline.mjs --dir OUT_WEB --native PATH/TO/vexaroon
// 1. serves a copy of OUT_WEB on 127.0.0.1; Chromium's own parser finds no
//    error in the web app manifest and no reason the page cannot be
//    installed; the manifest's icons are PNG files of their stated sizes;
// 2. after one visit, with the browser context offline and the server
//    stopped, a reload starts the game: its main menu matches the native
//    headless runner's picture;
// 3. a new build on the server (new files, so a new worker) replaces the
//    cache: once it took over only its cache is left, and offline the page
//    is the new build's;
// 4. fails if the page logged a console error while online.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {canvasShows, parseArgs, readPng, runTest, serve, withBrowser} from './e2e.mjs';

function pngSize(file) {
  const head = fs.readFileSync(file).subarray(0, 24);
  if (head.toString('latin1', 1, 4) !== 'PNG') throw new Error(`${file} is not a PNG`);
  return `${head.readUInt32BE(16)}x${head.readUInt32BE(20)}`;
}

async function main() {
  const args = parseArgs(process.argv.slice(2), ['dir', 'native']);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-offline-'));
  const site = path.join(tmp, 'site');
  fs.cpSync(path.resolve(args.dir), site, {recursive: true});
  const menuFile = path.join(tmp, 'menu.png');
  execFileSync(args.native, ['/skip', '--headless', '--screenshot', menuFile]);
  const menu = readPng(menuFile);
  // A server of its own, stopped and started again.
  let server = await serve(site);
  const port = server.address().port;
  const url = `http://127.0.0.1:${port}/?skip`;
  let online = true;
  try {
    // The page's console errors count only while it is online.
    await withBrowser({errors: false}, async ({context, page, errors}) => {
      page.on('console', (msg) => { if (online && msg.type() === 'error') errors.push(msg.text()); });
      page.on('pageerror', (err) => errors.push(String(err)));

      // 1. The manifest, as Chromium reads it.
      await page.goto(url);
      const manifest = JSON.parse(fs.readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
      for (const [key, want] of [['name', 'Vexaroon'], ['display', 'standalone'], ['start_url', './']]) {
        if (manifest[key] !== want) throw new Error(`manifest ${key} is ${manifest[key]}, not ${want}`);
      }
      if (!/^#[0-9a-f]{6}$/i.test(manifest.theme_color || '')) throw new Error('no theme colour');
      for (const icon of manifest.icons) {
        const size = pngSize(path.join(site, icon.src));
        if (size !== icon.sizes) throw new Error(`${icon.src} is ${size}, the manifest says ${icon.sizes}`);
      }
      if (!manifest.icons.some((icon) => icon.sizes === '512x512')) throw new Error('no 512 px icon');
      const cdp = await context.newCDPSession(page);
      const parsed = await cdp.send('Page.getAppManifest');
      if (!parsed.url.endsWith('/manifest.webmanifest')) throw new Error(`manifest at ${parsed.url}`);
      if (parsed.errors.length) throw new Error(`manifest errors: ${JSON.stringify(parsed.errors)}`);

      // 2. One visit fills the cache; then no network at all.
      // Every file of the page but the worker itself is kept.
      const files = fs.readdirSync(site).filter((f) => f !== 'sw.js').sort();
      const cacheName = await page.evaluate(async (files) => {
        let names = [];
        for (let i = 0; i < 100; i++) {
          names = await caches.keys();
          const worker = await navigator.serviceWorker.getRegistration();
          if (names.length === 1 && worker && worker.active) {
            const cache = await caches.open(names[0]);
            const kept = (await cache.keys()).map((r) => new URL(r.url).pathname.slice(1));
            if (files.every((f) => kept.includes(f))) return names[0];
          }
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        const worker = await navigator.serviceWorker.getRegistration();
        return `${worker ? 'a worker' : 'no worker'}, caches ${JSON.stringify(names)}, ` +
               `files ${JSON.stringify(files)}`;
      }, files);
      if (!cacheName.startsWith('vexaroon-')) throw new Error(`the worker's cache: ${cacheName}`);
      const install = await cdp.send('Page.getInstallabilityErrors');
      if (install.installabilityErrors.length) {
        throw new Error(`not installable: ${JSON.stringify(install.installabilityErrors)}`);
      }
      console.log(`manifest parsed without errors, the page is installable; cache ${cacheName}`);

      const startsOffline = async (what) => {
        online = false;
        await context.setOffline(true);
        await page.reload();
        await page.waitForFunction(() => document.getElementById('overlay').textContent.includes('Click'),
                                   null, {timeout: 30000})
            .catch(() => { throw new Error(`${what}: the page did not load offline`); });
        await page.click('#overlay');
        if (!(await canvasShows(page, menu, 15000)))
          throw new Error(`${what}: offline, the canvas never showed the main menu`);
        console.log(`${what}: offline, the game starts and shows the main menu`);
      };
      server.close();
      await startsOffline('first build');

      // 3. A new build: other files, so another worker with another cache.
      fs.writeFileSync(path.join(site, 'index.html'), fs.readFileSync(path.join(site, 'index.html'), 'utf8')
          .replace('<title>Vexaroon</title>', '<title>Vexaroon (new build)</title>'));
      fs.writeFileSync(path.join(site, 'sw.js'), fs.readFileSync(path.join(site, 'sw.js'), 'utf8')
          .replace(/const CACHE = 'vexaroon-[0-9a-f]+'/, "const CACHE = 'vexaroon-0000000000000002'"));
      server = await serve(site, port);
      await context.setOffline(false);
      online = true;
      await page.reload();
      const after = await page.evaluate(async () => {
        for (let i = 0; i < 150; i++) {
          const names = await caches.keys();
          if (names.length === 1 && names[0] === 'vexaroon-0000000000000002') return names;
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return caches.keys();
      });
      if (after.length !== 1 || after[0] !== 'vexaroon-0000000000000002') {
        throw new Error(`after the new build the caches are ${JSON.stringify(after)}`);
      }
      server.close();
      await startsOffline('new build');
      const title = await page.title();
      if (title !== 'Vexaroon (new build)') throw new Error(`offline the page is still "${title}"`);
      console.log('the new build replaced the cache whole');
    });
  } finally {
    server.close();
    fs.rmSync(tmp, {recursive: true, force: true});
  }
}

runTest('web offline', main);
