#include "dsp/MinimumPhase.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace coplan
{
namespace
{
using Spectrum = std::vector<std::complex<double>>;

constexpr double pi = 3.14159265358979323846;

/** In-place radix-2 transform of a power-of-two length; the inverse is unscaled. */
void transform (Spectrum& data, bool inverse)
{
    const std::size_t size = data.size();
    for (std::size_t i = 1, j = 0; i < size; ++i)
    {
        std::size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }
    for (std::size_t span = 2; span <= size; span <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * pi / static_cast<double> (span);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (std::size_t start = 0; start < size; start += span)
        {
            std::complex<double> twiddle (1.0, 0.0);
            for (std::size_t k = 0; k < span / 2; ++k)
            {
                const auto odd = data[start + k + span / 2] * twiddle;
                data[start + k + span / 2] = data[start + k] - odd;
                data[start + k] += odd;
                twiddle *= step;
            }
        }
    }
}

std::size_t powerOfTwoAtLeast (std::size_t n)
{
    std::size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

// The kernel's spectrum is read on a grid this many times finer than its tap
// spacing, fine enough for linear interpolation between bins to stay far below 0.01 dB.
constexpr std::size_t magnitudeOversampling = 32;
// The cepstrum is computed this many times longer than the designed kernel, so
// its folding (time aliasing) cannot reach the taps that are kept.
constexpr std::size_t cepstrumOversampling = 16;
constexpr std::size_t smallestCepstrum = 8192;
// Above its native band the response is held from 23/24 of the native Nyquist
// frequency (where the measured response is still its own, clear of the band edge) ...
constexpr double holdFraction = 23.0 / 24.0;
// ... and falls 24 dB per octave from there: steep enough that no image rises,
// gentle enough not to ring.
constexpr double rollOffDbPerOctave = 24.0;
// Deep stop bands are floored 140 dB below the peak: the logarithm needs a floor.
constexpr double magnitudeFloor = 1.0e-7;
} // namespace

std::vector<float> minimumPhaseAtRate (const std::vector<float>& taps, double nativeRate, double rate, std::size_t count)
{
    // The kernel's magnitude on a fine grid up to its Nyquist frequency.
    const std::size_t fineSize = powerOfTwoAtLeast (std::max<std::size_t> (taps.size(), 1) * magnitudeOversampling);
    Spectrum fine (fineSize);
    std::copy (taps.begin(), taps.end(), fine.begin());
    transform (fine, false);
    std::vector<double> nativeMagnitude (fineSize / 2 + 1);
    for (std::size_t k = 0; k < nativeMagnitude.size(); ++k)
        nativeMagnitude[k] = std::abs (fine[k]);

    const double nativeNyquist = 0.5 * nativeRate;
    const double holdFrom = rate > nativeRate ? holdFraction * nativeNyquist : nativeNyquist;
    const double binsPerHz = static_cast<double> (fineSize) / nativeRate;
    const double peak = std::max (*std::max_element (nativeMagnitude.begin(), nativeMagnitude.end()), 1.0e-30);

    // Its logarithm on the grid of the new rate, even in frequency.
    const std::size_t size = powerOfTwoAtLeast (std::max (count * cepstrumOversampling, smallestCepstrum));
    Spectrum cepstrum (size);
    for (std::size_t k = 0; k <= size / 2; ++k)
    {
        const double hz = static_cast<double> (k) * rate / static_cast<double> (size);
        const double position = std::min (hz, holdFrom) * binsPerHz;
        const auto bin = std::min (static_cast<std::size_t> (position), nativeMagnitude.size() - 2);
        const double fraction = position - static_cast<double> (bin);
        double magnitude = nativeMagnitude[bin] + (nativeMagnitude[bin + 1] - nativeMagnitude[bin]) * fraction;
        if (hz > holdFrom)
            magnitude *= std::pow (10.0, -0.05 * rollOffDbPerOctave * std::log2 (hz / holdFrom));
        const double logMagnitude = std::log (std::max (magnitude, magnitudeFloor * peak));
        cepstrum[k] = logMagnitude;
        if (k > 0 && k < size / 2)
            cepstrum[size - k] = logMagnitude;
    }
    transform (cepstrum, true);

    // Folding the real cepstrum onto positive quefrencies gives the minimum-phase
    // logarithm of the spectrum (the 1 / size of the inverse transform applied here).
    const double scale = 1.0 / static_cast<double> (size);
    Spectrum folded (size);
    folded[0] = cepstrum[0].real() * scale;
    for (std::size_t n = 1; n < size / 2; ++n)
        folded[n] = 2.0 * cepstrum[n].real() * scale;
    folded[size / 2] = cepstrum[size / 2].real() * scale;
    transform (folded, false);
    for (auto& value : folded)
        value = std::exp (value);
    transform (folded, true);

    std::vector<float> designed (count);
    for (std::size_t n = 0; n < count && n < size; ++n)
        designed[n] = static_cast<float> (folded[n].real() * scale);
    return designed;
}
} // namespace coplan
