// The page's network client keeps the desktop client's limits, with its
// errors: an answer too big, one that trickles, a server that never answers,
// and a redirect to another origin, against a loopback server of the test's
// own (another origin than the page's, so it allows the page's requests).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import * as h from './harness.mjs';

let browser, server, far, near, farOrigin, nearOrigin;
const held = new Set();

function listen(handler) {
  const s = createServer((rq, rs) => {
    rs.setHeader('Access-Control-Allow-Origin', '*');
    handler(rq, rs);
  });
  s.on('connection', (c) => { held.add(c); c.on('close', () => held.delete(c)); });
  return new Promise((r) => s.listen(0, '127.0.0.1', () => r(s)));
}

before(async () => {
  server = await h.startDocstore();
  browser = await h.startBrowser();
  // The same machine by another name: another origin.
  far = await listen((rq, rs) => rs.end('far away'));
  farOrigin = `http://localhost:${far.address().port}`;
  near = await listen((rq, rs) => {
    const url = new URL(rq.url, 'http://x');
    const n = Number(url.searchParams.get('n') || 0);
    switch (url.pathname) {
      case '/bytes':
        rs.end(Buffer.alloc(n, 'x'));
        break;
      case '/stream': {
        // n bytes in 64 KiB pieces, with no length said beforehand.
        let left = n;
        const more = () => {
          while (left > 0) {
            const piece = Math.min(left, 65536);
            left -= piece;
            if (!rs.write(Buffer.alloc(piece, 'y'))) return rs.once('drain', more);
          }
          rs.end();
        };
        more();
        break;
      }
      case '/trickle': {
        // Headers at once, then ten bytes a second: below the floor of 64.
        rs.writeHead(200, { 'Content-Type': 'text/plain' });
        const t = setInterval(() => rs.write('0123456789'), 1000);
        rs.on('close', () => clearInterval(t));
        break;
      }
      case '/never':
        break;
      case '/away':
        rs.writeHead(302, { Location: farOrigin + '/' });
        rs.end();
        break;
      case '/here':
        rs.writeHead(302, { Location: '/bytes?n=5' });
        rs.end();
        break;
      default:
        rs.writeHead(404);
        rs.end();
    }
  });
  nearOrigin = `http://127.0.0.1:${near.address().port}`;
});
after(async () => {
  for (const c of held) c.destroy();
  far?.close();
  near?.close();
  await browser?.close();
  await server?.stop();
});

test('answers too big, too slow, never given or sent to another origin fail as on the desktop', async () => {
  const context = await browser.newContext({ viewport: { width: 450, height: 800 } });
  // In real time: the program polls its client every frame.
  const page = await h.openGame(context, server, 'seed=15&ad-settings=fill=0');
  const mb = 1 << 20;
  const cases = [
    { what: 'too big, its length said', rq: { path: '/bytes?n=' + (2 * mb), max_bytes: mb },
      status: 200, error: `answer larger than the limit of ${mb} bytes` },
    { what: 'too big, streamed', rq: { path: '/stream?n=' + (3 * mb), max_bytes: mb },
      status: 200, error: `answer larger than the limit of ${mb} bytes` },
    { what: 'at the limit exactly', rq: { path: '/bytes?n=1024', max_bytes: 1024 }, status: 200, size: 1024 },
    { what: 'trickling', rq: { path: '/trickle', stall_s: 2, total_ms: 0 },
      status: 200, error: 'Operation too slow. Less than 64 bytes/sec transferred the last 2 seconds' },
    { what: 'never answered, stalled', rq: { path: '/never', stall_s: 1, total_ms: 0 },
      status: 0, error: 'Operation too slow. Less than 64 bytes/sec transferred the last 1 seconds' },
    { what: 'never answered, out of time', rq: { path: '/never', stall_s: 0, total_ms: 700 },
      status: 0, error: /^Operation timed out after 700 milliseconds with 0 bytes received$/ },
    { what: 'redirected to another origin', rq: { path: '/away' },
      error: () => `redirect to ${farOrigin}/ not followed: it leaves the scheme, host or port of ${nearOrigin}/away` },
    { what: 'redirected within its origin', rq: { path: '/here' }, status: 200, text: 'xxxxx' },
    { what: 'not there', rq: { path: '/missing' }, status: 404, error: 'HTTP/1.1 404 Not Found' },
  ];
  for (const c of cases) {
    const { path, ...limits } = c.rq;
    const r = await page.evaluate((rq) => window.slotHttp(rq), { url: nearOrigin + path, ...limits });
    const what = c.what + ': ' + JSON.stringify(r);
    assert.ok(r.ok && r.done, what);
    if (c.status !== undefined) assert.equal(r.status, c.status, what);
    if (c.error === undefined) {
      assert.equal(r.succeeded, true, what);
      assert.equal(r.error, '', what);
      if (c.size !== undefined) assert.equal(r.size, c.size, what);
      if (c.text !== undefined) assert.equal(r.text, c.text, what);
    } else {
      assert.equal(r.succeeded, false, what);
      const want = typeof c.error === 'function' ? c.error() : c.error;
      if (want instanceof RegExp) assert.match(r.error, want, what); else assert.equal(r.error, want, what);
      // A failed exchange keeps nothing of an answer but an error status's.
      if (r.status < 400) assert.equal(r.size, 0, what);
    }
  }
  assert.deepEqual(page.slotErrors, []);
  await context.close();
});
