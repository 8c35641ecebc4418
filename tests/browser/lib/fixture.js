'use strict';
// Media files made at test time: tones as WAV, pictures as PNG, short
// clips as WebM and tones in other codecs (when ffmpeg is there), and files
// that cannot be decoded.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

// 16-bit mono PCM at 8 kHz: a tone of `hz` for `seconds`.
function wav(seconds, hz) {
  const rate = 8000;
  const n = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0, 'ascii');
  b.writeUInt32LE(36 + n * 2, 4);
  b.write('WAVEfmt ', 8, 'ascii');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);        // PCM
  b.writeUInt16LE(1, 22);        // mono
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28); // bytes a second
  b.writeUInt16LE(2, 32);        // bytes a frame
  b.writeUInt16LE(16, 34);
  b.write('data', 36, 'ascii');
  b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) {
    b.writeInt16LE(Math.round(6000 * Math.sin(2 * Math.PI * hz * i / rate)), 44 + i * 2);
  }
  return b;
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGB picture of width x height whose pixels come from paint(x, y) ->
// [r, g, b].
function png(width, height, paint) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    raw[row] = 0; // no filter
    for (let x = 0; x < width; x++) {
      const [r, g, b] = paint(x, y);
      raw[row + 1 + x * 3] = r;
      raw[row + 2 + x * 3] = g;
      raw[row + 3 + x * 3] = b;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A picture with a gradient and a disc, tinted by `hue` (0..2).
function picture(width, height, hue) {
  return png(width, height, (x, y) => {
    const dx = x - width / 2, dy = y - height / 2;
    const inside = dx * dx + dy * dy < (Math.min(width, height) / 3) ** 2;
    const a = Math.round(255 * x / width), b = Math.round(255 * y / height);
    const base = [[a, b, 160], [160, a, b], [b, 160, a]][hue % 3];
    return inside ? [255 - base[0], 255 - base[1], 255 - base[2]] : base;
  });
}

function has_ffmpeg() {
  const r = spawnSync('ffmpeg', ['-version'], { stdio: 'ignore' });
  return r.status === 0;
}

function run_ffmpeg(file, args) {
  if (!has_ffmpeg()) return false;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const r = spawnSync('ffmpeg', ['-v', 'error', '-y', ...args, file], { stdio: 'ignore', timeout: 60000 });
  return r.status === 0 && fs.existsSync(file) && fs.statSync(file).size > 0;
}

// A 160x120 VP8 clip of `seconds` (two by default); false when ffmpeg
// cannot make one.
function webm(file, seconds = 2) {
  return run_ffmpeg(file, ['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10',
    '-t', String(seconds), '-c:v', 'libvpx', '-b:v', '100k', '-an']);
}

// A tone of `hz` for `seconds` through ffmpeg's encoder `codec` (libopus,
// flac, ...), in the container `format` names, else the one the file's
// extension names; false when ffmpeg cannot make it.
function encoded_tone(file, seconds, hz, codec, format) {
  return run_ffmpeg(file, ['-f', 'lavfi', '-i', `sine=frequency=${hz}:sample_rate=48000:duration=${seconds}`,
    '-c:a', codec, ...(format ? ['-f', format] : [])]);
}

// Bytes that no decoder takes for audio.
function noise(size) {
  const b = Buffer.alloc(size);
  let s = 12345;
  for (let i = 0; i < size; i++) {
    s = (s * 1103515245 + 12345) >>> 0;
    b[i] = s >>> 24;
  }
  return b;
}

function write(root, name, data) {
  const file = path.join(root, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
  return file;
}

module.exports = { wav, png, picture, webm, encoded_tone, noise, write, has_ffmpeg };
