#!/usr/bin/python3
"""How much Monte-Carlo noise the baker leaves in a room modelled in Blender.

    bench/quiet_light.py [--tool build/bin/zo3-tool] [--room bench/rooms/quiet_room.gltf]
                         [--work DIR] [--samples 1024] [--exposure E] [--threads N]
                         [--render-only] [-- EXTRA BAKE OPTIONS...]

Bakes the room twice, at the defaults and at exactly --samples per vertex
(the reference),
renders both with `zo3-tool render` at 640 x 480 from two camera times and
reports the grey-level difference of the pictures (mean and 99th
percentile, goal 3 and 16) and both bake times (goal: the default bake in
at most a quarter of the reference's). Both bakes use one exposure (the
room's, as each of the show's scenes sets its own), so that the pictures
differ only by the light. The pictures are drawn at the show's starting
light level, where the room is bright, and again at level 0.7, where it is
mid-grey and no part of it is clipped to white. Options after
"--" go to both bakes. --render-only draws and compares the archives a
previous run left in --work, with the bake times it noted there.

Opt-in: it bakes for minutes, and is not part of scripts/test.
"""

import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CAMERA_TIMES = (10.0, 50.0)  # scene time units: the room's cycle is 80
SIZE = (640, 480)
LEVELS = (None, "0.7")  # None: the show's starting level


def read_png(path):
    """An 8-bit RGB or RGBA PNG (not interlaced) as an array of rows."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("quiet_light.py: %s: not a PNG" % path)
    at, idat, width, height, channels = 8, [], 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            channels = {2: 3, 6: 4}.get(colour)
            if depth != 8 or channels is None or interlace:
                sys.exit("quiet_light.py: %s: only 8-bit RGB(A) PNGs are read" % path)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    raw = np.frombuffer(zlib.decompress(b"".join(idat)), dtype=np.uint8)
    stride = width * channels
    raw = raw.reshape(height, stride + 1)
    out = np.zeros((height, stride), dtype=np.int32)
    previous = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        kind, line = raw[y, 0], raw[y, 1:].astype(np.int32)
        row = np.zeros(stride, dtype=np.int32)
        if kind == 0:
            row = line
        elif kind == 2:
            row = (line + previous) & 255
        else:
            for x in range(stride):
                a = row[x - channels] if x >= channels else 0
                b = previous[x]
                c = previous[x - channels] if x >= channels else 0
                if kind == 1:
                    p = a
                elif kind == 3:
                    p = (a + b) >> 1
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[x] = (line[x] + p) & 255
        out[y] = row
        previous = row
    return out.reshape(height, width, channels)[:, :, :3]


def grey(rgb):
    return rgb[:, :, 0] * 0.299 + rgb[:, :, 1] * 0.587 + rgb[:, :, 2] * 0.114


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("quiet_light.py: %s failed:\n%s" % (" ".join(command), result.stderr.strip()))
    return result.stdout


def bake(tool, room, archive, options):
    started = time.monotonic()
    output = run([tool, "bake", room, "room", archive] + options)
    seconds = time.monotonic() - started
    facts = dict(re.findall(r"^(lit vertices|largest remaining error|exposure) ([\d.e+]+)",
                            output, re.M))
    return seconds, facts


def render(tool, archive, camera_time, level, png):
    levels = ["--levels", level] if level else []
    run([tool, "render", archive, "room", "1", "--camera-time", str(camera_time),
         "--scene-time", str(camera_time), "--size", str(SIZE[0]), str(SIZE[1]), "--png", png]
        + levels)
    return grey(read_png(png))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "bin", "zo3-tool"))
    parser.add_argument("--room", default=os.path.join(HERE, "rooms", "quiet_room.gltf"))
    parser.add_argument("--work", default=None, help="keep the archives and pictures here")
    parser.add_argument("--samples", type=int, default=1024)
    parser.add_argument("--exposure", default="3000")
    parser.add_argument("--threads", default=None)
    parser.add_argument("--render-only", action="store_true")
    args, extra = parser.parse_known_args()
    extra = [a for a in extra if a != "--"]
    work = args.work or tempfile.mkdtemp(prefix="quiet-light-")
    os.makedirs(work, exist_ok=True)
    common = ["--exposure", args.exposure] + extra
    if args.threads:
        common += ["--threads", args.threads]

    bakes = {}
    noted = os.path.join(work, "bakes.json")
    if args.render_only:
        with open(noted) as f:
            bakes = json.load(f)
    # The reference takes exactly --samples at every vertex: no rounds.
    reference = ["--samples", str(args.samples), "--max-samples", str(args.samples)]
    for label, options in (("default", []), ("reference", reference)):
        archive = os.path.join(work, label + ".dat")
        if not args.render_only:
            if os.path.exists(archive):
                os.remove(archive)
            print("baking the room: %s ..." % label, file=sys.stderr, flush=True)
            seconds, facts = bake(args.tool, args.room, archive, options + common)
            bakes[label] = archive
            bakes[label + " seconds"] = seconds
            bakes[label + " facts"] = facts
        facts = bakes[label + " facts"]
        print("%-9s bake %7.1f s  lit vertices %s  largest remaining error %s" % (
            label, bakes[label + " seconds"], facts.get("lit vertices", "?"),
            facts.get("largest remaining error", "?")))
    with open(noted, "w") as f:
        json.dump(bakes, f)

    worst_mean, worst_p99 = 0.0, 0.0
    for level in LEVELS:
        name = level or "start"
        for t in CAMERA_TIMES:
            a = render(args.tool, bakes["default"], t, level,
                       os.path.join(work, "default-%s-%g.png" % (name, t)))
            b = render(args.tool, bakes["reference"], t, level,
                       os.path.join(work, "reference-%s-%g.png" % (name, t)))
            difference = np.abs(a - b)
            mean, p99 = float(difference.mean()), float(np.percentile(difference, 99))
            worst_mean, worst_p99 = max(worst_mean, mean), max(worst_p99, p99)
            print("level %-5s camera time %-3g grey %5.1f, difference: mean %.2f, 99th "
                  "percentile %.1f" % (name, t, float(b.mean()), mean, p99))
    ratio = bakes["default seconds"] / bakes["reference seconds"]
    print("worst: mean %.2f (goal 3), 99th percentile %.1f (goal 16); default bake %.2f of the "
          "reference's time (goal 0.25)" % (worst_mean, worst_p99, ratio))
    print("pictures in %s" % work)


if __name__ == "__main__":
    main()
