// The page's side of the web front-end, run before the program: the data
// folder from the browser's storage (one tab per folder), the canvas fitted
// to the window, pointer, touch, keyboard and text input, sound after the
// first gesture, and window.slotAutomation for tests.
(function () {
  var params = new URLSearchParams(location.search);
  // One data folder per name; "?data=NAME" picks another (letters, digits, - and _).
  var folder = (params.get('data') || 'slot').replace(/[^A-Za-z0-9_-]/g, '').slice(0, 64) || 'slot';
  Module['slotDataDir'] = '/data/' + folder;
  Module['canvas'] = Module['canvas'] || document.getElementById('slot-canvas');
  Module['preRun'] = [].concat(Module['preRun'] || []);
  Module['preRun'].push(function () {
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('slot-data');
    function load() {
      FS.syncfs(true, function (err) {
        if (err) console.warn('slot: the stored data could not be read: ' + err);
        try { FS.mkdir(Module['slotDataDir']); } catch (e) { /* there already */ }
        removeRunDependency('slot-data');
      });
    }
    if (navigator.locks && navigator.locks.request) {
      // Two tabs on one folder would overwrite each other's balance.
      navigator.locks.request('slot-data:' + folder, {ifAvailable: true}, function (lock) {
        if (!lock) {
          if (Module['slotBusy']) Module['slotBusy'](folder);
          return;
        }
        load();
        return new Promise(function () {});
      });
    } else {
      load();
    }
  });

  // The data folder back to the browser's storage: one write at a time, and
  // one more when changes came during it.
  var saving = false, again = false;
  Module['slotSaveData'] = function () {
    if (saving) { again = true; return; }
    saving = true;
    FS.syncfs(false, function (err) {
      if (err) console.warn('slot: the data could not be stored: ' + err);
      saving = false;
      if (again) { again = false; Module['slotSaveData'](); }
    });
  };
  addEventListener('pagehide', function () { if (Module['calledRun']) Module['slotSaveData'](); });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden' && Module['calledRun']) Module['slotSaveData']();
  });

  var canvas = Module['canvas'];
  // The logical screen as large as the window allows, centred, its shape
  // kept; its pixels as many as the screen has under it. Answers them.
  Module['slotLayout'] = function (w, h) {
    var vw = document.documentElement.clientWidth || innerWidth;
    var vh = document.documentElement.clientHeight || innerHeight;
    var s = Math.min(vw / w, vh / h);
    var cw = Math.max(1, Math.floor(w * s)), ch = Math.max(1, Math.floor(h * s));
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
    var ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    return [Math.max(1, Math.round(cw * ratio)), Math.max(1, Math.round(ch * ratio))];
  };
  function resized() {
    if (Module['calledRun'] && Module['_slot_web_fit']) {
      Module['_slot_web_fit']();
    } else {
      Module['slotLayout'](canvas.width || 720, canvas.height || 1280);
    }
  }
  addEventListener('resize', resized);
  addEventListener('orientationchange', resized);
  resized();

  // Sound may start only after a gesture: the first one wakes it.
  function wake() {
    var sdl = Module['SDL2'];
    if (sdl && sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
  }

  function where(e) {
    var r = canvas.getBoundingClientRect();
    return [(e.clientX - r.left) * canvas.width / Math.max(1, r.width),
            (e.clientY - r.top) * canvas.height / Math.max(1, r.height)];
  }
  var down = {};
  function pointer(kind) {
    return function (e) {
      if (!Module['calledRun']) return;
      if (kind === 0) {
        wake();
        down[e.pointerId] = true;
        if (canvas.setPointerCapture) canvas.setPointerCapture(e.pointerId);
      } else if (kind === 2) {
        if (!down[e.pointerId]) return;
        delete down[e.pointerId];
      }
      if (!e.isPrimary) return;
      var p = where(e);
      Module['_slot_web_pointer'](kind, p[0], p[1], e.pointerType === 'touch' ? 1 : 0);
      if (kind !== 1) e.preventDefault();
    };
  }
  canvas.addEventListener('pointerdown', pointer(0));
  canvas.addEventListener('pointermove', pointer(1));
  canvas.addEventListener('pointerup', pointer(2));
  canvas.addEventListener('pointercancel', pointer(2));
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  canvas.addEventListener('wheel', function (e) {
    if (!Module['calledRun']) return;
    var p = where(e);
    var lines = e.deltaMode === 1 ? e.deltaY / 3 : e.deltaMode === 2 ? e.deltaY * 10 : e.deltaY / 100;
    Module['_slot_web_wheel'](p[0], p[1], -lines);
    e.preventDefault();
  }, {passive: false});

  // The browser's key names as SDL's key codes, which the engine names.
  var named = {
    Enter: 13, Escape: 27, Backspace: 8, Tab: 9, ' ': 32, Delete: 127,
    ArrowRight: 0x4000004f, ArrowLeft: 0x40000050, ArrowDown: 0x40000051, ArrowUp: 0x40000052,
    Home: 0x4000004a, PageUp: 0x4000004b, End: 0x4000004d, PageDown: 0x4000004e,
    Insert: 0x40000049, Control: 0x400000e0, Shift: 0x400000e1, Alt: 0x400000e2, Meta: 0x400000e3,
  };
  function code(e) {
    if (named[e.key] !== undefined) return named[e.key];
    var f = /^F([0-9]{1,2})$/.exec(e.key);
    if (f && +f[1] >= 1 && +f[1] <= 12) return 0x4000003a + (+f[1] - 1);
    if (e.key && e.key.length === 1) {
      var c = e.key.toLowerCase().charCodeAt(0);
      if (c < 128) return c;
    }
    // Letters and digits by their place, whatever the layout types.
    var k = /^Key([A-Z])$/.exec(e.code || '');
    if (k) return k[1].toLowerCase().charCodeAt(0);
    var d = /^Digit([0-9])$/.exec(e.code || '');
    if (d) return 48 + +d[1];
    return 0;
  }
  function key(isDown) {
    return function (e) {
      if (!Module['calledRun']) return;
      if (isDown) wake();
      var c = code(e);
      if (!c) return;
      Module['_slot_web_key'](isDown ? 1 : 0, c, e.repeat ? 1 : 0);
      // The page's own keys (scrolling, going back) stay the game's.
      if (!typing || c === 13 || c === 27 || c === 9) e.preventDefault();
    };
  }
  addEventListener('keydown', key(true));
  addEventListener('keyup', key(false));

  // A text field of the page over the focused one: phones show their
  // keyboard for it, and what it takes goes to the game.
  var typing = false;
  var field = document.createElement('input');
  field.type = 'text';
  field.autocomplete = 'off';
  field.setAttribute('autocapitalize', 'off');
  field.setAttribute('aria-hidden', 'true');
  field.style.cssText = 'position:fixed;opacity:0;pointer-events:none;border:0;padding:0;' +
    'font-size:16px;left:0;top:0;width:1px;height:1px;';
  document.body.appendChild(field);
  field.addEventListener('input', function () {
    if (field.value && Module['calledRun']) {
      var s = allocateUTF8(field.value);
      Module['_slot_web_text'](s);
      _free(s);
    }
    field.value = '';
  });
  Module['slotTextEntry'] = function (on, x, y, w, h) {
    typing = on;
    if (on) {
      var r = canvas.getBoundingClientRect();
      var k = r.width / Math.max(1, canvas.width);
      field.style.left = (r.left + x * k) + 'px';
      field.style.top = (r.top + y * k) + 'px';
      field.style.width = Math.max(1, w * k) + 'px';
      field.style.height = Math.max(1, h * k) + 'px';
      field.focus({preventScroll: true});
    } else {
      field.blur();
    }
  };

  addEventListener('online', function () { /* read each frame */ });

  // Tests: the desktop's automation commands, the same JSON; "settle" waits
  // in the page's own turns so that its requests can end meanwhile.
  var queue = Promise.resolve();
  function settle(command) {
    var timeout = command.timeout === undefined ? 5 : command.timeout;
    if (typeof timeout !== 'number' || !isFinite(timeout) || timeout < 0 || timeout > 120) {
      return JSON.stringify(Object.assign({ok: false, error: '"timeout" must be a number from 0 to 120'},
                                          command.id !== undefined ? {id: command.id} : {}));
    }
    var deadline = performance.now() + timeout * 1000;
    var ticks = 0;
    return new Promise(function (resolve) {
      function step() {
        var quiet = Module['_slot_web_settle_step'](ticks === 0 ? 1 : 0);
        ++ticks;
        if (quiet || performance.now() >= deadline) {
          var id = allocateUTF8(command.id === undefined ? '' : JSON.stringify(command.id));
          var reply = UTF8ToString(Module['_slot_web_settle_reply'](ticks, quiet, id));
          _free(id);
          resolve(reply);
          return;
        }
        setTimeout(step, 1);
      }
      step();
    });
  }
  window.slotReady = false;
  window.slotAutomation = function (line) {
    var run = function () {
      if (!window.slotReady) return JSON.stringify({ok: false, error: 'the game has not started'});
      var command = null;
      try { command = JSON.parse(line); } catch (e) { /* the program says so */ }
      if (command && typeof command === 'object' && command.cmd === 'settle') return settle(command);
      var s = allocateUTF8(String(line));
      var reply = UTF8ToString(Module['_slot_web_automation'](s));
      _free(s);
      return reply;
    };
    var result = queue.then(run);
    queue = result.catch(function () {});
    return result;
  };
  // The device's services as the program sees them (see slot_web_services).
  window.slotServices = function (what) {
    if (!window.slotReady) return {ok: false, error: 'the game has not started'};
    var s = allocateUTF8(String(what));
    var reply = UTF8ToString(Module['_slot_web_services'](s));
    _free(s);
    return JSON.parse(reply);
  };
  // One exchange through the program's network client, answered once it ended
  // (see slot_web_http); the program polls it in its own frames.
  window.slotHttp = function (request) {
    function call(what) {
      var s = allocateUTF8(JSON.stringify(what));
      var reply = JSON.parse(UTF8ToString(Module['_slot_web_http'](s)));
      _free(s);
      return reply;
    }
    var started = call(request);
    if (!started.ok) return Promise.resolve(started);
    return new Promise(function (resolve) {
      (function check() {
        var r = call({id: started.id});
        if (!r.ok || r.done) resolve(r); else setTimeout(check, 20);
      })();
    });
  };
  // The current frame as the desktop's screenshot: PNG, base64.
  window.slotScreenshot = function () {
    var size = _malloc(4);
    var p = Module['_slot_web_screenshot'](size);
    var n = HEAP32[size >> 2];
    _free(size);
    var bytes = HEAPU8.subarray(p, p + n);
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  var userStarted = Module['slotStarted'];
  Module['slotStarted'] = function () {
    window.slotReady = true;
    resized();
    if (userStarted) userStarted();
  };
})();
