#include "dsp/CoplanEngine.h"
#include "dsp/KernelTables.h"

#include <gtest/gtest.h>

#include <cmath>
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
    { 22050.0, 236, false },  { 32000.0, 342, false },  { 44100.0, 471, false },
    { 47999.9, 512, false },  { 48000.0, 512, true },   { 48000.7, 512, true },
    { 88200.0, 941, false },  { 96000.0, 1024, false }, { 176400.0, 1882, false },
    { 192000.0, 2048, false },
};

std::vector<float> tableTaps (const float* taps)
{
    return { taps, taps + coplan_data::kernelTaps };
}

/** Linear interpolation of the 48 kHz response onto the new grid, scaled to the
    table's sum, in plain time order. */
std::vector<double> expectedResponse (const std::vector<float>& source, double rate)
{
    const double step = 48000.0 / rate;
    const auto count = std::size_t (std::ceil (double (source.size()) / step));
    std::vector<double> out (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const double pos = double (i) * step;
        const auto j = std::size_t (pos);
        const double a = j < source.size() ? source[j] : 0.0;
        const double b = j + 1 < source.size() ? source[j + 1] : 0.0;
        out[i] = a + (b - a) * (pos - double (j));
    }
    const double scale = std::accumulate (source.begin(), source.end(), 0.0) / std::accumulate (out.begin(), out.end(), 0.0);
    for (auto& tap : out)
        tap *= scale;
    return out;
}

double largestMagnitude (const std::vector<float>& taps)
{
    double largest = 0.0;
    for (const auto tap : taps)
        largest = std::max (largest, double (std::abs (tap)));
    return largest;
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

            // Single-precision steps, judged against the largest resampled tap (the
            // sum correction can scale a band-pass kernel well above its table).
            const auto expected = expectedResponse (source, row.rate);
            const double largestExpected = largestMagnitude (std::vector<float> (expected.begin(), expected.end()));
            for (std::size_t k = 0; k < prepared.size(); ++k)
                ASSERT_NEAR (prepared[prepared.size() - 1 - k], expected[k], 1.0e-6 * largestExpected) << "tap " << k;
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
