// The device's services on the browser's APIs, seen through the engine's
// interfaces: the camera on Chromium's fake device, the position from the
// browser's geolocation, vibration and keeping the screen on; each falls
// back to the desktop's behaviour where the API is missing, and says so
// where the player refuses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let browser, server;
before(async () => {
  server = await h.startDocstore();
  // A camera that draws a moving pattern, and its permission given at once.
  browser = await h.startBrowser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream']);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

async function services(page, what) {
  return page.evaluate((w) => window.slotServices(w), what);
}

// The service's answer once `done` holds for it, the scene running meanwhile
// (the services are read once a frame, as a phone's are).
async function until(page, what, done, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const r = await services(page, what);
    assert.ok(r.ok, JSON.stringify(r));
    if (done(r) || Date.now() > end) return r;
    await h.ask(page, { cmd: 'advance', seconds: 0.1 });
    await page.waitForTimeout(50);
  }
}

// Scripts run in the page before the game: a browser without an API, or one
// that refuses.
const without = (name) => `delete Navigator.prototype.${name};`;
const refusingCamera = `navigator.mediaDevices.getUserMedia = () =>
  Promise.reject(new DOMException('refused', 'NotAllowedError'));`;

async function gamePage(options = {}, script = null) {
  const context = await browser.newContext({ viewport: { width: 450, height: 800 }, ...options });
  if (script) await context.addInitScript(script);
  const page = await h.openGame(context, server, 'seed=14&automation&ad-settings=fill=0');
  return { context, page };
}

test('the camera shows the browser\'s frames; refused, it says so; missing, the stand-in plays', async () => {
  const cases = [
    { what: 'the fake device', script: null },
    { what: 'refused', script: refusingCamera },
    { what: 'no getUserMedia', script: without('mediaDevices') },
  ];
  for (const { what, script } of cases) {
    const { context, page } = await gamePage({}, script);
    const r = await until(page, 'camera', (x) => x.denied || x.version >= 3, what === 'refused' ? 2000 : 10000);
    if (what === 'the fake device') {
      assert.equal(r.denied, false, what);
      assert.ok(r.version >= 3, what + ': frames keep coming ' + JSON.stringify(r));
      // Chromium's fake camera is 640 x 480 and draws a pattern.
      assert.deepEqual([r.width, r.height], [640, 480], what);
      assert.ok(r.colours > 3, what + ': a picture, not a blank ' + JSON.stringify(r));
      assert.ok(r.devices.length >= 1, what);
      assert.ok(!r.devices.includes('Front Camera'), what + ': not the stand-in ' + r.devices);
      assert.ok((await services(page, 'camera-stop')).ok);
    } else if (what === 'refused') {
      assert.equal(r.denied, true, what);
      assert.equal(r.version, 0, what + ': no frame ' + JSON.stringify(r));
    } else {
      // The desktop's cameras without a lens, as before.
      assert.deepEqual(r.devices, ['Front Camera', 'Back Camera'], what);
      assert.ok(r.version >= 3, what + ': ' + JSON.stringify(r));
    }
    assert.deepEqual(page.slotErrors, [], what);
    await context.close();
  }
});

test('the position is the browser\'s; refused, no position comes; missing, the stand-in answers', async () => {
  const here = { latitude: 48.8584, longitude: 2.2945, accuracy: 12 };
  const cases = [
    { what: 'granted', options: { geolocation: here, permissions: ['geolocation'] } },
    { what: 'refused', options: { geolocation: here } },
    { what: 'no geolocation', options: {}, script: without('geolocation') },
  ];
  for (const { what, options, script } of cases) {
    const { context, page } = await gamePage(options, script);
    // 2 running, 3 failed; refused, the game does not start it.
    const r = await until(page, 'location', (x) => x.status === 2 || x.status === 3,
      what === 'refused' ? 2000 : 10000);
    if (what === 'granted') {
      assert.equal(r.status, 2, what + ': ' + JSON.stringify(r));
      assert.equal(r.permission, true, what);
      assert.deepEqual([r.latitude, r.longitude, r.accuracy], [here.latitude, here.longitude, here.accuracy]);
    } else if (what === 'refused') {
      assert.notEqual(r.status, 2, what + ': ' + JSON.stringify(r));
      assert.equal(r.permission, false, what);
      assert.deepEqual([r.latitude, r.longitude], [0, 0], what);
    } else {
      assert.equal(r.status, 2, what + ': ' + JSON.stringify(r));
      assert.deepEqual([r.latitude, r.longitude], [10.7769, 106.7009], what + ': the stand-in\'s place');
    }
    assert.deepEqual(page.slotErrors, [], what);
    await context.close();
  }
});

// navigator.vibrate and the Wake Lock API, recording what the page asks.
const recording = `
  window.asked = [];
  navigator.vibrate = (ms) => { window.asked.push(['vibrate', ms]); return true; };
  Object.defineProperty(navigator, 'wakeLock', { value: {
    request(kind) {
      window.asked.push(['wake', kind]);
      const lock = new EventTarget();
      lock.release = () => { window.asked.push(['release']); return Promise.resolve(); };
      return Promise.resolve(lock);
    },
  } });`;

test('vibrating and keeping the screen on go to the browser where it has them', async () => {
  const { context, page } = await gamePage({}, recording);
  assert.ok((await services(page, 'vibrate')).ok);
  assert.ok((await services(page, 'keep-awake')).ok);
  await page.waitForFunction(() => window.asked.length >= 2);
  // Asked twice, one lock is enough.
  await services(page, 'keep-awake');
  await services(page, 'sleep');
  await page.waitForFunction(() => window.asked.some((a) => a[0] === 'release'));
  assert.deepEqual(await page.evaluate(() => window.asked),
    [['vibrate', 200], ['wake', 'screen'], ['release']]);
  assert.deepEqual(page.slotErrors, []);
  await context.close();

  // Without either API nothing fails.
  const bare = await gamePage({}, without('vibrate') + without('wakeLock'));
  assert.ok((await services(bare.page, 'vibrate')).ok);
  assert.ok((await services(bare.page, 'keep-awake')).ok);
  await bare.page.waitForTimeout(200);
  assert.deepEqual(bare.page.slotErrors, []);
  await bare.context.close();
});
