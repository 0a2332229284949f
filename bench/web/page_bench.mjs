// The game's page beside the desktop game: time to the first frame, the
// cost of a frame while the reels spin, and what the page downloads.
// Run by scripts/bench-web; prints one table.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import * as h from './harness.mjs';

const runs = Number(process.env.SLOT_BENCH_RUNS || 5);

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  return { median: at(0.5), p95: at(0.95), n: v.length };
}
const ms = (x) => x.toFixed(1) + ' ms';

async function desktopFirstFrame() {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const dir = mkdtempSync(join(tmpdir(), 'slot-bench-'));
    const t0 = performance.now();
    await new Promise((resolve) => {
      const child = spawn(join(h.build, 'app/slot'), ['--headless', '--mute', '--frames', '1',
        '--seed', '7', '--data-dir', dir], { stdio: 'ignore',
        env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_AUDIODRIVER: 'dummy' } });
      child.once('exit', resolve);
    });
    times.push(performance.now() - t0);
    rmSync(dir, { recursive: true, force: true });
  }
  return stats(times);
}

// One frame a command (a tick of 1/60 s and the drawing of what changed),
// from the spin's press while the reels run.
const kSpinFrames = 180;
async function desktopSpinFrames(server) {
  const d = await h.startDesktop(server, ['--seed', '7', '--online']);
  await d.ask({ cmd: 'advance', seconds: 1.5, step: 1 / 60 });
  await d.ask({ cmd: 'settle' });
  await d.ask({ cmd: 'tap', path: h.kSpin });
  const times = [];
  for (let i = 0; i < kSpinFrames; ++i) {
    const t0 = performance.now();
    await d.ask({ cmd: 'advance', seconds: 1 / 60, step: 1 / 60 });
    times.push(performance.now() - t0);
  }
  await d.stop();
  return stats(times);
}

async function pageSpinFrames(browser, server) {
  const context = await browser.newContext({ viewport: { width: 450, height: 800 } });
  const page = await h.openGame(context, server, 'seed=7&automation');
  await h.ask(page, { cmd: 'advance', seconds: 1.5, step: 1 / 60 });
  await h.ask(page, { cmd: 'settle' });
  await h.ask(page, { cmd: 'tap', path: h.kSpin });
  const times = await page.evaluate(async (n) => {
    const out = [];
    const line = JSON.stringify({ cmd: 'advance', seconds: 1 / 60, step: 1 / 60 });
    for (let i = 0; i < n; ++i) {
      const t0 = performance.now();
      await window.slotAutomation(line);
      out.push(performance.now() - t0);
    }
    return out;
  }, kSpinFrames);
  await context.close();
  return stats(times);
}

// In real time: the intervals between the browser's frames while the reels
// run after a real click.
async function pageRealTime(browser, server) {
  const context = await browser.newContext({ viewport: { width: 450, height: 800 } });
  const page = await h.openGame(context, server, 'seed=7');
  await page.waitForTimeout(2500);
  await h.clickOn(page, h.kSpin);
  const gaps = await page.evaluate(() => new Promise((resolve) => {
    const out = [];
    let last = performance.now();
    const end = last + 3000;
    function step(now) {
      out.push(now - last);
      last = now;
      if (now < end) requestAnimationFrame(step); else resolve(out);
    }
    requestAnimationFrame(step);
  }));
  await context.close();
  return stats(gaps);
}

async function pageFirstFrame(browser, server) {
  const cold = [], warm = [];
  let transfer = null;
  for (let i = 0; i < runs; ++i) {
    const context = await browser.newContext({ viewport: { width: 450, height: 800 } });
    const bodies = [];
    if (i === 0) {
      context.on('response', async (r) => {
        try { bodies.push({ url: r.url(), body: await r.body() }); } catch { /* no body */ }
      });
    }
    const page = await h.openGame(context, server, 'seed=7');
    cold.push(await page.evaluate(() => window.slotFirstFrame));
    if (i === 0) {
      await page.waitForTimeout(1000);
      const files = bodies.filter((b) => !new URL(b.url).pathname.startsWith('/v1/'));
      const raw = files.reduce((s, b) => s + b.body.length, 0);
      const gz = files.reduce((s, b) => s + gzipSync(b.body, { level: 6 }).length, 0);
      const big = files.map((b) => [new URL(b.url).pathname, b.body.length])
        .sort((a, b) => b[1] - a[1]).slice(0, 4);
      transfer = { raw, gz, big };
    }
    await page.reload();
    await page.waitForFunction(() => window.slotReady === true, null, { timeout: 30000 });
    warm.push(await page.evaluate(() => window.slotFirstFrame));
    await context.close();
  }
  return { cold: stats(cold), warm: stats(warm), transfer };
}

const server = await h.startDocstore();
const desktopServer = await h.startDocstore({ web: false });
const browser = await h.startBrowser();
try {
  const first = await pageFirstFrame(browser, server);
  const deskFirst = await desktopFirstFrame();
  const pageFrames = await pageSpinFrames(browser, server);
  const deskFrames = await desktopSpinFrames(desktopServer);
  const real = await pageRealTime(browser, server);
  const mb = (n) => (n / 1e6).toFixed(2) + ' MB';
  console.log('| | page (headless Chromium) | desktop (slot --headless) |');
  console.log('|---|---|---|');
  console.log(`| first frame, fresh browser / data folder (median of ${runs}) | ${ms(first.cold.median)} | ${ms(deskFirst.median)} (whole process, start to exit after one frame) |`);
  console.log(`| first frame after a reload (median) | ${ms(first.warm.median)} | |`);
  console.log(`| frame while the reels spin, median / p95 (${kSpinFrames} frames of 1/60 s) | ${ms(pageFrames.median)} / ${ms(pageFrames.p95)} | ${ms(deskFrames.median)} / ${ms(deskFrames.p95)} |`);
  console.log(`| browser frame interval while spinning in real time, median / p95 | ${ms(real.median)} / ${ms(real.p95)} | |`);
  console.log(`| page download (gzip at level 6) | ${mb(first.transfer.raw)} (${mb(first.transfer.gz)}) | |`);
  console.log('');
  console.log('largest files: ' + first.transfer.big.map(([p, n]) => `${p} ${mb(n)}`).join(', '));
} finally {
  await browser.close();
  await server.stop();
  await desktopServer.stop();
}
