#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>
#include <vector>

/**
    The long-term average spectrum of one or more files, as a power density in dB
    on a fixed logarithmic frequency grid.

    Each file is cut into Hann-windowed segments of 8192 samples with half
    overlap (Welch's method, mean removed per segment); the densities are
    averaged over segments and channels, smoothed over a sixth of an octave and
    read at the grid's frequencies, so files at different rates add up.
*/
class LongTermSpectrum
{
public:
    static constexpr int gridPoints = 320;
    static constexpr double lowestHz = 30.0, highestHz = 12000.0;

    /** Frequency of grid point i, spaced evenly in log frequency. */
    static double gridFrequency (int i);

    LongTermSpectrum();

    void beginFile (double sampleRate, int channels);
    void add (const juce::AudioBuffer<float>&, int numSamples);
    void endFile();

    /** dB of the averaged density at each grid point; NaN where no file reached
        (above a file's Nyquist frequency, or before any file). */
    std::vector<float> levelsDb() const;

private:
    void analyseSegment (const float* samples, int length);

    double rate = 0.0;
    std::vector<std::vector<float>> pending; // per channel, samples not yet in a segment
    std::vector<double> fileDensity; // sum over the file's segments, per FFT bin
    int fileSegments = 0;
    std::vector<double> gridSum, gridWeight;
    std::vector<std::complex<float>> work;
};
