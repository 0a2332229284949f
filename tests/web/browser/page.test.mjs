// The game's page in headless Chromium, served with the document API from
// one loopback origin: real pointer and keyboard events, the automation
// channel, the browser's storage across reloads, and frames compared with
// the desktop build's for the same seed and commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as h from './harness.mjs';

const kSettingsRows = 'Canvas/Box Setting/panel/body/obj_list/area_list_contain/';
const kSoundSwitch = kSettingsRows + 'sound/area_all_btn_extension/switch';

let browser, server;
before(async () => {
  server = await h.startDocstore();
  browser = await h.startBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

async function newContext() {
  return browser.newContext({ viewport: { width: 450, height: 800 } });
}

async function until(what, check, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function stored(page) {
  return (await h.ask(page, { cmd: 'prefs' })).prefs;
}

test('a real click on SPIN spins, and a reload keeps the balance and the settings', async () => {
  const context = await newContext();
  const page = await h.openGame(context, server, 'seed=3');
  // The game plays in real time: the opening fades, then the screen is bare.
  await until('the bare screen', async () =>
    (await h.windows(page)).length === 0 && h.textOf(await h.ask(page, { cmd: 'dump', path: h.kAmount })));
  await page.waitForTimeout(1600);
  // Nothing is stored before the first spin: the balance is the one shown.
  const before = Number(h.textOf(await h.ask(page, { cmd: 'dump', path: h.kAmount })));
  assert.ok(before > 0);
  await h.clickOn(page, h.kSpin);
  await until('the bet to be taken', async () => {
    const now = (await stored(page)).amount;
    return typeof now === 'number' && now !== before;
  });
  // The reels stop and the spin's wins are paid; then the balance stays.
  let last = null;
  await until('the spin to end', async () => {
    await page.waitForTimeout(1000);
    const now = JSON.stringify([(await stored(page)).amount,
      h.textOf(await h.ask(page, { cmd: 'dump', path: h.kAmount }))]);
    const settled = now === last;
    last = now;
    return settled;
  }, 20000);
  const balance = (await stored(page)).amount;
  assert.notEqual(balance, before);

  // A setting changed with the mouse: sound off in the settings box.
  await h.clickOn(page, h.kScreen + 'top_bar/btn_setting');
  await until('the settings box', async () => (await h.windows(page)).includes('Box Setting'));
  await page.waitForTimeout(500);
  const sound = (await stored(page)).is_sound ?? 0;
  await h.clickOn(page, kSoundSwitch);
  await until('the sound switch', async () => ((await stored(page)).is_sound ?? 0) !== sound);
  await page.keyboard.press('Escape');
  await until('the settings box to close', async () => (await h.windows(page)).length === 0);

  await page.reload();
  await page.waitForFunction(() => window.slotReady === true, null, { timeout: 30000 });
  const after = await stored(page);
  assert.equal(after.amount, balance, 'the balance after a reload');
  assert.equal(after.is_sound ?? 0, sound === 0 ? 1 : 0, 'the sound setting after a reload');
  await until('the balance shown', async () =>
    h.textOf(await h.ask(page, { cmd: 'dump', path: h.kAmount })) !== null);
  assert.deepEqual(page.slotErrors, []);
  await context.close();
});

test('the settings box, the shop and the login window open with a click and close with Escape', async () => {
  const context = await newContext();
  const page = await h.openGame(context, server, 'seed=4&automation&ad-settings=fill=0');
  await h.ask(page, { cmd: 'advance', seconds: 1.5 });
  await h.ask(page, { cmd: 'settle' });
  const buttons = { btn_setting: 'Box Setting', btn_shop: null, btn_user: 'Tavrik Window' };
  for (const [button, name] of Object.entries(buttons)) {
    await h.clickOn(page, h.kScreen + 'top_bar/' + button);
    await h.ask(page, { cmd: 'settle' });
    await h.ask(page, { cmd: 'advance', seconds: 0.5 });
    const shown = await h.windows(page);
    assert.equal(shown.length, 1, button + ' opens one window: ' + shown);
    if (name) assert.equal(shown[0], name);
    await page.keyboard.press('Escape');
    await h.ask(page, { cmd: 'advance', seconds: 0.5 });
    assert.deepEqual(await h.windows(page), [], button + "'s window closes");
  }
  assert.deepEqual(page.slotErrors, []);
  await context.close();
});

test('Rank shows the ranking, read from the page\'s own origin', async () => {
  const context = await newContext();
  const requests = [];
  context.on('request', (r) => requests.push(r.url()));
  const page = await h.openGame(context, server, 'seed=5&automation&ad-settings=fill=0');
  await h.ask(page, { cmd: 'advance', seconds: 1.5 });
  await h.ask(page, { cmd: 'settle' });
  await h.clickOn(page, h.kScreen + 'small_buttons/btn_rank');
  await h.ask(page, { cmd: 'settle' });
  await h.ask(page, { cmd: 'advance', seconds: 0.3 });
  await h.ask(page, { cmd: 'settle' });
  assert.ok((await h.windows(page)).includes('box_top_player'));
  const list = await h.ask(page, { cmd: 'dump', path: 'Canvas/box_top_player/panel/body/obj_list/area_list_contain', depth: 2 });
  assert.ok(list.ok, JSON.stringify(list));
  const names = list.object.children.map((row) =>
    row.children.find((p) => p.name === 'txt_user_name')?.text?.text);
  assert.ok(names.length >= 6, 'the demo players: ' + names);
  const documents = requests.filter((u) => u.includes('/v1/projects/'));
  assert.ok(documents.length > 0);
  for (const url of requests) assert.equal(new URL(url).origin, server.origin, url);
  assert.deepEqual(page.slotErrors, []);
  await context.close();
});

test('frames and replies are the desktop build\'s for the same seed and commands', async () => {
  const webServer = await h.startDocstore();
  const deskServer = await h.startDocstore({ web: false });
  const desktop = await h.startDesktop(deskServer, ['--seed', '11', '--online']);
  const context = await newContext();
  const page = await h.openGame(context, webServer, 'seed=11&automation&online');
  try {
    const steps = [
      [{ cmd: 'advance', seconds: 1.5, step: 1 / 60 }, 'start'],
      [{ cmd: 'settle' }],
      [{ cmd: 'dump', path: h.kAmount }],
      [{ cmd: 'tap', path: h.kSpin }],
      [{ cmd: 'advance', seconds: 12, step: 1 / 60 }, 'spun'],
      [{ cmd: 'dump', path: h.kAmount }],
      [{ cmd: 'tap', path: h.kScreen + 'top_bar/btn_setting' }],
      [{ cmd: 'advance', seconds: 0.5 }, 'settings'],
      [{ cmd: 'key', name: 'Escape' }],
      [{ cmd: 'advance', seconds: 0.5 }],
      [{ cmd: 'prefs' }],
    ];
    for (const [command, shot] of steps) {
      const web = await h.ask(page, command);
      const desk = await desktop.ask(command);
      // Real time differs between the two runs; what they did may not.
      if (command.cmd === 'settle') {
        assert.equal(web.settled, desk.settled, 'settle');
      } else {
        assert.deepEqual(web, desk, JSON.stringify(command));
      }
      if (!shot) continue;
      const file = shot + '.png';
      const taken = await desktop.ask({ cmd: 'screenshot', file });
      assert.ok(taken.ok, JSON.stringify(taken));
      const deskPng = readFileSync(join(desktop.dir, file)).toString('base64');
      const webPng = await page.evaluate(() => window.slotScreenshot());
      const d = await h.pixelsDiffering(page, webPng, deskPng);
      // The same pixels, but for the edges of a few drawn lines: the
      // browser's sine and cosine may round the last bit otherwise than the
      // desktop's, which moves an edge pixel's coverage by one level.
      const same = d.differing === 0 || (d.differing <= 64 && d.most <= 1);
      if (!same) {
        // Both frames are kept for a look.
        const kept = mkdtempSync(join(tmpdir(), 'slot-frames-'));
        writeFileSync(join(kept, 'web-' + file), Buffer.from(webPng, 'base64'));
        writeFileSync(join(kept, 'desktop-' + file), Buffer.from(deskPng, 'base64'));
        d.kept = kept;
      }
      assert.ok(same, shot + ': ' + JSON.stringify(d));
    }
  } finally {
    await context.close();
    await desktop.stop();
    await webServer.stop();
    await deskServer.stop();
  }
});

test('the page starts again without a network, from what its service worker kept', async () => {
  const context = await newContext();
  const page = await h.openGame(context, server, 'seed=6&automation');
  await page.evaluate(() => navigator.serviceWorker.ready);
  // The worker keeps the page's files as it installs.
  await until('the page kept', () => page.evaluate(async () =>
    (await (await caches.open('slot-page')).keys()).length >= 6));
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => window.slotReady === true, null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => navigator.onLine), false);
  await h.ask(page, { cmd: 'advance', seconds: 1.5 });
  const chip = await h.ask(page, { cmd: 'dump', path: h.kScreen + 'lost_internet', depth: 3 });
  assert.ok(JSON.stringify(chip).includes('Offline'), JSON.stringify(chip));
  // It plays offline as the desktop does.
  const before = h.textOf(await h.ask(page, { cmd: 'dump', path: h.kAmount }));
  await h.ask(page, { cmd: 'tap', path: h.kSpin });
  await h.ask(page, { cmd: 'advance', seconds: 1 });
  assert.notEqual(h.textOf(await h.ask(page, { cmd: 'dump', path: h.kAmount })), before);
  assert.deepEqual(page.slotErrors, []);
  await context.close();
});

test('a second tab on the same data folder waits and says why; another folder plays', async () => {
  const context = await newContext();
  const first = await h.openGame(context, server, 'seed=8&automation');
  const second = await context.newPage();
  await second.goto(`${server.origin}/?seed=8&automation#token=${server.token}`);
  await second.waitForFunction(() => /another tab/.test(document.body.innerText), null, { timeout: 15000 });
  assert.equal(await second.evaluate(() => window.slotReady), false);
  const other = await h.openGame(context, server, 'seed=8&automation&data=second');
  assert.equal(await other.evaluate(() => window.slotReady), true);
  // Once the first closes, the waiting tab may play on a reload.
  await first.close();
  await second.reload();
  await second.waitForFunction(() => window.slotReady === true, null, { timeout: 30000 });
  await context.close();
});
