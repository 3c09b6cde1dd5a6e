/*
 * Measures the average power spectrum of one or more files on a logarithmic frequency grid. For
 * each file, beginFile clears the per-file sums, add cuts the audio into half-overlapping segments
 * and sums their power, and endFile smooths that sum onto the grid and adds it to the running
 * totals. levelsDb divides the totals by the number of segments, so a longer file weighs more.
 * beginFile has to come first, as it sets the rate and the channel buffers that the other steps
 * use.
 */
#include "cli/LongTermSpectrum.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int segmentLength = 8192;
constexpr int hop = segmentLength / 2;
constexpr int shortestSegment = 64;
// At 1000 Hz the band runs from about 944 to 1059 Hz.
const double sixthOctave = std::pow (2.0, 1.0 / 12.0); // half the band on each side

/** In-place radix-2 FFT of segmentLength points, twiddles and bit reversal worked out once. */
class Fft
{
public:
    Fft() : twiddles (segmentLength / 2), reversed (segmentLength)
    {
        for (int k = 0; k < segmentLength / 2; ++k)
            twiddles[(size_t) k] = std::polar (1.0f, (float) (-2.0 * juce::MathConstants<double>::pi * k / segmentLength));

        while ((1 << bitCount) < segmentLength)
            ++bitCount;
        for (int i = 0; i < segmentLength; ++i)
        {
            int r = 0;
            // Mirrors the 13 bits of i: 1 becomes 4096 and 3 becomes 6144.
            for (int b = 0; b < bitCount; ++b)
                r |= ((i >> b) & 1) << (bitCount - 1 - b);
            reversed[(size_t) i] = r;
        }
    }

    void transform (std::vector<std::complex<float>>& x) const
    {
        // Swaps each pair once; without the comparison the second visit would undo the first.
        for (int i = 0; i < segmentLength; ++i)
            if (i < reversed[(size_t) i])
                std::swap (x[(size_t) i], x[(size_t) reversed[(size_t) i]]);

        const auto length = (size_t) segmentLength;
        for (size_t size = 2; size <= length; size *= 2)
        {
            // The twiddle table is made for the full length, so shorter stages skip through it:
            // size 4 has a stride of 2048 and uses entries 0 and 2048.
            const size_t half = size / 2, stride = length / size;
            for (size_t start = 0; start < length; start += size)
                for (size_t k = 0; k < half; ++k)
                {
                    const auto t = twiddles[k * stride] * x[start + k + half];
                    x[start + k + half] = x[start + k] - t;
                    x[start + k] += t;
                }
        }
    }

private:
    std::vector<std::complex<float>> twiddles;
    std::vector<int> reversed;
    int bitCount = 0;
};

const Fft& fft()
{
    static const Fft instance;
    return instance;
}
} // namespace

// Equal steps in log frequency, from lowestHz at 0 to highestHz at gridPoints - 1.
double LongTermSpectrum::gridFrequency (int i)
{
    return lowestHz * std::pow (highestHz / lowestHz, (double) i / (gridPoints - 1));
}

LongTermSpectrum::LongTermSpectrum()
    : fileDensity (segmentLength / 2 + 1), gridSum (gridPoints), gridWeight (gridPoints), work (segmentLength)
{
}

void LongTermSpectrum::beginFile (double sampleRate, int channels)
{
    rate = sampleRate;
    pending.assign ((size_t) channels, {});
    std::fill (fileDensity.begin(), fileDensity.end(), 0.0);
    fileSegments = 0;
}

void LongTermSpectrum::add (const juce::AudioBuffer<float>& audio, int numSamples)
{
    for (size_t ch = 0; ch < pending.size(); ++ch)
    {
        auto& samples = pending[ch];
        const auto* in = audio.getReadPointer ((int) ch);
        samples.insert (samples.end(), in, in + numSamples);

        // What is left over waits for the next call, so block sizes do not affect the result:
        // 10000 samples give one segment, move on by 4096 and keep 5904.
        size_t used = 0;
        for (; samples.size() - used >= segmentLength; used += hop)
            analyseSegment (samples.data() + used, segmentLength);
        samples.erase (samples.begin(), samples.begin() + (long) used);
    }
}

void LongTermSpectrum::analyseSegment (const float* samples, int length)
{
    // The mean is removed before windowing, or a constant offset would spread into the lowest
    // bins.
    double mean = 0.0;
    for (int i = 0; i < length; ++i)
        mean += samples[i];
    mean /= length;

    // Dividing by the window's summed power makes segments of different lengths comparable. A
    // short one fills only the start of work, and zeros make up the rest.
    double windowPower = 0.0;
    std::fill (work.begin(), work.end(), std::complex<float>());
    for (int i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / length);
        windowPower += w * w;
        work[(size_t) i] = (float) (w * (samples[i] - mean));
    }

    fft().transform (work);

    // One-sided power density: every bin but DC and Nyquist counts twice.
    const double scale = 1.0 / (rate * windowPower);
    for (size_t k = 0; k < fileDensity.size(); ++k)
        fileDensity[k] += std::norm (work[k]) * scale * (k == 0 || k == fileDensity.size() - 1 ? 1.0 : 2.0);
    ++fileSegments;
}

// The segment count is tested once, before the loop over the channels, so in a short file the
// second channel is still analysed after the first has raised the count.
void LongTermSpectrum::endFile()
{
    // A file shorter than one segment still counts, as one shorter segment.
    if (fileSegments == 0)
        for (auto& samples : pending)
            if ((int) samples.size() >= shortestSegment)
                analyseSegment (samples.data(), (int) samples.size());

    // Fewer than 64 samples per channel give no segment, and the file leaves the totals as they
    // were.
    if (fileSegments == 0)
        return;

    const double binHz = rate / segmentLength;
    const auto lastBin = (int) fileDensity.size() - 1;

    for (int i = 0; i < gridPoints; ++i)
    {
        const auto f = gridFrequency (i);
        // Points from half the sample rate up get no sum and no weight from this file, so it does
        // not pull down what files at higher rates put there.
        if (f >= rate * 0.5)
            break;

        // Only bins wholly inside the band's edges count: at 48000 Hz a bin is 5.86 Hz wide, so
        // 1000 Hz averages bins 162 to 180.
        const auto first = (int) std::ceil (f / sixthOctave / binHz);
        const auto last = std::min (lastBin, (int) std::floor (f * sixthOctave / binHz));
        double density = 0.0;

        if (first <= last)
        {
            for (int k = first; k <= last; ++k)
                density += fileDensity[(size_t) k];
            density /= (last - first + 1);
        }
        else
        {
            // Narrower than a bin at low frequencies: between the two nearest bins.
            const auto position = f / binHz;
            // Held one short of the last bin so that below + 1 exists. At 48000 Hz, 20 Hz lies at
            // position 3.41 and takes 0.59 of bin 3 and 0.41 of bin 4.
            const auto below = std::min (lastBin - 1, (int) position);
            const auto t = position - below;
            density = (1.0 - t) * fileDensity[(size_t) below] + t * fileDensity[(size_t) below + 1];
        }

        gridSum[(size_t) i] += density; // already summed over the file's segments
        gridWeight[(size_t) i] += fileSegments;
    }
}

// NaN marks a grid point that no file reached, which keeps it distinct from silence.
std::vector<float> LongTermSpectrum::levelsDb() const
{
    std::vector<float> levels (gridPoints, std::numeric_limits<float>::quiet_NaN());
    // Keeps the logarithm finite: zero power comes out as -200 dB.
    constexpr double floor = 1.0e-20;
    for (size_t i = 0; i < levels.size(); ++i)
        if (gridWeight[i] > 0.0)
            levels[i] = (float) (10.0 * std::log10 (gridSum[i] / gridWeight[i] + floor));
    return levels;
}
