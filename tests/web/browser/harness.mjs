// What the browser suite stands on: a fresh docstore serving the game's page
// and the document API on one loopback origin (seeded as the game's embedded
// server is), headless Chromium from the system, and the desktop game
// driven through its automation channel for the same commands.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, chmodSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const root = process.env.SLOT_ROOT;
export const build = process.env.SLOT_BUILD;
export const pageDir = process.env.SLOT_WEB_PAGE;

export const kScreen = 'Canvas/game_screen/';
export const kAmount = kScreen + 'stats/panel_amount/txt_amount';
export const kSpin = kScreen + 'spin_row/btn_spin';

function waitForLine(child, what) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(what + ' did not start')), 20000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line); });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(what + ' exited with ' + code)); });
  });
}

// A document server of its own, with the page when `web` is set.
export async function startDocstore({ web = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'slot-web-'));
  const token = randomBytes(18).toString('base64url');
  // The game's token, as the embedded server gives the desktop game its own.
  const tokens = join(dir, 'client-tokens');
  writeFileSync(tokens, token + '\n');
  chmodSync(tokens, 0o600);
  const args = ['--port', '0', '--host', '127.0.0.1', '--client-token-file', tokens,
    '--data', join(dir, 'docstore.sqlite'), '--seed', join(root, 'docstore/seed/demo.json'),
    '--pictures', join(root, 'docstore/seed/pictures'), '--outbox', join(dir, 'outbox.jsonl'),
    '--music', join(build, 'app/music')];
  if (web) args.push('--web', pageDir);
  const child = spawn(join(build, 'docstore/docstore'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  const port = Number(await waitForLine(child, 'docstore'));
  return {
    origin: `http://127.0.0.1:${port}`, token, dir,
    log: () => log,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Debian's chromium, or the one SLOT_CHROMIUM names. A fresh profile each
// time; the background services that would reach outside are off.
export async function startBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.SLOT_CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-quic', '--no-first-run', '--disable-gpu', ...extraArgs],
  });
}

// The game's page, started; `query` as in the address ("seed=5&automation").
export async function openGame(context, server, query = '') {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.slotErrors = errors;
  await page.goto(`${server.origin}/${query ? '?' + query : ''}#token=${server.token}`);
  await page.waitForFunction(() => window.slotReady === true, null, { timeout: 30000 });
  return page;
}

export async function ask(page, command) {
  const reply = await page.evaluate((line) => window.slotAutomation(line), JSON.stringify(command));
  return JSON.parse(reply);
}

export function textOf(reply) {
  return reply?.object?.text?.text ?? null;
}

// The windows over the game screen, by name.
export async function windows(page) {
  const r = await ask(page, { cmd: 'dump', path: 'Canvas', depth: 1 });
  return (r.object?.children ?? []).filter((c) => c.name !== 'game_screen' && c.active).map((c) => c.name);
}

// Where the player sees the object, in the page's own pixels: its centre.
export async function pointOf(page, path) {
  const r = await ask(page, { cmd: 'dump', path, depth: 0 });
  if (!r.ok) throw new Error('no ' + path + ': ' + JSON.stringify(r));
  const [x, y, w, h] = r.object.rect;
  return page.evaluate(([cx, cy]) => {
    // The canvas holds the logical screen letterboxed into its own pixels,
    // which the page shows at its CSS size.
    const canvas = document.getElementById('slot-canvas');
    const b = canvas.getBoundingClientRect();
    const lw = window.Module._slot_web_logical_width(), lh = window.Module._slot_web_logical_height();
    const s = Math.min(canvas.width / lw, canvas.height / lh);
    const ox = (canvas.width - lw * s) / 2, oy = (canvas.height - lh * s) / 2;
    const k = b.width / canvas.width;
    return { x: b.left + (ox + cx * s) * k, y: b.top + (oy + (lh - cy) * s) * k };
  }, [x + w / 2, y + h / 2]);
}

// A real click of the mouse where the object is.
export async function clickOn(page, path) {
  const p = await pointOf(page, path);
  await page.mouse.click(p.x, p.y);
}

// The desktop game with the same flags, driven line by line.
export async function startDesktop(server, extra) {
  const dir = mkdtempSync(join(tmpdir(), 'slot-desk-'));
  mkdirSync(join(dir, 'data'));
  const child = spawn(join(build, 'app/slot'), ['--headless', '--automation', '--mute',
    '--data-dir', join(dir, 'data'), '--screenshot-dir', dir, '--docstore-url', server.origin,
    ...extra], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, SLOT_DOCSTORE_TOKEN: server.token, SDL_VIDEODRIVER: 'offscreen',
      SDL_AUDIODRIVER: 'dummy', LANG: 'en_US.UTF-8' },
  });
  child.stderr.resume();
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (l) => { const w = waiting.shift(); if (w) w(l); });
  return {
    dir,
    ask(command) {
      return new Promise((resolve) => {
        waiting.push((l) => resolve(JSON.parse(l)));
        child.stdin.write(JSON.stringify(command) + '\n');
      });
    },
    async stop() {
      child.stdin.end();
      await new Promise((r) => child.once('exit', r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// How many pixels of two PNG pictures (base64) differ, compared in the page.
export async function pixelsDiffering(page, a, b) {
  return page.evaluate(async ([x, y]) => {
    async function pixels(b64) {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
        { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = c.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      return { w: bitmap.width, h: bitmap.height, d: ctx.getImageData(0, 0, bitmap.width, bitmap.height).data };
    }
    const p = await pixels(x), q = await pixels(y);
    if (p.w !== q.w || p.h !== q.h) return { sizes: [p.w, p.h, q.w, q.h], differing: -1 };
    let differing = 0, first = null, most = 0;
    for (let i = 0; i < p.d.length; i += 4) {
      if (p.d[i] !== q.d[i] || p.d[i + 1] !== q.d[i + 1] || p.d[i + 2] !== q.d[i + 2]) {
        if (first === null) first = { x: (i / 4) % p.w, y: Math.floor(i / 4 / p.w), web: [p.d[i], p.d[i + 1], p.d[i + 2]], desktop: [q.d[i], q.d[i + 1], q.d[i + 2]] };
        ++differing;
        for (let k = 0; k < 3; ++k) most = Math.max(most, Math.abs(p.d[i + k] - q.d[i + k]));
      }
    }
    return { differing, most, total: p.d.length / 4, first };
  }, [a, b]);
}
