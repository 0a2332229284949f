// The page draws at the screen's own pixel density: the canvas's backing
// store is its CSS size times the device pixel ratio, follows changes of
// either, and pointer positions still land where the player sees them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let browser, server;
before(async () => {
  server = await h.startDocstore();
  browser = await h.startBrowser();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

async function canvasSize(page) {
  return page.evaluate(() => {
    const c = document.getElementById('slot-canvas');
    const b = c.getBoundingClientRect();
    return { pixels: [c.width, c.height], css: [b.width, b.height], ratio: devicePixelRatio };
  });
}

// Waits until the canvas has been fitted to the window and drawn again.
async function fitted(page, ratio) {
  await page.waitForFunction((r) => {
    const c = document.getElementById('slot-canvas');
    const b = c.getBoundingClientRect();
    return devicePixelRatio === r && Math.abs(c.width - b.width * r) <= 1 &&
      Math.abs(c.height - b.height * r) <= 1;
  }, ratio, { timeout: 5000 }).catch(() => {});
  return canvasSize(page);
}

function assertDense(size, ratio, what) {
  assert.equal(size.ratio, ratio, what);
  for (const i of [0, 1]) {
    assert.ok(Math.abs(size.pixels[i] - size.css[i] * ratio) <= 1, what + ': ' + JSON.stringify(size));
  }
}

// The PNG's own width and height, from its header.
function pngSize(b64) {
  const bytes = Buffer.from(b64, 'base64');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('at twice the pixel ratio the canvas has twice the pixels, and a click lands on SPIN', async () => {
  const context = await browser.newContext({ viewport: { width: 450, height: 800 }, deviceScaleFactor: 2 });
  const page = await h.openGame(context, server, 'seed=12&automation&ad-settings=fill=0');
  const size = await fitted(page, 2);
  assertDense(size, 2, 'at ratio 2');
  assert.deepEqual(size.css, [450, 800]);
  assert.deepEqual(size.pixels, [900, 1600]);
  // Screenshots stay at the logical size, as the desktop's.
  assert.deepEqual(pngSize(await page.evaluate(() => window.slotScreenshot())), [720, 1280]);

  await h.ask(page, { cmd: 'advance', seconds: 1.5 });
  await h.ask(page, { cmd: 'settle' });
  const before = h.textOf(await h.ask(page, { cmd: 'dump', path: h.kAmount }));
  await h.clickOn(page, h.kSpin);
  await h.ask(page, { cmd: 'advance', seconds: 0.5 });
  assert.notEqual(h.textOf(await h.ask(page, { cmd: 'dump', path: h.kAmount })), before,
    'the bet is taken');
  assert.deepEqual(page.slotErrors, []);
  await context.close();
});

test('the canvas follows changes of the window and of the pixel ratio', async () => {
  const context = await browser.newContext({ viewport: { width: 450, height: 800 }, deviceScaleFactor: 1 });
  const page = await h.openGame(context, server, 'seed=13&automation&ad-settings=fill=0');
  assertDense(await fitted(page, 1), 1, 'at ratio 1');
  const cdp = await context.newCDPSession(page);
  const cases = [
    // [width, height, ratio, logical screen]
    [450, 800, 3, [720, 1280]],
    [800, 450, 2, [1280, 720]],
    [390, 844, 2.5, [720, 1280]],
    [450, 800, 1, [720, 1280]],
  ];
  for (const [width, height, ratio, logical] of cases) {
    const what = `${width} x ${height} at ${ratio}`;
    await cdp.send('Emulation.setDeviceMetricsOverride',
      { width, height, deviceScaleFactor: ratio, mobile: false });
    const size = await fitted(page, ratio);
    assertDense(size, ratio, what);
    assert.deepEqual(await page.evaluate(() =>
      [window.Module._slot_web_logical_width(), window.Module._slot_web_logical_height()]), logical, what);
    // The whole screen fits in the window, its shape kept.
    assert.ok(size.css[0] <= width && size.css[1] <= height, what);
    assert.ok(Math.abs(size.css[0] / size.css[1] - logical[0] / logical[1]) < 0.01, what);
    assert.deepEqual(pngSize(await page.evaluate(() => window.slotScreenshot())), logical, what);
  }
  // After all the turns a real click still opens the settings box.
  await h.ask(page, { cmd: 'advance', seconds: 1.5 });
  await h.clickOn(page, h.kScreen + 'top_bar/btn_setting');
  await h.ask(page, { cmd: 'advance', seconds: 0.5 });
  assert.deepEqual(await h.windows(page), ['Box Setting']);
  assert.deepEqual(page.slotErrors, []);
  await context.close();
});
