// A page's side of a relay's room, over a WebSocket (the `ws` package), for
// tests/scripts/relay_netns.sh: the relay's messages as
// hosts/net/relay_protocol.h has them. Prints one line and ends by itself.
//
//   node relay_peer.mjs host ws://ADDRESS:PORT               open a room, print
//                                                            "code K7QX-2P", echo until the guest leaves
//   node relay_peer.mjs join ws://ADDRESS:PORT CODE COUNT    enter, COUNT messages each after the last's echo
//   node relay_peer.mjs oversize|text|silent ws://ADDRESS:PORT   what the relay says to a bad page
import WebSocket from 'ws';

const [mode, url, code, count] = process.argv.slice(2);
const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const refusals = ['', 'version', 'unknown', 'full', 'busy', 'too many', 'elsewhere', 'late',
  'flood', 'slow', 'bad'];
const kind = { open: 1, enter: 2, data: 3, kick: 4, room: 5, met: 6, gone: 7, refused: 8 };
const version = 1;

function codeText(value) {
  let text = '';
  for (let i = 5; i >= 0; --i) {
    text += alphabet[(value >>> (i * 5)) & 31];
    if (i === 2) text += '-';
  }
  return text;
}
function codeValue(text) {
  let value = 0;
  for (const c of text.replace('-', '').toUpperCase()) value = value * 32 + alphabet.indexOf(c);
  return value;
}
function message(...bytes) { return Buffer.from(bytes.flat()); }
function u16(v) { return [v & 255, v >> 8]; }
function u32(v) { return [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, v >>> 24]; }
function data(slot, payload) { return Buffer.concat([message(kind.data, slot), Buffer.from(payload)]); }

function finish(line, status = 0) {
  console.log(line);
  process.exit(status);
}
// Every wait is bounded, as the native peer's.
setTimeout(() => finish('nothing came', 1), 20000);

const socket = new WebSocket(url);
socket.binaryType = 'nodebuffer';
let sent = 0, expected = '', sentAt = 0;
const trips = [];
function next() {
  if (sent === Number(count)) {
    const mean = trips.reduce((a, b) => a + b, 0) / trips.length;
    socket.close();
    finish(`echoed ${sent}, round trip mean ${mean.toFixed(2)} ms`);
  }
  expected = `page message ${sent}`;
  sentAt = performance.now();
  socket.send(data(0, expected));
  ++sent;
}
let echoed = 0;
socket.on('open', () => {
  if (mode === 'host') socket.send(message(kind.open, u16(version)));
  else if (mode === 'join') socket.send(message(kind.enter, u16(version), u32(codeValue(code))));
  else if (mode === 'oversize') socket.send(Buffer.alloc(4099, 3));
  else if (mode === 'text') socket.send('hello');
  else if (mode !== 'silent') finish(`unknown mode ${mode}`, 2);
});
socket.on('message', (bytes) => {
  const k = bytes[0];
  if (k === kind.refused) finish(`refused: ${refusals[bytes[1]] ?? bytes[1]}`);
  if (mode === 'host' && k === kind.room) {
    console.log(`code ${codeText(bytes.readUInt32LE(1))} at ${[...bytes.subarray(5, 9)].join('.')}:${bytes.readUInt16LE(9)}`);
  } else if (k === kind.met) {
    console.log(`met slot ${bytes[1]} link ${bytes[2]} at ${[...bytes.subarray(3, 7)].join('.')}:${bytes.readUInt16LE(7)}`);
    if (mode === 'join') next();
  } else if (k === kind.data && mode === 'host') {
    socket.send(data(bytes[1], bytes.subarray(2)));
    ++echoed;
  } else if (k === kind.data) {
    if (bytes.subarray(2).toString() !== expected) finish(`message ${sent - 1} did not come back`, 1);
    trips.push(performance.now() - sentAt);
    next();
  } else if (k === kind.gone) {
    finish(`gone after ${echoed} echoes`);
  }
});
socket.on('close', (status) => finish(`closed (${status})`, mode === 'join' || mode === 'host' ? 1 : 0));
socket.on('error', (error) => finish(`error: ${error.message}`, 1));
