// Recordings on the page: every game is recorded (in memory), "Save replay"
// downloads it as a .vxr file, and a recording dropped onto the page or named
// by ?replay=URL is played back in the canvas with its sound. Loaded after
// the page's own script (which makes Module) and before index.js.
(function() {
  'use strict';
  var bar = document.getElementById('bar');
  var save = document.createElement('a');
  save.id = 'save-replay';
  save.href = '#';
  save.textContent = 'Save replay';
  save.title = 'Download this game as a recording (.vxr) to watch again or attach to a report';
  // Its room is kept from the start, so that showing it moves nothing.
  save.style.visibility = 'hidden';
  bar.appendChild(save);
  if (Module.vxLayout) Module.vxLayout();

  // The recording so far; complete once the game has ended.
  Module.vxReplayText = '';
  Module.vxRecording = function() {
    if (!Module._vx_replay_text) return '';
    var ptr = Module._vx_replay_text();
    var text = Module.UTF8ToString(ptr);
    Module._free(ptr);
    return text;
  };
  save.addEventListener('click', function(e) {
    e.preventDefault();
    var blob = new Blob([Module.vxRecording()], {type: 'text/plain'});
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'vexaroon-' + new Date().toISOString().replace(/[:.]/g, '-') + '.vxr';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 1000);
  });
  // Shown once a game is on, and after it ends (the end screen keeps it).
  var shown = setInterval(function() {
    if (!Module.vxTest.started) return;
    save.style.visibility = 'visible';
    if (Module.vxTest.ended) {
      document.getElementById('end').appendChild(save);
      clearInterval(shown);
    }
  }, 250);

  // A recording to play instead of a new game: it is kept for the start,
  // and its name is the one its messages give.
  function watch(text, from) {
    Module.vxReplayText = text;
    Module.vxReplayName = from;
    Module.vxOffer(from);
  }
  var pending = sessionStorage.getItem('vexaroon-replay');
  if (pending !== null) {
    var name = sessionStorage.getItem('vexaroon-replay-name') || 'dropped file';
    sessionStorage.removeItem('vexaroon-replay');
    sessionStorage.removeItem('vexaroon-replay-name');
    watch(pending, name);
  }
  var url = new URLSearchParams(window.location.search).get('replay');
  if (url) {
    fetch(url).then(function(r) {
      if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
      return r.text();
    }).then(function(text) { watch(text, url); }, function(err) {
      var line = 'cannot fetch the replay ' + url + ': ' + err.message;
      console.error('vexaroon: ' + line);
      Module.vxNote(line);
    });
  }
  // A recording with an address: the line where the replay stands offers a
  // link to this moment (?replay=URL&t=S, which starts the replay there,
  // paused), copied to the clipboard where the browser allows it.
  if (url) {
    var moment = document.createElement('a');
    moment.id = 'moment-link';
    moment.textContent = 'copy a link to this moment';
    var here = function() {
      var seconds = Module._vx_replay_seconds ? Module._vx_replay_seconds() : -1;
      var params = new URLSearchParams();
      params.set('replay', url);
      // To the microsecond: the clock's sample, read back.
      if (seconds >= 0) params.set('t', String(Number(seconds.toFixed(6))));
      moment.href = window.location.origin + window.location.pathname + '?' + params.toString();
      Module.vxTest.momentLink = moment.href;
    };
    moment.addEventListener('pointerdown', here);
    moment.addEventListener('focus', here);
    moment.addEventListener('click', function(e) {
      e.preventDefault();
      here();
      if (!navigator.clipboard) return;
      navigator.clipboard.writeText(moment.href).then(function() {
        moment.textContent = 'link copied';
        setTimeout(function() { moment.textContent = 'copy a link to this moment'; }, 1500);
      }, function() {});
    });
    document.getElementById('position').appendChild(moment);
  }
  document.addEventListener('dragover', function(e) { e.preventDefault(); });
  document.addEventListener('drop', function(e) {
    e.preventDefault();
    var file = e.dataTransfer && e.dataTransfer.files[0];
    if (!file) return;
    file.text().then(function(text) {
      if (!Module.vxTest.started) {
        watch(text, file.name);
        return;
      }
      // A game is on: the replay starts on a fresh page.
      sessionStorage.setItem('vexaroon-replay', text);
      sessionStorage.setItem('vexaroon-replay-name', file.name);
      window.location.reload();
    });
  });
})();
