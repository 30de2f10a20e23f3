#!/usr/bin/env python3
"""The small hosts' test clip, and how closely a host's render matches the reference.

    audio.py clip OUT.wav
    audio.py compare WHAT REFERENCE.wav RENDER.wav [DEFAULTS.wav]

compare prints the figures and one "PASS WHAT" or "FAIL WHAT: why" line. A
render that misses but equals DEFAULTS.wav (the reference at the plug-in's
defaults) is said to be that: the host dropped the settings.

Standard library only: the hosts write 16-, 24- and 32-bit integer and 32-bit
float WAV files, read here straight from their RIFF chunks.
"""
import math
import random
import struct
import sys

RATE = 48000
# Silence first. The LV2 is prepared at its defaults when a host makes it and
# takes the control ports' values in its first run(), whatever the host set
# before; vorna-render sets the parameters before it prepares. So in a host the
# plug-in glides from the defaults (mix and width over 20 ms; decay, tone and
# pre-delay on a 50 ms one-pole that snaps onto its target; the voicing over a
# 60 ms crossfade) where vorna-render's starts at the settings. Through silence
# the glides leave the tank empty, and after this much of it they have ended:
# the two must agree sample for sample. (With run.sh's settings and no silence
# first, they differ by up to -8 dBFS at the start and in the tail's level by
# 0.03 dB; after 0.1 s of silence by -86 dBFS, after 0.25 s by -113 dBFS, after
# 0.5 s not at all.)
LEAD_IN_S = 1.0
BURSTS = [  # (start s after the lead-in, length s, gain dB): noise bursts, the last one a click
    (0.00, 0.060, -6.0),
    (0.15, 0.030, -12.0),
    (0.30, 0.002, -3.0),
]
TAIL_S = 3.0  # silence after the last burst, where the tail shows
SEED = 20261214  # the bursts' noise: every run makes the same clip
# A render matches when no sample differs from the reference by more than this:
# far below what a fault gives here (a sample's shift 0 dBFS, 512 samples lost
# in the tail -43 dBFS, decay 3.45 s for 3.5 s -63 dBFS), above float rounding
# should a host's own arithmetic ever touch the signal.
MATCH_DBFS = -120.0
# The tail is measured from here after the last burst to the clip's end.
TAIL_FROM_S = 0.5


def sound_end_s():
    return LEAD_IN_S + max(start + length for start, length, _ in BURSTS)


def make_clip():
    """Two channels: the lead-in, the bursts, the tail."""
    noise = random.Random(SEED)
    total = int(round((sound_end_s() + TAIL_S) * RATE))
    channels = [[0.0] * total, [0.0] * total]
    for start, length, gain_db in BURSTS:
        first = int(round((LEAD_IN_S + start) * RATE))
        gain = 10.0 ** (gain_db / 20.0)
        for i in range(first, first + max(1, int(round(length * RATE)))):
            for channel in channels:
                channel[i] = gain * noise.uniform(-1.0, 1.0)
    return channels


def write_wav(path, channels):
    """32-bit float WAV (format 3, with its fact chunk) of equal-length channels."""
    frames = len(channels[0])
    interleaved = [channel[i] for i in range(frames) for channel in channels]
    data = struct.pack("<%df" % len(interleaved), *interleaved)
    count = len(channels)
    fmt = struct.pack("<HHIIHHH", 3, count, RATE, RATE * 4 * count, 4 * count, 32, 0)
    fact = struct.pack("<I", frames)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(fact) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"fact" + struct.pack("<I", len(fact)) + fact)
        out.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """(rate, description, [channel, ...]) of a PCM or float WAV, samples as floats."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    fmt = data = None
    pos = 12
    while pos + 8 <= len(blob):
        name, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        if name == b"fmt ":
            fmt = blob[pos + 8:pos + 8 + size]
        elif name == b"data":
            data = blob[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise ValueError("%s has no fmt or data chunk" % path)
    tag, count, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE and len(fmt) >= 26:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format
        tag = struct.unpack("<H", fmt[24:26])[0]
    width = bits // 8
    usable = len(data) - len(data) % (width * count)
    if tag == 3 and bits == 32:
        samples = struct.unpack("<%df" % (usable // 4), data[:usable])
        kind = "32-bit float"
    elif tag == 1 and bits in (16, 32):
        scale = float(1 << (bits - 1))
        code = "<%d%s" % (usable // width, "h" if bits == 16 else "i")
        samples = [s / scale for s in struct.unpack(code, data[:usable])]
        kind = "%d-bit integer" % bits
    elif tag == 1 and bits == 24:
        samples = [int.from_bytes(data[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, usable, 3)]
        kind = "24-bit integer"
    else:
        raise ValueError("%s: WAV format %d with %d bits is not read here" % (path, tag, bits))
    return rate, "%d ch, %d Hz, %s" % (count, rate, kind), [list(samples[c::count]) for c in range(count)]


def db(value):
    return 20.0 * math.log10(value) if value > 0.0 else float("-inf")


def rms(channels, first, last):
    total = sum(s * s for channel in channels for s in channel[first:last])
    count = sum(len(channel[first:last]) for channel in channels)
    return math.sqrt(total / count) if count else 0.0


def peak_difference(a, b):
    return max((abs(x - y) for ca, cb in zip(a, b) for x, y in zip(ca, cb)), default=0.0)


def compare(what, reference_path, render_path, defaults_path=None):
    """Prints the figures and PASS or FAIL; returns whether the render matches."""
    _, _, reference = read_wav(reference_path)
    rate, description, render = read_wav(render_path)
    frames = len(reference[0])
    print("  render: %s, %d frames (reference %d)" % (description, len(render[0]), frames))
    problems = []
    if rate != RATE:
        problems.append("rate %d Hz, not %d" % (rate, RATE))
    if len(render) != len(reference):
        problems.append("%d channels, not %d" % (len(render), len(reference)))
    if len(render[0]) != frames:
        problems.append("%d frames, not %d" % (len(render[0]), frames))
    not_finite = sum(not math.isfinite(x) for channel in render for x in channel)
    if not_finite:
        problems.append("%d non-finite samples" % not_finite)  # max() would pass over a NaN
    if problems:
        print("FAIL %s: the render has %s" % (what, ", ".join(problems)))
        return False

    peak = peak_difference(reference, render)
    residual = [x - y for ca, cb in zip(reference, render) for x, y in zip(ca, cb)]
    residual_db = db(math.sqrt(sum(d * d for d in residual) / len(residual))) - db(rms(reference, 0, frames))
    tail_from = int(round((sound_end_s() + TAIL_FROM_S) * RATE))
    tail_reference, tail_render = db(rms(reference, tail_from, frames)), db(rms(render, tail_from, frames))
    tail_change = tail_render - tail_reference if tail_render != tail_reference else 0.0  # equal, or both silent
    first = next((i for i in range(frames) if any(c[i] != d[i] for c, d in zip(reference, render))), None)
    print("  peak difference %.1f dBFS%s; residual %.1f dB against the reference;"
          % (db(peak), " (bit-identical)" if peak == 0.0 else ", first at %.4f s" % (first / RATE), residual_db),
          "tail from %.2f s: %.2f dBFS (reference %.2f dBFS, %+.3f dB)" % (tail_from / RATE, tail_render, tail_reference, tail_change))
    if db(peak) <= MATCH_DBFS:
        print("PASS %s" % what)
        return True

    why = "peak difference %.1f dBFS (at most %.0f)" % (db(peak), MATCH_DBFS)
    if defaults_path is not None:
        _, _, defaults = read_wav(defaults_path)
        if len(defaults[0]) == frames and db(peak_difference(defaults, render)) <= MATCH_DBFS:
            why += "; the render equals the plug-in at its defaults: the host did not pass the settings"
    print("FAIL %s: %s" % (what, why))
    return False


def main(args):
    if len(args) == 2 and args[0] == "clip":
        write_wav(args[1], make_clip())
        return 0
    if len(args) in (4, 5) and args[0] == "compare":
        return 0 if compare(*args[1:]) else 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
