#pragma once

// Blocked dot-product loops shared by the per-instruction-set translation units.
// Include only from a file compiled for the instruction set of its vector type V.
// Everything here has internal linkage, so code built for a wide instruction set
// can never be picked by the linker for a baseline caller.
//
// V provides: Reg, width, zero(), load() (aligned), loadu(), mulAdd(a, b, acc), sum().
// Several outputs are computed per pass so their accumulators form independent
// chains that hide the multiply-add latency, and each kernel vector loaded is
// used for all of them.

namespace coplan::simd
{
namespace
{
template <typename V, int outputs>
inline void dualBlock (const float* h, const float* ka, const float* kb, float* outA, float* outB, int paddedLength)
{
    typename V::Reg accA[outputs], accB[outputs];
#pragma GCC unroll 16
    for (int r = 0; r < outputs; ++r)
        accA[r] = accB[r] = V::zero();

    for (int t = 0; t < paddedLength; t += V::width)
    {
        const auto a = V::load (ka + t);
        const auto b = V::load (kb + t);
#pragma GCC unroll 16
        for (int r = 0; r < outputs; ++r)
        {
            const auto x = V::loadu (h + r + t);
            accA[r] = V::mulAdd (a, x, accA[r]);
            accB[r] = V::mulAdd (b, x, accB[r]);
        }
    }

#pragma GCC unroll 16
    for (int r = 0; r < outputs; ++r)
    {
        outA[r] = V::sum (accA[r]);
        outB[r] = V::sum (accB[r]);
    }
}

template <typename V, int outputs>
inline void singleBlock (const float* h, const float* k, float* out, int paddedLength)
{
    typename V::Reg acc[outputs];
#pragma GCC unroll 16
    for (int r = 0; r < outputs; ++r)
        acc[r] = V::zero();

    for (int t = 0; t < paddedLength; t += V::width)
    {
        const auto kv = V::load (k + t);
#pragma GCC unroll 16
        for (int r = 0; r < outputs; ++r)
            acc[r] = V::mulAdd (kv, V::loadu (h + r + t), acc[r]);
    }

#pragma GCC unroll 16
    for (int r = 0; r < outputs; ++r)
        out[r] = V::sum (acc[r]);
}

template <typename V, int outputs>
void dualLoop (const float* h, const float* ka, const float* kb, float* outA, float* outB, int n, int paddedLength)
{
    int i = 0;
    for (; i + outputs <= n; i += outputs)
        dualBlock<V, outputs> (h + i, ka, kb, outA + i, outB + i, paddedLength);
    for (; i < n; ++i)
        dualBlock<V, 1> (h + i, ka, kb, outA + i, outB + i, paddedLength);
}

template <typename V, int outputs>
void singleLoop (const float* h, const float* k, float* out, int n, int paddedLength)
{
    int i = 0;
    for (; i + outputs <= n; i += outputs)
        singleBlock<V, outputs> (h + i, k, out + i, paddedLength);
    for (; i < n; ++i)
        singleBlock<V, 1> (h + i, k, out + i, paddedLength);
}
} // namespace
} // namespace coplan::simd
