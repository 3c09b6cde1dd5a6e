#!/usr/bin/env python3
"""Plots the long-term spectra of the demo's input and its PICK and FINGERS
renderings in one PNG.

usage: plot_spectra.py INPUT.wav PICK.wav FINGERS.wav OUT.png
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np
from scipy.io import wavfile
from scipy.signal import welch


def sixth_octave_smoothed(frequencies, power):
    """Averages the power over a sixth of an octave around each frequency, so the
    curves show the voicing rather than the individual harmonics."""
    smoothed = np.empty_like(power)
    for i, f in enumerate(frequencies):
        band = (frequencies >= f * 2 ** (-1 / 12)) & (frequencies <= f * 2 ** (1 / 12))
        smoothed[i] = power[band].mean() if band.any() else power[i]
    return smoothed


def spectrum_db(path):
    rate, samples = wavfile.read(path)
    samples = samples.astype(np.float64)
    if samples.ndim > 1:
        samples = samples[:, 0]
    frequencies, power = welch(samples, fs=rate, nperseg=8192)
    return frequencies, 10.0 * np.log10(sixth_octave_smoothed(frequencies, power) + 1e-20)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    input_path, pick_path, fingers_path, out_path = sys.argv[1:]

    figure, axes = plt.subplots(figsize=(9, 4.5), dpi=110)
    for path, label, colour in ((input_path, "input (fingers DI)", "#8a8a8a"),
                                (pick_path, "PICK", "#d9822b"),
                                (fingers_path, "FINGERS", "#3b7dd8")):
        frequencies, level = spectrum_db(path)
        axes.semilogx(frequencies[1:], level[1:], label=label, color=colour, linewidth=1.3)

    axes.set_xlim(30, 12000)
    axes.set_xlabel("Frequency (Hz)")
    axes.set_ylabel("Level (dB)")
    axes.set_title("Copper Lantern: long-term spectrum of a fingers-style bass DI")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(out_path)


if __name__ == "__main__":
    main()
