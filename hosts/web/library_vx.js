// The browser side of the web host: the canvas, the audio clock and the
// page's end screen. The C++ host (web_host.cpp) calls these; the page
// (index.html) owns the layout and the start overlay.
mergeInto(LibraryManager.library, {
  $VX: {
    ctx2d: null,
    height: 0,
    factor: 1,           // device pixels a game pixel covers (the page's layout)
    source: null,        // the 640x400 text screen as the game drew it
    wholeText: null,     // ... drawn k by k
    wake: null,          // ends a pending vx_idle early
    audioWake: false,    // ... and so does the audio device's next block
    frameMs: 1000 / 60,  // the display's refresh period, as the frames come
    lastFrame: 0,
    audioNode: null,
    audioRate: 48000,
    ended: false,
    lastAudioMs: -1e9,   // when the audio clock last consumed the queue
    quietSinceMs: 0,     // when the audio clock last found the queue empty (0: not empty)
    resumingSinceMs: 0,  // when the page asked the sleeping audio device to resume
    silentMarkMs: 0,
    silentFraction: 0,
    padsSeen: false,     // a controller has connected: poll them
    // Ends a pending idle once the running script has returned (see vx_wake).
    wakeSoon: function() {
      queueMicrotask(function() { if (VX.wake) VX.wake(); });
    },
    canvas: function() { return Module['canvas'] || document.getElementById('screen'); },
    // The audio device is consuming the queue (unlocked and being pulled).
    audioLive: function(now) {
      var ac = Module['vxAudio'];
      return !!ac && ac.state === 'running' && VX.audioNode !== null && now - VX.lastAudioMs < 200;
    },
    // Without the audio device the same time passes in silence, counted when
    // the game wakes: only the game looks at the queue's clock.
    silentTick: function(now) {
      if (VX.ended) return;
      if (VX.audioLive(now) || (VX.resumingSinceMs && now - VX.resumingSinceMs < 300)) {
        // A sound waiting for the device to resume waits with the clock.
        VX.silentMarkMs = now;
        return;
      }
      // At most a second at once: a throttled background tab slows the game
      // down rather than letting it jump ahead.
      var elapsed = Math.min(1000, now - Math.max(VX.silentMarkMs, VX.lastAudioMs));
      VX.silentMarkMs = now;
      if (!(elapsed > 0)) return;
      var frames = elapsed * VX.audioRate / 1000 + VX.silentFraction;
      var whole = Math.floor(frames);
      VX.silentFraction = frames - whole;
      if (whole > 0) Module['_vx_audio_silent'](whole);
    },
    // The context for the picture as the game drew it (640 by the height).
    pictureContext: function() {
      return VX.height === 400 ? VX.source.getContext('2d') : VX.ctx2d;
    },
    // The 640x400 text screen fills the 4:3 shape of the 640x480 one: drawn
    // at the whole factor of the layout (sharp k-by-k pixels), then fitted
    // to the 480k rows of the canvas smoothly, so every row looks the same
    // height (2.4 device pixels at k = 2); the columns stay k wide, as the
    // canvas is shown at its own size. At k = 1 a row is 1.2 pixels, too few
    // to smooth: the rows are then 1, 1, 1, 1 and 2 pixels tall, each fifth
    // one doubled.
    drawText: function() {
      var k = VX.factor;
      var whole = VX.wholeText;
      if (whole.width !== 640 * k) {
        whole.width = 640 * k;
        whole.height = 400 * k;
      }
      var w = whole.getContext('2d');
      w.imageSmoothingEnabled = false;
      w.drawImage(VX.source, 0, 0, 640, 400, 0, 0, 640 * k, 400 * k);
      VX.ctx2d.imageSmoothingEnabled = k >= 2;
      VX.ctx2d.imageSmoothingQuality = 'high';
      VX.ctx2d.drawImage(whole, 0, 0, 640 * k, 400 * k, 0, 0, 640 * k, 480 * k);
    },
    // The page's layout chose `k` device pixels a game pixel: the canvas's
    // own pixels follow (the graphics screen's 640x480 are scaled by the
    // page, sharp; the text screen is drawn at its full size here).
    repaint: function(k) {
      var canvas = VX.canvas();
      if (!VX.height || !VX.ctx2d) return;  // nothing shown yet
      if (VX.height === 400) {
        if (VX.factor === k && canvas.width === 640 * k) return;
        VX.factor = k;
        canvas.width = 640 * k;
        canvas.height = 480 * k;
        VX.drawText();
      } else {
        VX.factor = k;
        if (canvas.width !== 640 || canvas.height !== VX.height) {
          canvas.width = 640;
          canvas.height = VX.height;
        }
      }
    },
  },
  // A controller's first press tells the page it is there: only from then
  // on are the controllers polled (the buttons have no events).
  // For the page's tests: the clock as it stands now, the silent one counted
  // up to this moment (as a wake of the game would).
  $VX__postset: 'Module["vxRepaint"] = VX.repaint;' +
      'Module["vxTest"].clockNow = function() {' +
      '  VX.silentTick(performance.now()); return Module["_vx_clock"](); };' +
      'window.addEventListener("gamepadconnected", function() {' +
      '  VX.padsSeen = true; VX.wakeSoon(); });',

  // Text of the address: 0 the command tail ("/skip" for ?skip), 1 the key
  // script of ?keys=; 2 a recording to replay (replays.js) and 6 its name;
  // 3-5 the computer's ?cpu=, ?level= and ?seed=. Returned in memory from malloc;
  // the caller frees it.
  vx_query__deps: ['$VX', 'malloc'],
  vx_query: function(which) {
    var params = new URLSearchParams(window.location.search);
    var text = '';
    if (which === 0) text = params.has('skip') ? '/skip' : '';
    else if (which === 1) text = params.get('keys') || '';
    else if (which === 2) text = Module['vxReplayText'] || '';
    else if (which >= 3 && which <= 5) text = params.get(['cpu', 'level', 'seed'][which - 3]) || '';
    else if (which === 6) text = Module['vxReplayName'] || '';
    else if (which === 7) text = params.get('t') || '';
    else if (which === 8) text = document.getElementById('keys-box').checked ? 'on' : '';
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

  // Shows `count` rows of 640 RGBA pixels at `ptr` as rows `first` on of a
  // picture `height` rows tall. With `keep`, the picture as the canvas holds
  // it is kept for the page's tests.
  vx_present__deps: ['$VX'],
  vx_present: function(ptr, first, count, height, keep) {
    var canvas = VX.canvas();
    if (!VX.ctx2d) VX.ctx2d = canvas.getContext('2d', {alpha: false});
    if (VX.height !== height) {
      VX.height = height;
      if (height === 400 && !VX.source) {
        VX.source = document.createElement('canvas');
        VX.source.width = 640;
        VX.source.height = 400;
        VX.wholeText = document.createElement('canvas');
      }
      VX.factor = 0;  // sized again below
      Module['vxTest'].rows = height;
      if (Module['vxLayout']) Module['vxLayout']();
      else VX.repaint(1);
    }
    if (count > 0) {
      var bytes = new Uint8ClampedArray(HEAPU8.buffer, ptr, 640 * count * 4);
      var band = new ImageData(bytes, 640, count);
      if (height === 400) {
        VX.source.getContext('2d').putImageData(band, 0, first);
        VX.drawText();
      } else {
        VX.ctx2d.putImageData(band, 0, first);
      }
      Module['vxTest'].bandsDrawn++;
      Module['vxTest'].rowsDrawn += count;
    }
    if (keep) {
      var shot = VX.pictureContext().getImageData(0, 0, 640, height);
      Module['vxTest'].shot = {width: 640, height: height, data: Array.from(shot.data)};
    }
  },

  // Lets time pass for `ms`, or less (a negative `ms`: no timer at all, a
  // still page asks the browser for nothing): flags 1, until the next
  // animation frame; 2, until the audio device has consumed the next block
  // of the queue; and until a key or a controller arrives (vx_wake). Flag 4
  // alone: until the next animation frame has been rendered, keys or not (a
  // blow's picture is held so): a frame is rendered after all of its
  // callbacks, in which the game would otherwise resume and paint over it
  // first, so the game resumes in a task queued from the callback, which
  // runs after it.
  vx_idle__deps: ['$VX'],
  vx_idle: function(ms, flags) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false, frame = 0, timer = 0;
      var finish = function() {
        if (done) return;
        done = true;
        VX.wake = null;
        VX.audioWake = false;
        if (timer) clearTimeout(timer);
        if (frame) cancelAnimationFrame(frame);
        VX.silentTick(performance.now());
        wakeUp();
      };
      if (ms >= 0) timer = setTimeout(finish, ms);
      if (!(flags & 4)) VX.wake = finish;
      if (flags & 5) {
        frame = requestAnimationFrame(function(stamp) {
          // Consecutive frames tell the display's period; a pass that
          // missed a frame does not.
          var period = stamp - VX.lastFrame;
          if (period > 3 && period < 1.5 * VX.frameMs) VX.frameMs += (period - VX.frameMs) / 8;
          VX.lastFrame = stamp;
          frame = 0;
          if (flags & 4) setTimeout(finish, 0);
          else finish();
        });
      }
      if (flags & 2) VX.audioWake = true;
    });
  },

  // A key event arrived: a pending idle ends as soon as the event's handler
  // has returned (resuming the game inside the handler would nest it in the
  // handler's own call into the module). A microtask runs then, before the
  // browser renders or runs any other task: a task (setTimeout) could come
  // after the next frame on a busy machine, and the key's picture a frame late.
  vx_wake__deps: ['$VX'],
  vx_wake: function() {
    VX.wakeSoon();
  },

  // The display's refresh period in milliseconds.
  vx_frame_ms__deps: ['$VX'],
  vx_frame_ms: function() {
    return VX.frameMs;
  },

  // Starts the clock that consumes the sound queue: the audio device once the
  // page has unlocked it, and meanwhile (or whenever the device sleeps or
  // stalls) the silent clock of VX.silentTick. After two seconds of an empty
  // queue the device is suspended: a running AudioContext keeps the browser
  // busy even when it plays nothing. The next sound resumes it.
  vx_audio_begin__deps: ['$VX'],
  vx_audio_begin: function() {
    var ac = Module['vxAudio'];
    VX.audioRate = ac ? ac.sampleRate : 48000;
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
        var now = performance.now();
        VX.lastAudioMs = now;
        VX.resumingSinceMs = 0;
        Module['vxTest'].audioBlocks++;
        if (Module['_vx_sound_pending']() > 0) {
          VX.quietSinceMs = 0;
        } else if (!VX.quietSinceMs) {
          VX.quietSinceMs = now;
        } else if (now - VX.quietSinceMs > 2000 && ac.state === 'running') {
          VX.quietSinceMs = 0;
          ac.suspend().catch(function() {});
          Module['_vx_audio_asleep']();
          Module['vxTest'].audioSleeps++;
        }
        if (VX.audioWake && VX.wake) VX.wake();
      };
      node.connect(ac.destination);
      VX.audioNode = node;
    }
    VX.silentMarkMs = performance.now();
  },

  // A sound is queued while the audio device sleeps.
  vx_audio_resume__deps: ['$VX'],
  vx_audio_resume: function() {
    var ac = Module['vxAudio'];
    if (!ac || VX.ended) return;
    VX.resumingSinceMs = performance.now();
    ac.resume().catch(function() {});
  },

  // The connected game controllers, polled: for each, four numbers at `out`
  // (its index, the mask of its pressed buttons in the standard layout, the
  // left stick's x and y). Returns how many, at most `max`.
  vx_gamepads__deps: ['$VX'],
  vx_gamepads: function(out, max) {
    if (!VX.padsSeen) return 0;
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

  // A note on the run for the player, on the line below the canvas: where a
  // replay stands ("Replay 0:42 / 1:30, \u00d72, paused"); empty, the line
  // goes (and the page's layout gives the canvas its room again).
  vx_note: function(text) {
    if (Module['vxNoteLine']) Module['vxNoteLine'](UTF8ToString(text));
  },

  // The fighters' keys as the display shows them ("" while it is off).
  vx_keys_shown: function(text) {
    if (Module['vxKeysLine']) Module['vxKeysLine'](UTF8ToString(text));
  },

  // For the page's tests: the clock (samples) where a paused replay stands,
  // -1 when it does not, and how many of the replay's keys it has taken.
  vx_replay_stands: function(clock, presses) {
    Module['vxTest'].replayStandsAt = clock;
    Module['vxTest'].replayPresses = presses;
  },

  // The program has ended: stop the sound and let the page show the end.
  // `kind` 0 is a normal end with `text` the goodbye line, 1 an error message.
  vx_end__deps: ['$VX'],
  vx_end: function(kind, text) {
    VX.ended = true;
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
