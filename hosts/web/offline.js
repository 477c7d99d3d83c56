// Keeps a copy of the page for play without a network (sw.js). The worker is
// registered once the page has loaded, so a new version taking over never
// hands this page a file of another build.
'use strict';
if ('serviceWorker' in navigator) {
  window.addEventListener('load', function() {
    navigator.serviceWorker.register('sw.js').catch(function(e) {
      console.warn('vexaroon: no offline copy of the page: ' + e);
    });
  });
}
