// The browser's side of the web front-end: what the program calls (see
// web.hpp and fetch_client.cpp). The page itself (pre.js) sets up the
// canvas, the input and the data folder.
mergeInto(LibraryManager.library, {
  $SlotWeb: {
    fetches: {},
    image: null,
    fitted: null,
    // The services' state, read by the program each frame.
    // A refusal the page saw itself outweighs what the Permissions API said before.
    geo: {permission: 0, refused: false, state: 0, fix: null, watch: null},
    cam: {permission: 0, refused: false, next: 1, feeds: {}, devices: [], listed: false},
    wake: {wanted: false, lock: null, watching: false},
    // 'granted' / 'denied' / 'prompt' from the Permissions API, where it answers.
    watchPermission: function (name, into) {
      if (!navigator.permissions || !navigator.permissions.query) return;
      navigator.permissions.query({name: name}).then(function (status) {
        function read() {
          into.permission = status.state === 'granted' ? 1 : status.state === 'denied' ? 2 : 0;
        }
        read();
        status.onchange = read;
      }).catch(function () {});
    },
    listCameras: function () {
      var cam = SlotWeb.cam;
      if (!navigator.mediaDevices.enumerateDevices) return;
      navigator.mediaDevices.enumerateDevices().then(function (all) {
        var n = 0;
        cam.devices = all.filter(function (d) { return d.kind === 'videoinput'; }).map(function (d) {
          ++n;
          return {id: d.deviceId, name: d.label || ('Camera ' + n),
                  front: /front|user|face/i.test(d.label || '')};
        });
      }).catch(function () {});
    },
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

  slot_js_geo_available__deps: ['$SlotWeb'],
  slot_js_geo_available: function () {
    if (typeof navigator === 'undefined' || !navigator.geolocation) return 0;
    SlotWeb.watchPermission('geolocation', SlotWeb.geo);
    return 1;
  },

  slot_js_geo_permission__deps: ['$SlotWeb'],
  slot_js_geo_permission: function () {
    return SlotWeb.geo.refused ? 2 : SlotWeb.geo.permission;
  },

  // The browser asks the player: the answer shows in the permission.
  slot_js_geo_request__deps: ['$SlotWeb'],
  slot_js_geo_request: function () {
    var geo = SlotWeb.geo;
    navigator.geolocation.getCurrentPosition(function () {
      geo.permission = 1;
      geo.refused = false;
    }, function (e) {
      if (e && e.code === 1) geo.refused = true;
    }, {maximumAge: Infinity, timeout: 60000});
  },

  slot_js_geo_start__deps: ['$SlotWeb'],
  slot_js_geo_start: function (high) {
    var geo = SlotWeb.geo;
    if (geo.watch !== null) navigator.geolocation.clearWatch(geo.watch);
    geo.state = 0;
    geo.watch = navigator.geolocation.watchPosition(function (p) {
      geo.permission = 1;
      geo.refused = false;
      geo.state = 1;
      var c = p.coords;
      geo.fix = [c.latitude, c.longitude, c.altitude || 0, c.accuracy || 0, p.timestamp / 1000];
    }, function (e) {
      if (e && e.code === 1) geo.refused = true;
      // A watch that has a position keeps it through a passing failure.
      if (geo.state !== 1) geo.state = 2;
    }, {enableHighAccuracy: high !== 0, maximumAge: 0, timeout: 30000});
  },

  slot_js_geo_stop__deps: ['$SlotWeb'],
  slot_js_geo_stop: function () {
    var geo = SlotWeb.geo;
    if (geo.watch !== null) navigator.geolocation.clearWatch(geo.watch);
    geo.watch = null;
    geo.state = 0;
  },

  slot_js_geo_read__deps: ['$SlotWeb'],
  slot_js_geo_read: function (out) {
    var geo = SlotWeb.geo;
    if (geo.state === 1 && geo.fix) {
      for (var i = 0; i < 5; ++i) HEAPF64[(out >> 3) + i] = geo.fix[i];
    }
    return geo.state;
  },

  slot_js_cam_available__deps: ['$SlotWeb'],
  slot_js_cam_available: function () {
    if (typeof navigator === 'undefined' || !navigator.mediaDevices ||
        !navigator.mediaDevices.getUserMedia) return 0;
    if (!SlotWeb.cam.listed) {
      SlotWeb.cam.listed = true;
      SlotWeb.watchPermission('camera', SlotWeb.cam);
      SlotWeb.listCameras();
      if (navigator.mediaDevices.addEventListener) {
        navigator.mediaDevices.addEventListener('devicechange', SlotWeb.listCameras);
      }
    }
    return 1;
  },

  slot_js_cam_permission__deps: ['$SlotWeb'],
  slot_js_cam_permission: function () {
    return SlotWeb.cam.refused ? 2 : SlotWeb.cam.permission;
  },

  slot_js_cam_devices__deps: ['$SlotWeb'],
  slot_js_cam_devices: function () {
    return allocateUTF8(JSON.stringify(SlotWeb.cam.devices.map(function (d) {
      return {name: d.name, front: d.front};
    })));
  },

  slot_js_cam_open__deps: ['$SlotWeb'],
  slot_js_cam_open: function (name) {
    var cam = SlotWeb.cam;
    var id = cam.next++;
    cam.feeds[id] = {name: UTF8ToString(name), stream: null, video: null, canvas: null,
                     playing: false, shown: -1};
    return id;
  },

  slot_js_cam_play__deps: ['$SlotWeb'],
  slot_js_cam_play: function (id) {
    var cam = SlotWeb.cam, feed = cam.feeds[id];
    if (!feed || feed.playing) return;
    feed.playing = true;
    var known = cam.devices.filter(function (d) { return d.name === feed.name; })[0];
    // A name no camera has gives a feed that never shows a frame.
    if (feed.name && !known) return;
    var video = known && known.id ? {deviceId: {exact: known.id}} : true;
    navigator.mediaDevices.getUserMedia({video: video, audio: false}).then(function (stream) {
      cam.permission = 1;
      cam.refused = false;
      if (!feed.playing || cam.feeds[id] !== feed) {
        stream.getTracks().forEach(function (t) { t.stop(); });
        return;
      }
      feed.stream = stream;
      var v = document.createElement('video');
      v.muted = true;
      v.playsInline = true;
      v.srcObject = stream;
      feed.video = v;
      v.play().catch(function () {});
      // The names come with the permission.
      SlotWeb.listCameras();
    }).catch(function (e) {
      if (e && (e.name === 'NotAllowedError' || e.name === 'SecurityError')) cam.refused = true;
    });
  },

  slot_js_cam_stop__deps: ['$SlotWeb'],
  slot_js_cam_stop: function (id) {
    var feed = SlotWeb.cam.feeds[id];
    if (!feed) return;
    feed.playing = false;
    if (feed.stream) feed.stream.getTracks().forEach(function (t) { t.stop(); });
    feed.stream = null;
    if (feed.video) feed.video.srcObject = null;
    feed.video = null;
    feed.shown = -1;
  },

  slot_js_cam_close__deps: ['$SlotWeb', 'slot_js_cam_stop'],
  slot_js_cam_close: function (id) {
    _slot_js_cam_stop(id);
    delete SlotWeb.cam.feeds[id];
  },

  // The stream's newest frame, rows bottom-up, into `to` when it holds
  // `capacity` bytes: 1 drawn, 0 no new frame, -1 another size (in `size`).
  slot_js_cam_frame__deps: ['$SlotWeb'],
  slot_js_cam_frame: function (id, to, capacity, size) {
    var feed = SlotWeb.cam.feeds[id];
    var v = feed && feed.video;
    if (!v || v.readyState < 2 || !v.videoWidth || !v.videoHeight) return 0;
    var w = v.videoWidth, h = v.videoHeight;
    if (w * h * 4 !== capacity) {
      HEAP32[size >> 2] = w;
      HEAP32[(size >> 2) + 1] = h;
      return -1;
    }
    if (v.currentTime === feed.shown) return 0;
    feed.shown = v.currentTime;
    if (!feed.canvas || feed.canvas.width !== w || feed.canvas.height !== h) {
      feed.canvas = document.createElement('canvas');
      feed.canvas.width = w;
      feed.canvas.height = h;
      feed.context = feed.canvas.getContext('2d', {willReadFrequently: true});
    }
    var ctx = feed.context;
    ctx.setTransform(1, 0, 0, -1, 0, h);
    ctx.drawImage(v, 0, 0, w, h);
    HEAPU8.set(ctx.getImageData(0, 0, w, h).data, to);
    return 1;
  },

  slot_js_vibrate: function (ms) {
    if (typeof navigator !== 'undefined' && navigator.vibrate) {
      try { navigator.vibrate(ms); } catch (e) { /* refused */ }
    }
  },

  // The screen stays on while wanted; the browser lets the lock go when the
  // page is hidden, so it is asked for again when the page shows.
  slot_js_keep_awake__deps: ['$SlotWeb'],
  slot_js_keep_awake: function (on) {
    var wake = SlotWeb.wake;
    wake.wanted = on !== 0;
    if (typeof navigator === 'undefined' || !navigator.wakeLock) return;
    function take() {
      if (!wake.wanted || wake.lock || document.visibilityState !== 'visible') return;
      navigator.wakeLock.request('screen').then(function (lock) {
        if (!wake.wanted) { lock.release(); return; }
        wake.lock = lock;
        lock.addEventListener('release', function () { if (wake.lock === lock) wake.lock = null; });
      }).catch(function () {});
    }
    if (!wake.watching) {
      wake.watching = true;
      document.addEventListener('visibilitychange', take);
    }
    if (wake.wanted) {
      take();
    } else if (wake.lock) {
      var lock = wake.lock;
      wake.lock = null;
      lock.release().catch(function () {});
    }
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
    var state = {controller: controller, why: null, cancelled: false, timers: [], status: 0};
    SlotWeb.fetches[id] = state;
    function fail(why) {
      if (state.why === null) state.why = why;
      controller.abort();
    }
    if (totalMs > 0) {
      state.timers.push(setTimeout(function () {
        fail('Operation timed out after ' + totalMs + ' milliseconds with ' + moved + ' bytes received');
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
      // A failure after the answer began keeps its status, as the desktop's does.
      state.status = response.status;
      var answerHeaders = {};
      response.headers.forEach(function (v, k) { answerHeaders[k] = v; });
      var length = Number(response.headers.get('content-length')) || 0;
      if (length > maxBytes) {
        fail('answer larger than the limit of ' + maxBytes + ' bytes');
        if (response.body) response.body.cancel().catch(function () {});
        return;
      }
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
      end(state.why !== null ? state.status : 0, null,
          state.why || (err && err.message) || 'the request failed', null, '');
    }).then(function () {
      if (state.why !== null && SlotWeb.fetches[id]) end(state.status, null, state.why, null, '');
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
