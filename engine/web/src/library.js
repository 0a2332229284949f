// The browser's side of the web front-end: what the program calls (see
// web.hpp and fetch_client.cpp). The page itself (pre.js) sets up the
// canvas, the input and the data folder.
mergeInto(LibraryManager.library, {
  $SlotWeb: {
    fetches: {},
    image: null,
    fitted: null,
  },

  // SDL's sound on Web Audio wakes the audio context at the first gesture
  // through emscripten's own helper, which SDL does not bring in itself.
  slot_js_blit__deps: ['$SlotWeb', '$autoResumeAudioContext', '$dynCall'],
  slot_js_blit: function (pixels, w, h) {
    var canvas = Module['canvas'];
    if (!canvas) return;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      SlotWeb.image = null;
    }
    var ctx = Module['slotContext'] || (Module['slotContext'] = canvas.getContext('2d', {alpha: false}));
    // The memory may have grown since the last frame: a new view each time.
    var data = new Uint8ClampedArray(HEAPU8.buffer, pixels, w * h * 4);
    if (!SlotWeb.image || SlotWeb.image.width !== w || SlotWeb.image.height !== h) {
      SlotWeb.image = ctx.createImageData(w, h);
    }
    SlotWeb.image.data.set(data);
    ctx.putImageData(SlotWeb.image, 0, 0);
    if (Module['slotFrameShown']) Module['slotFrameShown']();
  },

  slot_js_window__deps: ['$SlotWeb'],
  slot_js_window: function (size) {
    HEAP32[size >> 2] = Math.max(1, innerWidth);
    HEAP32[(size >> 2) + 1] = Math.max(1, innerHeight);
    SlotWeb.fitted = [innerWidth, innerHeight, window.devicePixelRatio];
  },

  // A zoom or a move to another screen changes the pixel ratio without
  // always telling the page: each frame looks.
  slot_js_fit_changed__deps: ['$SlotWeb'],
  slot_js_fit_changed: function () {
    var f = SlotWeb.fitted;
    return !f || f[0] !== innerWidth || f[1] !== innerHeight || f[2] !== window.devicePixelRatio ? 1 : 0;
  },

  slot_js_layout: function (w, h, pixels) {
    var p = Module['slotLayout'] ? Module['slotLayout'](w, h) : [w, h];
    HEAP32[pixels >> 2] = p[0];
    HEAP32[(pixels >> 2) + 1] = p[1];
  },

  slot_js_text_entry: function (on, x, y, w, h) {
    if (Module['slotTextEntry']) Module['slotTextEntry'](on !== 0, x, y, w, h);
  },

  slot_js_open_url: function (url) {
    url = UTF8ToString(url);
    // Only web addresses leave the page, in a new one that cannot reach back.
    if (!/^(https?|mailto|tel|sms):/i.test(url)) return;
    window.open(url, '_blank', 'noopener,noreferrer');
  },

  slot_js_online: function () {
    return typeof navigator === 'undefined' || navigator.onLine !== false ? 1 : 0;
  },

  slot_js_save_data: function () {
    if (Module['slotSaveData']) Module['slotSaveData']();
  },

  slot_js_ready: function () {
    if (Module['slotStarted']) Module['slotStarted']();
  },

  slot_js_page: function (what) {
    what = UTF8ToString(what);
    var value = '';
    if (what === 'origin') {
      value = location.origin;
    } else if (what === 'data') {
      value = Module['slotDataDir'] || '/data/slot';
    } else if (what.indexOf('param:') === 0) {
      var name = what.substring(6);
      var query = new URLSearchParams(location.search);
      var fragment = new URLSearchParams(location.hash.replace(/^#/, ''));
      value = fragment.has(name) ? fragment.get(name) : query.has(name) ? (query.get(name) || '1') : '';
    }
    return allocateUTF8(value);
  },

  // One exchange with the desktop client's limits: the whole exchange within
  // `totalMs`; failed when fewer than 64 bytes a second move for `stallS`
  // seconds, also while the answer has not begun; an answer longer than
  // `maxBytes` fails. The browser's own connection time-out applies to the
  // connection, which a page cannot tell from the wait for the answer.
  slot_js_fetch__deps: ['$SlotWeb'],
  slot_js_fetch: function (id, method, url, headers, body, bodySize, connectMs, stallS, totalMs, maxBytes) {
    method = UTF8ToString(method);
    url = UTF8ToString(url);
    var list = JSON.parse(UTF8ToString(headers));
    var sent = bodySize > 0 ? HEAPU8.slice(body, body + bodySize) : null;
    var controller = new AbortController();
    var state = {controller: controller, why: null, cancelled: false, timers: []};
    SlotWeb.fetches[id] = state;
    function fail(why) {
      if (state.why === null) state.why = why;
      controller.abort();
    }
    if (totalMs > 0) {
      state.timers.push(setTimeout(function () {
        fail('Operation timed out after ' + totalMs + ' milliseconds');
      }, totalMs));
    }
    var moved = 0;
    if (stallS > 0) {
      var samples = [0];
      state.timers.push(setInterval(function () {
        samples.push(moved);
        if (samples.length > stallS + 1) samples.shift();
        if (samples.length === stallS + 1 && samples[samples.length - 1] - samples[0] < 64 * stallS) {
          fail('Operation too slow. Less than 64 bytes/sec transferred the last ' + stallS + ' seconds');
        }
      }, 1000));
    }
    function end(status, bytes, error, answerHeaders, finalUrl) {
      state.timers.forEach(function (t) { clearTimeout(t); clearInterval(t); });
      delete SlotWeb.fetches[id];
      if (state.cancelled) return;
      var n = bytes ? bytes.length : 0;
      var p = _malloc(Math.max(n, 1));
      if (n) HEAPU8.set(bytes, p);
      var e = allocateUTF8(error || '');
      var h = allocateUTF8(JSON.stringify(answerHeaders || {}));
      var u = allocateUTF8(finalUrl || '');
      Module['_slot_web_fetch_ended'](id, status, p, n, e, h, u);
      _free(p); _free(e); _free(h); _free(u);
    }
    var init = {method: method, headers: list, signal: controller.signal, redirect: 'follow',
                credentials: 'same-origin', cache: 'no-store'};
    if (sent && method !== 'GET') init.body = sent;
    fetch(url, init).then(function (response) {
      var answerHeaders = {};
      response.headers.forEach(function (v, k) { answerHeaders[k] = v; });
      var length = Number(response.headers.get('content-length')) || 0;
      var chunks = [];
      var reader = response.body ? response.body.getReader() : null;
      function finish() {
        var all = new Uint8Array(moved);
        var at = 0;
        chunks.forEach(function (c) { all.set(c, at); at += c.length; });
        end(response.status, all, '', answerHeaders, response.url);
      }
      if (!reader) { finish(); return; }
      function next() {
        return reader.read().then(function (r) {
          if (r.done) { finish(); return; }
          moved += r.value.length;
          if (moved > maxBytes) {
            fail('answer larger than the limit of ' + maxBytes + ' bytes');
            return;
          }
          chunks.push(r.value);
          if (length > 0) Module['_slot_web_fetch_progress'](id, Math.min(1, moved / length));
          return next();
        });
      }
      return next();
    }).catch(function (err) {
      end(0, null, state.why || (err && err.message) || 'the request failed', null, '');
    }).then(function () {
      if (state.why !== null && SlotWeb.fetches[id]) end(0, null, state.why, null, '');
    });
  },

  slot_js_fetch_abort__deps: ['$SlotWeb'],
  slot_js_fetch_abort: function (id) {
    var state = SlotWeb.fetches[id];
    if (!state) return;
    state.cancelled = true;
    state.controller.abort();
  },
});
