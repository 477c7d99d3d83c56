// The browser side of the web host: the canvas, the audio clock and the
// page's end screen. The C++ host (web_host.cpp) calls these; the page
// (index.html) owns the layout and the start overlay.
mergeInto(LibraryManager.library, {
  $VX: {
    ctx2d: null,
    height: 0,
    wake: null,          // resolves a pending vx_idle early (a key arrived)
    audioNode: null,
    timer: 0,
    lastAudioMs: -1e9,   // when the audio clock last consumed the queue
    silentMarkMs: 0,
    silentFraction: 0,
    canvas: function() { return Module['canvas'] || document.getElementById('screen'); },
    // The audio device is consuming the queue (unlocked and being pulled).
    audioLive: function(now) {
      var ac = Module['vxAudio'];
      return !!ac && ac.state === 'running' && VX.audioNode !== null && now - VX.lastAudioMs < 200;
    },
  },

  // Text of the address: 0 the command tail ("/skip" for ?skip), 1 the key
  // script of ?keys=; 2 a recording to replay (replays.js); 3-5 the
  // computer's ?cpu=, ?level= and ?seed=. Returned in memory from malloc;
  // the caller frees it.
  vx_query__deps: ['$VX', 'malloc'],
  vx_query: function(which) {
    var params = new URLSearchParams(window.location.search);
    var text = '';
    if (which === 0) text = params.has('skip') ? '/skip' : '';
    else if (which === 1) text = params.get('keys') || '';
    else if (which === 2) text = Module['vxReplayText'] || '';
    else if (which >= 3 && which <= 5) text = params.get(['cpu', 'level', 'seed'][which - 3]) || '';
    var size = lengthBytesUTF8(text) + 1;
    var ptr = _malloc(size);
    stringToUTF8(text, ptr, size);
    return ptr;
  },

  vx_sample_rate__deps: ['$VX'],
  vx_sample_rate: function() {
    var ac = Module['vxAudio'];
    return ac ? ac.sampleRate : 48000;
  },

  // Shows `height` rows of 640 RGBA pixels at `ptr`. With `keep`, the picture
  // as the canvas holds it is kept for the page's tests.
  vx_present__deps: ['$VX'],
  vx_present: function(ptr, height, keep) {
    var canvas = VX.canvas();
    if (!VX.ctx2d) VX.ctx2d = canvas.getContext('2d', {alpha: false});
    if (VX.height !== height) {
      VX.height = height;
      canvas.width = 640;
      canvas.height = height;
      if (Module['vxLayout']) Module['vxLayout']();
    }
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, ptr, 640 * height * 4);
    VX.ctx2d.putImageData(new ImageData(bytes, 640, height), 0, 0);
    if (keep) {
      var shot = VX.ctx2d.getImageData(0, 0, 640, height);
      Module['vxTest'].shot = {width: 640, height: height, data: Array.from(shot.data)};
    }
  },

  // Lets time pass until the next animation frame, a key, or `ms`.
  vx_idle__deps: ['$VX'],
  vx_idle: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false;
      var finish = function() {
        if (done) return;
        done = true;
        VX.wake = null;
        clearTimeout(timer);
        wakeUp();
      };
      var timer = setTimeout(finish, Math.max(0, ms));
      VX.wake = finish;
      requestAnimationFrame(finish);
    });
  },

  // A key event arrived: a pending idle ends as soon as the event's handler
  // has returned (resuming the game inside the handler would nest it in the
  // handler's own call into the module).
  vx_wake__deps: ['$VX'],
  vx_wake: function() {
    if (VX.wake) setTimeout(VX.wake, 0);
  },

  // Starts the clock that consumes the sound queue: the audio device once the
  // page has unlocked it, and meanwhile (or whenever the device stalls) a
  // timer that lets the same time pass silently.
  vx_audio_begin__deps: ['$VX'],
  vx_audio_begin: function() {
    var ac = Module['vxAudio'];
    var rate = ac ? ac.sampleRate : 48000;
    if (ac) {
      var node = ac.createScriptProcessor(1024, 0, 1);
      node.onaudioprocess = function(e) {
        var out = e.outputBuffer.getChannelData(0);
        var ptr = Module['_vx_audio_render'](out.length);
        if (!ptr) {
          out.fill(0);
          return;
        }
        var samples = new Int16Array(HEAPU8.buffer, ptr, out.length);
        for (var i = 0; i < out.length; i++) out[i] = samples[i] / 32768;
        VX.lastAudioMs = performance.now();
        Module['vxTest'].audioBlocks++;
      };
      node.connect(ac.destination);
      VX.audioNode = node;
    }
    VX.silentMarkMs = performance.now();
    VX.timer = setInterval(function() {
      var now = performance.now();
      if (VX.audioLive(now)) {
        VX.silentMarkMs = now;
        return;
      }
      // At most a second at once: a throttled background tab slows the game
      // down rather than letting it jump ahead.
      var elapsed = Math.min(1000, now - Math.max(VX.silentMarkMs, VX.lastAudioMs));
      VX.silentMarkMs = now;
      var frames = elapsed * rate / 1000 + VX.silentFraction;
      var whole = Math.floor(frames);
      VX.silentFraction = frames - whole;
      if (whole > 0) Module['_vx_audio_silent'](whole);
    }, 8);
  },

  // The connected game controllers, polled: for each, four numbers at `out`
  // (its index, the mask of its pressed buttons in the standard layout, the
  // left stick's x and y). Returns how many, at most `max`.
  vx_gamepads: function(out, max) {
    var pads = [];
    try {
      // Absent outside secure pages; a frame's permissions policy may refuse it.
      if (navigator.getGamepads) pads = navigator.getGamepads() || [];
    } catch (e) {
      pads = [];
    }
    var n = 0;
    for (var i = 0; i < pads.length && n < max; i++) {
      var p = pads[i];
      if (!p || p.connected === false) continue;
      var mask = 0;
      for (var b = 0; b < p.buttons.length && b < 31; b++) {
        var button = p.buttons[b];
        if (typeof button === 'number' ? button > 0.5 : button && button.pressed) mask |= 1 << b;
      }
      var at = (out >> 3) + n * 4;
      HEAPF64[at] = p.index;
      HEAPF64[at + 1] = mask;
      HEAPF64[at + 2] = (p.axes && p.axes[0]) || 0;
      HEAPF64[at + 3] = (p.axes && p.axes[1]) || 0;
      n++;
    }
    return n;
  },

  // The name of the controller at `index`, in memory from malloc (the caller
  // frees it).
  vx_gamepad_name__deps: ['malloc'],
  vx_gamepad_name: function(index) {
    var text = '';
    try {
      var pads = navigator.getGamepads();
      text = (pads[index] && pads[index].id) || '';
    } catch (e) {
      text = '';
    }
    var size = lengthBytesUTF8(text) + 1;
    var ptr = _malloc(size);
    stringToUTF8(text, ptr, size);
    return ptr;
  },

  // A line for the console (the page's stderr): controllers coming and going.
  vx_log: function(text) {
    UTF8ToString(text).split('\n').forEach(function(line) {
      if (line) console.info(line);
    });
  },

  // The program has ended: stop the sound and let the page show the end.
  // `kind` 0 is a normal end with `text` the goodbye line, 1 an error message.
  vx_end__deps: ['$VX'],
  vx_end: function(kind, text) {
    clearInterval(VX.timer);
    if (VX.audioNode) {
      VX.audioNode.disconnect();
      VX.audioNode.onaudioprocess = null;
      VX.audioNode = null;
    }
    var message = UTF8ToString(text);
    if (kind !== 0) console.error('vexaroon: ' + message);
    if (Module['vxEnd']) Module['vxEnd'](kind, message);
  },
});
