#!/usr/bin/env python3
"""Writes a short synthesised fingers-style bass DI (mono, 32-bit float WAV).

A finger pluck has a soft, rounded onset (the flesh of the finger damps the
string's highest partials from the start) and upper partials that die well
before the fundamental. The line walks E1-G1-A1-B1-D2-E2 and back, with the
slight timing and level spread of a person playing.

usage: make_bass_di.py OUT.wav [--rate 48000]
"""
import argparse

import numpy as np
from scipy.io import wavfile

NOTES_HZ = [41.20, 49.00, 55.00, 61.74, 73.42, 82.41, 73.42, 55.00]
NOTE_SECONDS = 0.5


def finger_pluck(rate, frequency, seconds, level, rng):
    t = np.arange(int(seconds * rate)) / rate
    note = np.zeros_like(t)
    for k in range(1, 160):
        f = frequency * k
        if f > 0.45 * rate:
            break
        # Finger plucks are dark: partial amplitudes fall fast with their number.
        amplitude = 1.0 / k**1.6
        decay = 1.2 + 0.35 * k**1.3
        phase = rng.uniform(0.0, 2.0 * np.pi)
        note += amplitude * np.exp(-decay * t) * np.sin(2.0 * np.pi * f * t + phase)
    # About 6 ms of rounded onset, and a short release before the next note.
    onset = np.minimum(t / 0.006, 1.0)
    release = np.clip((seconds - t) / 0.02, 0.0, 1.0)
    return level * note * np.sin(0.5 * np.pi * onset) ** 2 * release


def bass_line(rate, rng):
    parts = []
    for frequency in NOTES_HZ:
        seconds = NOTE_SECONDS * rng.uniform(0.97, 1.03)
        parts.append(finger_pluck(rate, frequency, seconds, rng.uniform(0.35, 0.45), rng))
    line = np.concatenate(parts + [np.zeros(int(0.3 * rate))])
    # A trace of pickup hum and noise, as in any real DI.
    t = np.arange(line.size) / rate
    line += 0.0008 * np.sin(2.0 * np.pi * 50.0 * t) + 0.0003 * rng.standard_normal(line.size)
    return line.astype(np.float32)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--rate", type=int, default=48000)
    args = parser.parse_args()
    wavfile.write(args.out, args.rate, bass_line(args.rate, np.random.default_rng(7)))


if __name__ == "__main__":
    main()
