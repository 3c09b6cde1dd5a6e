#pragma once

// Signals, a double-precision reference and a block-by-block runner for the convolver tests.

#include "dsp/SharedHistoryFIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace convolver_testing
{
inline std::vector<float> randomSignal (std::size_t size, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> signal (size);
    for (auto& x : signal)
        x = value (random);
    return signal;
}

/** Direct double-precision convolution with a reversed kernel (kernel[k] = h[L - 1 - k]). */
struct Reference
{
    std::vector<double> value, scale; // scale: sum of |products|, to judge float rounding
};

inline Reference referenceConvolution (const std::vector<float>& reversedKernel, const std::vector<float>& input)
{
    const auto taps = reversedKernel.size();
    Reference ref { std::vector<double> (input.size()), std::vector<double> (input.size()) };
    for (std::size_t i = 0; i < input.size(); ++i)
        for (std::size_t m = 0; m < taps && m <= i; ++m)
        {
            const double product = double (reversedKernel[taps - 1 - m]) * double (input[i - m]);
            ref.value[i] += product;
            ref.scale[i] += std::abs (product);
        }
    return ref;
}

/** Block sizes cycling through the awkward ones, up to maxBlock. */
inline std::vector<int> blockSizes (std::size_t total, int maxBlock, unsigned seed)
{
    const int fixed[] = { 1, 7, 64, 512, 3, 16, 17, 255 };
    std::mt19937 random (seed);
    std::vector<int> sizes;
    for (std::size_t done = 0, index = 0; done < total; ++index)
    {
        int size = index < std::size (fixed) ? fixed[index] : std::uniform_int_distribution<int> (1, maxBlock) (random);
        size = std::min ({ size, maxBlock, int (total - done) });
        sizes.push_back (size);
        done += std::size_t (size);
    }
    return sizes;
}

struct Outputs
{
    std::vector<float> a, b, c;
};

/** Which of the three outputs a block asks for. */
using Asked = std::array<bool, coplan::SharedHistoryFIR::maxKernels>;

/** Runs a whole signal through a convolver in the given blocks, asking per block for the
    outputs the caller chooses; an output not asked for keeps its NaN. */
template <typename Convolver, typename Choice>
Outputs run (Convolver& fir, const std::vector<float>& input, const std::vector<int>& sizes, Choice askedInBlock)
{
    Outputs out { std::vector<float> (input.size(), NAN), std::vector<float> (input.size(), NAN), std::vector<float> (input.size(), NAN) };
    std::size_t pos = 0;
    for (std::size_t block = 0; block < sizes.size(); ++block)
    {
        const Asked asked = askedInBlock (block);
        fir.process (input.data() + pos,
                     { asked[0] ? out.a.data() + pos : nullptr, asked[1] ? out.b.data() + pos : nullptr, asked[2] ? out.c.data() + pos : nullptr },
                     sizes[block]);
        pos += std::size_t (sizes[block]);
    }
    return out;
}

/** Each output sample asked for matches its reference within float rounding (1e-5 of the sum of
    the products' magnitudes); each one not asked for keeps the NaN run() put there. */
template <typename Choice>
void expectOutputsMatchReferences (const Outputs& out, const Reference (&refs)[3], const std::vector<int>& sizes, Choice askedInBlock)
{
    const std::vector<float>* outputs[] = { &out.a, &out.b, &out.c };
    std::size_t pos = 0;
    for (std::size_t block = 0; block < sizes.size(); ++block)
        for (int j = 0; j < sizes[block]; ++j, ++pos)
            for (std::size_t k = 0; k < std::size (outputs); ++k)
            {
                const float got = (*outputs[k])[pos];
                if (askedInBlock (block)[k])
                    ASSERT_NEAR (got, refs[k].value[pos], 1.0e-5 * refs[k].scale[pos] + 1.0e-30) << "kernel " << k << ", sample " << pos;
                else
                    ASSERT_TRUE (std::isnan (got)) << "kernel " << k << " written without being asked for, sample " << pos;
            }
}

// Which outputs each block asks for, all three, each alone, pairs and none in turn: the
// stream must follow in every case, and a kernel asked again after a pause come back whole.
inline const Asked askPatterns[] = { { true, true, true }, { true, false, false }, { false, true, true }, { true, false, true }, { false, true, false }, { false, false, false }, { false, false, true } };
inline const auto changingOutputs = [] (std::size_t block) { return askPatterns[block % std::size (askPatterns)]; };

inline const auto allOutputs = [] (std::size_t) { return Asked { true, true, true }; };

inline std::vector<coplan::SimdPath> supportedPaths()
{
    std::vector<coplan::SimdPath> paths;
    for (auto path : { coplan::SimdPath::sse2, coplan::SimdPath::avx2, coplan::SimdPath::avx512, coplan::SimdPath::neon })
        if (coplan::SharedHistoryFIR::isSupported (path))
            paths.push_back (path);
    return paths;
}

// The prepared tap counts at 22.05, 32, 44.1, 48, 88.2, 96, 176.4 and 192 kHz.
inline const int preparedLengths[] = { 236, 342, 471, 512, 941, 1024, 1882, 2048 };
} // namespace convolver_testing
