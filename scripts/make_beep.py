#!/usr/bin/env python3
"""Writes data/beep.wav: a short soft chime (0.15 s, 44.1 kHz, 16-bit mono).

The notification sound of the program. Run from anywhere; the WAV is committed, the build does
not run this script.
"""
import math
import struct
import wave
from pathlib import Path

RATE = 44100
LENGTH = 0.15  # seconds
PEAK = 0.45  # of full scale: audible without being harsh
# (frequency in Hz, relative amplitude): a bell-like A5 with a soft octave and twelfth above it.
PARTIALS = [(880.0, 1.0), (1760.0, 0.28), (2640.0, 0.10)]
ATTACK = 0.004  # seconds of fade-in, avoids a click at the start
RELEASE = 0.02  # seconds of fade-out, ends exactly at zero
DECAY = 14.0  # exponential decay rate per second


def sample(i: int, count: int) -> float:
    t = i / RATE
    tone = sum(a * math.sin(2 * math.pi * f * t) for f, a in PARTIALS)
    tone /= sum(a for _, a in PARTIALS)
    env = math.exp(-DECAY * t)
    env *= min(1.0, t / ATTACK)
    remaining = (count - 1 - i) / RATE
    env *= min(1.0, remaining / RELEASE)
    return PEAK * env * tone


def main() -> None:
    out = Path(__file__).resolve().parent.parent / "data" / "beep.wav"
    count = int(RATE * LENGTH)
    frames = b"".join(struct.pack("<h", round(32767 * sample(i, count))) for i in range(count))
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    print(f"wrote {out} ({count} samples)")


if __name__ == "__main__":
    main()
