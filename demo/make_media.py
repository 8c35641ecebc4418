#!/usr/bin/env python3
"""Makes the demo's media files: melodies, video clips and pictures, all
composed or drawn right here, so that every file below demo/media/ comes
from this script and nowhere else.

usage: demo/make_media.py [OUT_DIR]      (default: demo/media beside it)

Needs python3 and ffmpeg (Debian's, with libvorbis, libmp3lame, libvpx,
libx264 and, for the labels on the pictures, drawtext with the DejaVu
fonts). The results are committed; run this again only to change them.
"""

import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

RATE = 22050          # audio sample rate of the melodies
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# ffmpeg arguments that keep encoder names and dates out of the files.
QUIET = ["-hide_banner", "-loglevel", "error", "-y"]
BITEXACT = ["-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", *QUIET, *args], check=True)


# ---------- sound ----------

def note_hz(name):
    """'A4' -> 440.0; sharps as 'C#5'."""
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semitone = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semitone += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        semitone -= 1
        rest = rest[1:]
    return 440.0 * 2 ** ((semitone + 12 * (int(rest) - 4)) / 12)


def render(voices, seconds, rate=RATE):
    """Mixes voices, each a (tune, beat_seconds, timbre, gain) with tune a
    list of (note or None, beats), into samples in -1..1."""
    n = int(seconds * rate)
    mix = [0.0] * n
    for tune, beat, timbre, gain in voices:
        t0 = 0.0
        for note, beats in tune:
            length = beats * beat
            if note:
                hz = note_hz(note)
                start = int(t0 * rate)
                ring = min(length * 1.6, seconds - t0)  # the note rings on a little
                for i in range(int(ring * rate)):
                    k = start + i
                    if k >= n:
                        break
                    t = i / rate
                    attack = min(1.0, t / 0.012)
                    decay = math.exp(-t * timbre["decay"])
                    release = 1.0 if t < length else max(0.0, 1 - (t - length) / (ring - length + 1e-9))
                    wave = 0.0
                    for h, a in timbre["harmonics"]:
                        wave += a * math.sin(2 * math.pi * hz * h * t)
                    mix[k] += gain * attack * decay * release * wave
            t0 += length
    peak = max(1e-9, max(abs(s) for s in mix))
    fade = int(0.25 * rate)
    out = []
    for i, s in enumerate(mix):
        edge = min(1.0, (n - 1 - i) / fade)
        out.append(0.85 * s / peak * edge)
    return out


def write_wav(path, samples, rate=RATE):
    data = b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt ")
        f.write(struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


PIANO = {"decay": 2.2, "harmonics": [(1, 1.0), (2, 0.35), (3, 0.12), (4, 0.05)]}
BELL = {"decay": 1.1, "harmonics": [(1, 1.0), (2.76, 0.4), (5.4, 0.18), (8.9, 0.06)]}
PAD = {"decay": 0.35, "harmonics": [(1, 1.0), (2, 0.2), (3, 0.1)]}


def melody_morning():
    tune = [("C5", 1), ("E5", 1), ("G5", 1), ("E5", 1), ("F5", 1), ("A5", 1), ("G5", 2),
            ("E5", 1), ("G5", 1), ("C6", 1), ("B5", 1), ("A5", 1), ("F5", 1), ("G5", 2),
            ("A5", 1), ("G5", 1), ("F5", 1), ("E5", 1), ("D5", 1), ("F5", 1), ("E5", 2),
            ("D5", 1), ("E5", 1), ("F5", 1), ("D5", 1), ("C5", 4)]
    bass = [("C3", 4), ("F3", 4), ("C3", 4), ("G3", 4), ("F3", 4), ("C3", 4), ("G3", 4), ("C3", 4)]
    return render([(tune, 0.3, PIANO, 1.0), (bass, 0.3, PAD, 0.5)], 32 * 0.3 + 1.2)


def melody_evening():
    tune = [("A4", 2), ("C5", 1), ("E5", 1), ("D5", 2), ("C5", 1), ("B4", 1),
            ("A4", 2), ("E4", 1), ("G#4", 1), ("A4", 4),
            ("E5", 2), ("F5", 1), ("E5", 1), ("D5", 2), ("C5", 1), ("B4", 1),
            ("C5", 1), ("B4", 1), ("A4", 1), ("G#4", 1), ("A4", 4)]
    bass = [("A2", 4), ("F2", 4), ("E2", 4), ("A2", 4), ("C3", 4), ("D3", 4), ("E2", 4), ("A2", 4)]
    return render([(tune, 0.33, PIANO, 1.0), (bass, 0.33, PAD, 0.6)], 32 * 0.33 + 1.2)


def chime():
    tune = [("E6", 1), ("C6", 1), ("D6", 1), ("G5", 3), ("G5", 1), ("D6", 1), ("E6", 1), ("C6", 3)]
    return render([(tune, 0.22, BELL, 1.0)], 12 * 0.22 + 0.8, rate=11025)


def music_box():
    tune = []
    for chord in (["C5", "E5", "G5", "C6"], ["A4", "C5", "E5", "A5"], ["F4", "A4", "C5", "F5"], ["G4", "B4", "D5", "G5"]):
        tune += [(n, 1) for n in chord + chord[::-1]]
    tune = tune * 2
    return render([(tune, 0.24, BELL, 1.0)], len(tune) * 0.24 + 1.5)


# ---------- pictures ----------

def png_bytes(width, height, rows):
    """rows: width*3 bytes of RGB per row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(width, height, paint):
    rows = []
    for y in range(height):
        row = bytearray(width * 3)
        for x in range(width):
            r, g, b = paint(x, y)
            row[3 * x] = max(0, min(255, int(r)))
            row[3 * x + 1] = max(0, min(255, int(g)))
            row[3 * x + 2] = max(0, min(255, int(b)))
        rows.append(row)
    return png_bytes(width, height, rows)


def mix(a, b, t):
    return [a[i] + (b[i] - a[i]) * t for i in range(3)]


def hills(width, height):
    """Sky, sun and three rows of hills."""
    sun_x, sun_y, sun_r = width * 0.72, height * 0.3, height * 0.09
    layers = [(0.58, 0.05, 2.1, 0.4, (96, 140, 110)), (0.68, 0.06, 3.3, 1.7, (60, 112, 72)),
              (0.8, 0.05, 5.2, 2.9, (34, 80, 46))]

    def paint(x, y):
        u, v = x / width, y / height
        for base, amp, freq, phase, colour in reversed(layers):
            ridge = base + amp * math.sin(freq * math.pi * u + phase) + amp * 0.4 * math.sin(freq * 2.7 * u + phase)
            if v > ridge:
                shade = 1 - 0.35 * (v - ridge) / (1 - ridge + 1e-9)
                return [c * shade for c in colour]
        d = math.hypot(x - sun_x, y - sun_y)
        sky = mix((255, 186, 120), (70, 120, 200), min(1, (1 - v) * 1.4))
        if d < sun_r:
            return (255, 236, 170)
        glow = max(0, 1 - (d - sun_r) / (sun_r * 3))
        return mix(sky, (255, 220, 160), glow * 0.6)
    return draw(width, height, paint)


def rings(width, height):
    cx, cy = width / 2, height / 2

    def paint(x, y):
        d = math.hypot(x - cx, y - cy)
        d2 = math.hypot(x - cx * 0.6, y - cy * 1.3)
        a = 0.5 + 0.5 * math.sin(d / 9)
        b = 0.5 + 0.5 * math.sin(d2 / 11)
        return (40 + 200 * a * b, 60 + 120 * a, 120 + 130 * b)
    return draw(width, height, paint)


def colour_wheel(size):
    c = size / 2

    def paint(x, y):
        dx, dy = x - c, y - c
        d = math.hypot(dx, dy)
        if d > c - 4:
            return (255, 255, 255)
        hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1
        hue = math.floor(hue * 24) / 24           # bands compress well
        sat = math.floor(d / (c - 4) * 6 + 1) / 6
        i = int(hue * 6)
        f = hue * 6 - i
        p, q, t = 1 - sat, 1 - sat * f, 1 - sat * (1 - f)
        r, g, b = [(1, t, p), (q, 1, p), (p, 1, t), (p, q, 1), (t, p, 1), (1, p, q)][i % 6]
        return (255 * r, 255 * g, 255 * b)
    return draw(size, size, paint)


def tower(width, height):
    """A tall picture: a lighthouse against a night sky."""
    rnd = random.Random(7)
    stars = {(rnd.randrange(width), rnd.randrange(int(height * 0.6))) for _ in range(160)}

    def paint(x, y):
        u, v = x / width, y / height
        if v > 0.86:
            return mix((20, 40, 80), (10, 20, 40), (v - 0.86) / 0.14)
        half = 0.06 + 0.1 * max(0, (v - 0.3)) / 0.56
        if 0.3 < v <= 0.86 and abs(u - 0.5) < half:
            stripe = int((v - 0.3) / 0.08) % 2
            return (230, 230, 230) if stripe else (200, 40, 40)
        if 0.22 < v <= 0.3 and abs(u - 0.5) < 0.08:
            return (255, 230, 120)
        if 0.18 < v <= 0.22 and abs(u - 0.5) < 0.1:
            return (60, 60, 60)
        beam = abs((y - height * 0.26) - (x - width * 0.5) * 0.25)
        if x > width * 0.5 and beam < (x - width * 0.5) * 0.12:
            return mix((20, 30, 70), (255, 236, 150), 0.7)
        if (x, y) in stars:
            return (255, 255, 255)
        return mix((8, 12, 40), (30, 50, 110), v)
    return draw(width, height, paint)


def tiles(width, height):
    def paint(x, y):
        k = (x // 20 + y // 20) % 2
        return (250, 200, 80) if k else (70, 90, 160)
    return draw(width, height, paint)


def label(src, dst, text, quality=None):
    """Writes src to dst (PNG or JPEG by its extension) with a caption in
    the bottom left corner, or without one where ffmpeg has no drawtext."""
    out = ["-q:v", str(quality)] if quality else []
    text = text.replace(":", "\\:")
    caption = (f"drawtext=fontfile={FONT}:text='{text}':x=h/40:y=h-th-h/40:fontsize=h/30:"
               "fontcolor=white:box=1:boxcolor=black@0.45:boxborderw=8")
    try:
        if not os.path.exists(FONT):
            raise subprocess.CalledProcessError(1, "drawtext")
        ffmpeg("-i", src, "-vf", caption, *out, *BITEXACT, "-frames:v", "1", dst)
    except subprocess.CalledProcessError:
        ffmpeg("-i", src, *out, *BITEXACT, "-frames:v", "1", dst)


# ---------- the folder ----------

def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.join(here, "media")
    if shutil.which("ffmpeg") is None:
        sys.stderr.write("make_media.py: needs ffmpeg (apt-get install ffmpeg)\n")
        return 1
    for sub in ("music", "video", "pictures"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="g_quorvalen_demo_")
    try:
        def path(*parts):
            return os.path.join(out, *parts)

        def scratch(name):
            return os.path.join(tmp, name)

        # Music: one of each common format, and one file no player takes.
        write_wav(scratch("morning.wav"), melody_morning())
        ffmpeg("-i", scratch("morning.wav"), "-c:a", "libvorbis", "-q:a", "1", *BITEXACT,
               path("music", "01 morning walk.ogg"))
        write_wav(scratch("evening.wav"), melody_evening())
        ffmpeg("-i", scratch("evening.wav"), "-c:a", "libmp3lame", "-b:a", "48k", "-write_xing", "0",
               "-id3v2_version", "0", *BITEXACT, path("music", "02 evening song.mp3"))
        write_wav(path("music", "03 chime.wav"), chime(), rate=11025)
        with open(path("music", "04 not really audio.mp3"), "wb") as f:
            rnd = random.Random(4)
            f.write(bytes(rnd.randrange(256) for _ in range(3000)))

        # Video: a test pattern with beeps, and flowing colours with a hum.
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=20:duration=6",
               "-f", "lavfi", "-i", "sine=frequency=660:beep_factor=2:duration=6",
               "-c:v", "libvpx", "-b:v", "160k", "-c:a", "libvorbis", "-q:a", "0", "-shortest",
               *BITEXACT, path("video", "01 test pattern.webm"))
        plasma = ("nullsrc=size=320x240:rate=20:duration=6,format=gbrp,"
                  "geq=r='128+100*sin(X/23+T*1.3)+27*sin(Y/17-T)'"
                  ":g='128+100*sin(Y/19+T*0.9)+27*sin((X+Y)/31)'"
                  ":b='128+100*sin((X-Y)/29-T*1.1)+27*sin(X/13+T)'")
        ffmpeg("-f", "lavfi", "-i", plasma,
               "-f", "lavfi", "-i", "sine=frequency=110:duration=6",
               "-t", "6", "-c:v", "libx264", "-preset", "slow", "-crf", "30", "-pix_fmt", "yuv420p",
               "-profile:v", "baseline", "-c:a", "aac", "-b:a", "32k", "-movflags", "+faststart",
               *BITEXACT, path("video", "02 colour flow.mp4"))

        # Pictures: larger and smaller than a window, wide and tall, one
        # that is not a picture at all, and a tune to play beside them.
        pictures = [
            ("01 hills.jpg", hills(1600, 1000), "1600 x 1000", 4),
            ("02 rings.jpg", rings(1200, 900), "1200 x 900", 5),
            ("03 colour wheel.png", colour_wheel(400), "400 x 400", None),
            ("04 lighthouse.jpg", tower(600, 1100), "600 x 1100", 4),
            ("06 small tiles.png", tiles(160, 100), "", None),
        ]
        for name, data, caption, quality in pictures:
            src = scratch(name + ".png")
            with open(src, "wb") as f:
                f.write(data)
            if caption:
                label(src, path("pictures", name), name.split(" ", 1)[1].rsplit(".", 1)[0] + "  " + caption, quality)
            else:
                shutil.copyfile(src, path("pictures", name))
        ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=1280x800:start_scale=2.5", "-frames:v", "1",
               scratch("mandelbrot.png"))
        label(scratch("mandelbrot.png"), path("pictures", "05 mandelbrot.jpg"), "mandelbrot  1280 x 800", 5)
        with open(path("pictures", "07 not really a picture.png"), "wb") as f:
            f.write(b"This file is named .png but holds text: the viewer says it cannot open it\n" * 8)
        write_wav(scratch("box.wav"), music_box())
        ffmpeg("-i", scratch("box.wav"), "-c:a", "libvorbis", "-q:a", "0", *BITEXACT,
               path("pictures", "00 music box.ogg"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    total = 0
    for root, _, files in sorted(os.walk(out)):
        for name in sorted(files):
            size = os.path.getsize(os.path.join(root, name))
            total += size
            print(f"{size:9d}  {os.path.relpath(os.path.join(root, name), out)}")
    print(f"{total:9d}  in all")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
