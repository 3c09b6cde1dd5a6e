#include "dsp/CoplanEngine.h"
#include "dsp/KernelTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <numeric>
#include <vector>

namespace
{
struct Table
{
    const char* name;
    const float* taps;
};

const Table tables[] = {
    { "pick", coplan_data::firPick },
    { "fingers", coplan_data::firFingers },
    { "bite", coplan_bite::biteFir },
};

struct RateRow
{
    double rate;
    std::size_t taps;
    bool nativeCopy;
};

const RateRow rateTable[] = {
    { 22050.0, 236, false },
    { 32000.0, 342, false },
    { 44100.0, 471, false },
    { 47999.9, 512, false },
    { 48000.0, 512, true },
    { 48000.7, 512, true },
    { 88200.0, 941, false },
    { 96000.0, 1024, false },
    { 176400.0, 1882, false },
    { 192000.0, 2048, false },
};

std::vector<float> tableTaps (const float* taps)
{
    return { taps, taps + coplan_data::kernelTaps };
}

double largestMagnitude (const std::vector<float>& taps)
{
    double largest = 0.0;
    for (const auto tap : taps)
        largest = std::max (largest, double (std::abs (tap)));
    return largest;
}

/** The kernel at the new rate in plain time order. */
std::vector<float> preparedAt (double rate, const std::vector<float>& source)
{
    coplan::CoplanEngine engine;
    engine.prepare (rate, 1);
    std::vector<float> reversed;
    engine.resampleKernelRev (source, coplan_data::kernelTaps, coplan_data::kernelRate, reversed);
    return { reversed.rbegin(), reversed.rend() };
}

/** Levels in dB of a kernel at the given rate, at hz, hz + step, ... up to toHz. */
std::vector<double> levelsDb (const std::vector<float>& taps, double rate, double fromHz, double toHz, double stepHz)
{
    std::vector<double> levels;
    for (double hz = fromHz; hz <= toHz + 1.0e-9; hz += stepHz)
    {
        const auto rotation = std::polar (1.0, -2.0 * 3.14159265358979323846 * hz / rate);
        std::complex<double> phasor { 1.0, 0.0 }, sum { 0.0, 0.0 };
        for (const auto tap : taps)
        {
            sum += double (tap) * phasor;
            phasor *= rotation;
        }
        levels.push_back (20.0 * std::log10 (std::abs (sum)));
    }
    return levels;
}

/** Milliseconds from the first tap until the given fraction of the energy has arrived. */
double energyPointMs (const std::vector<float>& taps, double rate, double fraction)
{
    double total = 0.0;
    for (const auto tap : taps)
        total += double (tap) * tap;
    double sum = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n)
    {
        sum += double (taps[n]) * taps[n];
        if (sum >= fraction * total)
            return 1000.0 * double (n) / rate;
    }
    return 1000.0 * double (taps.size()) / rate;
}
} // namespace

TEST (ResampleKernelRev, TapCountFollowsTheRateAndKeepsTheSumOfTaps)
{
    for (const auto& row : rateTable)
    {
        coplan::CoplanEngine engine;
        engine.prepare (row.rate, 1);
        for (const auto& table : tables)
        {
            SCOPED_TRACE (testing::Message() << table.name << " at " << row.rate << " Hz");
            const auto source = tableTaps (table.taps);
            std::vector<float> prepared { 99.0f }; // the old contents must go
            engine.resampleKernelRev (source, coplan_data::kernelTaps, coplan_data::kernelRate, prepared);

            ASSERT_EQ (prepared.size(), row.taps);
            const double sourceSum = std::accumulate (source.begin(), source.end(), 0.0);
            const double preparedSum = std::accumulate (prepared.begin(), prepared.end(), 0.0);
            EXPECT_NEAR (preparedSum, sourceSum, 1.0e-5 * largestMagnitude (source) + 1.0e-6 * std::abs (sourceSum));

            if (row.nativeCopy)
            {
                EXPECT_EQ (prepared, std::vector<float> (source.rbegin(), source.rend()));
                continue;
            }
        }
    }
}

TEST (ResampleKernelRev, EveryRateHasTheVoiceOfTheTable)
{
    const double rates[] = { 22050.0, 32000.0, 44100.0, 47999.9, 88200.0, 96000.0, 176400.0, 192000.0 };
    constexpr double stepHz = 10.0;
    for (const auto rate : rates)
        for (const auto& table : tables)
        {
            SCOPED_TRACE (testing::Message() << table.name << " at " << rate << " Hz");
            const auto source = tableTaps (table.taps);
            const auto prepared = preparedAt (rate, source);

            // The same magnitude across the audible band that the rate can carry:
            // within 0.25 dB, or 1.5 dB where the table lies 20 to 40 dB down.
            const double topHz = std::min (20000.0, 0.45 * rate);
            const auto want = levelsDb (source, coplan_data::kernelRate, 20.0, topHz, stepHz);
            const auto got = levelsDb (prepared, rate, 20.0, topHz, stepHz);
            for (std::size_t i = 0; i < want.size(); ++i)
            {
                const double tolerance = want[i] > -20.0 ? 0.25 : want[i] > -40.0 ? 1.5
                                                                                  : HUGE_VAL;
                ASSERT_NEAR (got[i], want[i], tolerance) << "at " << 20.0 + stepHz * double (i) << " Hz";
            }

            // No images above the table's band.
            if (rate > 48000.0)
            {
                const double ceilingDb = levelsDb (source, coplan_data::kernelRate, 23000.0, 23000.0, 1.0)[0] + 1.0;
                const auto above = levelsDb (prepared, rate, 24000.0, 0.5 * rate, 25.0);
                EXPECT_LE (*std::max_element (above.begin(), above.end()), ceilingDb);
            }

            // Minimum phase: the energy arrives as early as in the table, so nothing
            // rings before an onset and the attack shaping lines up as at 48 kHz.
            // The fingers kernel's energy lies almost all in its first two taps and its
            // last percent in its top octave, which a rate below 44.1 kHz cannot carry:
            // there its 90 % point is held to one period of that rate, and alone.
            const bool topOctaveMissing = std::string (table.name) == "fingers" && rate < 44100.0;
            for (const double fraction : { 0.90, 0.99 })
            {
                if (fraction == 0.99 && topOctaveMissing)
                    continue;
                const double tableMs = energyPointMs (source, coplan_data::kernelRate, fraction);
                const double period = 1000.0 / (topOctaveMissing ? rate : 48000.0);
                const double tolerance = std::max (0.1 * tableMs, period) + 1.0e-9;
                EXPECT_NEAR (energyPointMs (prepared, rate, fraction), tableMs, tolerance) << fraction * 100 << " % energy point";
            }
        }
}

TEST (ResampleKernelRev, NearNativeRateBelowIsResampledNotCopied)
{
    coplan::CoplanEngine engine;
    engine.prepare (47999.9, 1);
    const auto source = tableTaps (coplan_data::firPick);
    std::vector<float> prepared;
    engine.resampleKernelRev (source, coplan_data::kernelTaps, coplan_data::kernelRate, prepared);
    ASSERT_EQ (prepared.size(), source.size());
    EXPECT_NE (prepared, std::vector<float> (source.rbegin(), source.rend()));
}
