#!/usr/bin/env python3
"""Compares two renders sample by sample, within a tolerance of full scale, and names the first
sample that differs by more. WAV files are read as they are, any other file as raw interleaved
float32 of the given channel count.

usage: compare-audio.py EXPECTED GOT [--tolerance 1e-5] [--channels 1]
"""
import argparse
import sys

import numpy as np
from scipy.io import wavfile


def samples(path, channels):
    if path.endswith(".wav"):
        rate, data = wavfile.read(path)
        if data.dtype != np.float32:
            sys.exit(f"{path}: not a 32-bit float WAV")
        return data.reshape(len(data), -1)
    return np.fromfile(path, dtype=np.float32).reshape(-1, channels)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("expected")
    parser.add_argument("got")
    parser.add_argument("--tolerance", type=float, default=1e-5)
    parser.add_argument("--channels", type=int, default=1)
    args = parser.parse_args()

    expected, got = samples(args.expected, args.channels), samples(args.got, args.channels)
    if np.abs(expected).max() < 1e-3:
        sys.exit(f"{args.expected}: silent, nothing to compare")
    if expected.shape != got.shape:
        sys.exit(f"{args.got}: {got.shape[0]} frames of {got.shape[1]}, expected {expected.shape[0]} of {expected.shape[1]}")
    if not np.isfinite(got).all():
        sys.exit(f"{args.got}: a sample is not a finite number")
    difference = np.abs(got.astype(np.float64) - expected)
    beyond = np.argwhere(difference > args.tolerance)
    if len(beyond) > 0:
        frame, channel = beyond[0]
        sys.exit(f"{args.got}: frame {frame}, channel {channel}: {got[frame, channel]!r}, expected {expected[frame, channel]!r} "
                 f"(largest difference {difference.max():.3g})")
    print(f"{args.got}: {expected.size} samples within {args.tolerance:g} (largest difference {difference.max():.3g}, "
          f"peak {np.abs(expected).max():.3g})")


if __name__ == "__main__":
    main()
