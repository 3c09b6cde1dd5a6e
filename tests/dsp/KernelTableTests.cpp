// Checks the compiled voicing kernels against their measured description: leading taps,
// sums, energy distribution, magnitude response at 48 kHz and a clean, decaying tail.

#include "dsp/KernelTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;
// The kernels are passed as bare pointers, so every loop up to this count relies on the table
// holding at least that many floats.
constexpr int taps = coplan_data::kernelTaps;

// Copies share one table: the pointer refers to the compiled array and owns nothing. The name
// labels failure messages.
struct Kernel
{
    const char* name;
    const float* taps;
};

const Kernel pick { "pick", coplan_data::firPick };
const Kernel fingers { "fingers", coplan_data::firFingers };
const Kernel bite { "bite", coplan_bite::biteFir };

// Direct evaluation of the kernel's transfer function on the unit circle.
double magnitudeDb (const Kernel& kernel, double hz)
{
    // One sample of delay at hz. Multiplying it up tap by tap gives exp(-i * 2 * pi * n * hz /
    // sampleRate) without a trigonometric call per tap; at 12000 Hz each step is a quarter turn,
    // so the phasor runs 1, -i, -1, i.
    const auto rotation = std::polar (1.0, -2.0 * pi * hz / sampleRate);
    std::complex<double> phasor { 1.0, 0.0 }, sum { 0.0, 0.0 };
    for (int n = 0; n < taps; ++n)
    {
        sum += static_cast<double> (kernel.taps[n]) * phasor;
        phasor *= rotation;
    }
    return 20.0 * std::log10 (std::abs (sum));
}

struct Level
{
    double hz = 0.0;
    double db = 0.0;
};

// Lowest and highest level on a grid of stepHz across [fromHz, toHz].
std::pair<Level, Level> extremesOver (const Kernel& kernel, double fromHz, double toHz, double stepHz)
{
    // Opposite infinities let the first finite level replace both; the strict comparisons below
    // then keep the lower frequency when levels tie.
    Level lowest { fromHz, std::numeric_limits<double>::infinity() };
    Level highest { fromHz, -std::numeric_limits<double>::infinity() };
    // The small slack keeps toHz itself on the grid when the summed steps land a rounding error
    // above it.
    for (double hz = fromHz; hz <= toHz + 1e-9; hz += stepHz)
    {
        const double db = magnitudeDb (kernel, hz);
        if (db < lowest.db)
            lowest = { hz, db };
        if (db > highest.db)
            highest = { hz, db };
    }
    return { lowest, highest };
}

// Index of the first tap at which the running sum of squares reaches the fraction of the total.
// For fingers at 0.90 the goal is 0.9 * 0.671227 = 0.6041; tap 0 gives 0.5748 and tap 1 brings it
// to 0.6572, so the result is 1.
int energyPoint (const Kernel& kernel, double fraction)
{
    double total = 0.0;
    for (int n = 0; n < taps; ++n)
        total += static_cast<double> (kernel.taps[n]) * kernel.taps[n];

    double cumulative = 0.0;
    for (int n = 0; n < taps; ++n)
    {
        cumulative += static_cast<double> (kernel.taps[n]) * kernel.taps[n];
        if (cumulative >= fraction * total)
            return n;
    }
    return taps;
}

struct Facts
{
    Kernel kernel;
    float leading[8];
    double sum;
    double sumOfSquares;
    int largestIndex;
    int energy90;
    int energy99;
};

const std::vector<Facts> facts {
    { pick, { 1.734678f, 1.303544f, 0.770909f, 0.270123f, 0.177095f, 0.164620f, -0.019063f, -0.212204f }, 0.994900, 7.571889, 0, 13, 26 },
    { fingers, { 0.758158f, -0.287000f, -0.009054f, 0.029453f, -0.028947f, -0.009580f, 0.033927f, 0.026596f }, 1.017492, 0.671227, 0, 1, 11 },
    { bite, { 0.024202f, 0.055980f, 0.087287f, 0.107510f, 0.108195f, 0.089179f, 0.052002f, 0.004902f }, 0.020568, 0.078326, 4, 18, 96 },
};

TEST (KernelTables, LeadingTapsAreTheMeasuredValues)
{
    // Exact equality is meant: each six-decimal literal has to round to the same float as the
    // table entry.
    for (const auto& f : facts)
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ (f.kernel.taps[n], f.leading[n]) << f.kernel.name << " tap " << n;
}

TEST (KernelTables, SumsMatchToSixDecimals)
{
    for (const auto& f : facts)
    {
        double sum = 0.0, squares = 0.0;
        for (int n = 0; n < taps; ++n)
        {
            sum += f.kernel.taps[n];
            // Widening before the product keeps rounding far below the 5e-7 tolerance, which is
            // half a unit in the sixth decimal of the expected values.
            squares += static_cast<double> (f.kernel.taps[n]) * f.kernel.taps[n];
        }
        EXPECT_NEAR (sum, f.sum, 5e-7) << f.kernel.name << " sum of taps";
        EXPECT_NEAR (squares, f.sumOfSquares, 5e-7) << f.kernel.name << " sum of squares";
    }
}

TEST (KernelTables, EnergyIsWhereMeasured)
{
    for (const auto& f : facts)
    {
        EXPECT_EQ (energyPoint (f.kernel, 0.90), f.energy90) << f.kernel.name << " 90 % energy point";
        EXPECT_EQ (energyPoint (f.kernel, 0.99), f.energy99) << f.kernel.name << " 99 % energy point";
    }
}

TEST (KernelTables, LargestTapIsWhereMeasured)
{
    for (const auto& f : facts)
    {
        int largest = 0;
        // Magnitudes are compared, so a negative tap can win, and a tie keeps the earlier index.
        // In bite, tap 4 at 0.108195 narrowly beats tap 3 at 0.107510.
        for (int n = 1; n < taps; ++n)
            if (std::abs (f.kernel.taps[n]) > std::abs (f.kernel.taps[largest]))
                largest = n;
        EXPECT_EQ (largest, f.largestIndex) << f.kernel.name;
    }
}

struct Point
{
    Kernel kernel;
    double hz;
    double db;
};

TEST (KernelTables, MagnitudeAtMeasuredFrequencies)
{
    const std::vector<Point> points {
        { pick, 500, 5.8 },
        { pick, 1000, 13.4 },
        { pick, 3000, 13.1 },
        { pick, 4000, 9.8 },
        { pick, 8000, 7.5 },
        { pick, 12000, 4.6 },
        { fingers, 500, -2.7 },
        { fingers, 1000, -6.7 },
        { fingers, 3000, -6.5 },
        { fingers, 4000, -4.9 },
        { fingers, 8000, -3.7 },
        { fingers, 12000, -2.3 },
        { bite, 20, -33.5 },
        { bite, 63, -17.9 },
        { bite, 1000, -9.8 },
        { bite, 2000, -2.8 },
        { bite, 4000, -3.4 },
        { bite, 6000, -15.6 },
        { bite, 8000, -31.9 },
    };
    for (const auto& p : points)
        EXPECT_NEAR (magnitudeDb (p.kernel, p.hz), p.db, 0.5) << p.kernel.name << " at " << p.hz << " Hz";
}

struct Band
{
    Kernel kernel;
    double fromHz, toHz;
    double lowDb, highDb;
};

TEST (KernelTables, MagnitudeStaysWithinMeasuredBands)
{
    // Negated as a lower limit, it lets bite fall to any depth from 12 kHz up, where the -40 dB
    // ceiling is what counts.
    const double none = std::numeric_limits<double>::infinity();
    const std::vector<Band> bands {
        { pick, 0, 250, -1.4, 1.4 },
        { pick, 16000, 24000, -0.5, 0.5 },
        { fingers, 0, 250, -0.1, 0.6 },
        { fingers, 16000, 24000, -0.5, 0.5 },
        { bite, 125, 250, -6.5, -5.5 },
        { bite, 12000, 24000, -none, -40.0 },
    };
    for (const auto& b : bands)
    {
        const auto [lowest, highest] = extremesOver (b.kernel, b.fromHz, b.toHz, 1.0);
        EXPECT_GE (lowest.db, b.lowDb) << b.kernel.name << " at " << lowest.hz << " Hz";
        EXPECT_LE (highest.db, b.highDb) << b.kernel.name << " at " << highest.hz << " Hz";
    }
}

struct Extremum
{
    Kernel kernel;
    bool isMaximum;
    double fromHz, toHz;
    double db, toleranceDb;
};

// The stated peak (or notch) is the extreme level of the whole response and lies in its band.
TEST (KernelTables, PeakAndNotchAreWhereMeasured)
{
    const std::vector<Extremum> extrema {
        { pick, true, 1600, 2000, 18.0, 0.5 },
        { fingers, false, 1800, 2200, -9.8, 0.5 },
        { bite, true, 3700, 3820, 0.0, 0.01 },
    };
    for (const auto& e : extrema)
    {
        // The level is read from this fine scan of the band, which matters most for bite with its
        // 0.01 dB tolerance. The coarser scan up to 24 kHz serves to show that no stronger extreme
        // lies elsewhere.
        const auto [bandLow, bandHigh] = extremesOver (e.kernel, e.fromHz, e.toHz, 0.25);
        const auto [low, high] = extremesOver (e.kernel, 0.0, sampleRate / 2, 1.0);
        const Level inBand = e.isMaximum ? bandHigh : bandLow;
        const Level overall = e.isMaximum ? high : low;
        EXPECT_NEAR (inBand.db, e.db, e.toleranceDb) << e.kernel.name << " extreme level at " << inBand.hz << " Hz";
        EXPECT_GE (overall.hz, e.fromHz) << e.kernel.name << " overall extreme " << overall.db << " dB";
        EXPECT_LE (overall.hz, e.toHz) << e.kernel.name << " overall extreme " << overall.db << " dB";
    }
}

// After the 99 % point the energy of every 32-tap block, counted back from the last tap, falls
// below the one before it (an echo or a flat noise floor breaks that); from tap 128 on every
// 64-tap window is smooth (noise has second differences larger than the taps themselves, a
// decaying resonance of the pass band far smaller); and the last tap is exactly zero.
TEST (KernelTables, TailDecaysSmoothlyToZero)
{
    constexpr int block = 32;
    constexpr int window = 64;
    for (const auto& f : facts)
    {
        const float* h = f.kernel.taps;
        EXPECT_EQ (h[taps - 1], 0.0f) << f.kernel.name;

        double previous = std::numeric_limits<double>::infinity();
        int first = taps - block;
        // Steps back in whole blocks while the earlier block would still start past the 99 %
        // point. With 512 taps, bite (99 % at tap 96) starts at 128 and pick (99 % at tap 26) at
        // 32.
        while (first - block > f.energy99)
            first -= block;
        for (int start = first; start < taps; start += block)
        {
            double energy = 0.0;
            for (int n = start; n < start + block; ++n)
                energy += static_cast<double> (h[n]) * h[n];
            // The first block is compared with infinity, so any finite energy passes. The strict
            // comparison rejects equal neighbours, two silent blocks included.
            EXPECT_LT (energy, previous) << f.kernel.name << " block from tap " << start;
            previous = energy;
        }

        // Whole windows have to fit: taps - 128 must be a multiple of 64, or the last window would
        // read past the table.
        for (int start = 128; start < taps; start += window)
        {
            double energy = 0.0, roughness = 0.0;
            for (int n = start; n < start + window; ++n)
                energy += static_cast<double> (h[n]) * h[n];
            for (int n = start + 1; n + 1 < start + window; ++n)
            {
                const double d2 = static_cast<double> (h[n + 1]) - 2.0 * h[n] + h[n - 1];
                roughness += d2 * d2;
            }
            // A silent window ends the test here, before the division below becomes 0 / 0.
            ASSERT_GT (energy, 0.0) << f.kernel.name << " window from tap " << start;
            // The ratio does not depend on level. A steady sine gives about 2 - 2 * cos(w), with w
            // its phase step per tap, so near 0.24 at 3760 Hz; white noise gives about sqrt(6) =
            // 2.45.
            EXPECT_LE (std::sqrt (roughness / energy), 0.5) << f.kernel.name << " window from tap " << start;
        }
    }
}
} // namespace
