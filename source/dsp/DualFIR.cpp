#include "dsp/DualFIR.h"

#include "dsp/DualFIRPaths.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace coplan
{
namespace
{
constexpr std::size_t vectorAlignment = 64; // bytes: one cache line, the widest vector

int paddedTapCount (int length)
{
    return (length + simd::padTaps - 1) / simd::padTaps * simd::padTaps;
}

float* alignedStart (std::vector<float>& store)
{
    const auto address = reinterpret_cast<std::uintptr_t> (store.data());
    const auto skip = (vectorAlignment - address % vectorAlignment) % vectorAlignment;
    return store.data() + skip / sizeof (float);
}
} // namespace

bool DualFIR::isSupported (SimdPath path)
{
    switch (path)
    {
        case SimdPath::sse2:   return true;
        case SimdPath::avx2:   return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case SimdPath::avx512: return __builtin_cpu_supports ("avx512f");
    }
    return false;
}

SimdPath DualFIR::widestSupportedPath()
{
    if (isSupported (SimdPath::avx512))
        return SimdPath::avx512;
    if (isSupported (SimdPath::avx2))
        return SimdPath::avx2;
    return SimdPath::sse2;
}

void DualFIR::prepare (const float* reversedKernelA, const float* reversedKernelB, int length_, int maxBlock)
{
    prepare (reversedKernelA, reversedKernelB, length_, maxBlock, widestSupportedPath());
}

void DualFIR::prepare (const float* reversedKernelA, const float* reversedKernelB, int length_, int maxBlock, SimdPath path)
{
    kernelA = reversedKernelA;
    kernelB = reversedKernelB;
    length = std::max (0, length_);
    paddedLength = paddedTapCount (length);

    const auto block = static_cast<std::size_t> (std::max (0, maxBlock));
    const auto historySize = (length > 0 ? static_cast<std::size_t> (length - 1) : 0) + block;
    history.assign (historySize + static_cast<std::size_t> (paddedLength - length), 0.0f);

    const auto padded = static_cast<std::size_t> (paddedLength);
    paddedStore.assign (2 * padded + vectorAlignment / sizeof (float), 0.0f);
    auto* copyA = alignedStart (paddedStore);
    auto* copyB = copyA + padded;
    if (length > 0)
    {
        std::copy (kernelA, kernelA + length, copyA);
        std::copy (kernelB, kernelB + length, copyB);
    }
    paddedA = copyA;
    paddedB = copyB;

    switch (path)
    {
        case SimdPath::sse2:   dualLoop = simd::dualSse2;   singleLoop = simd::singleSse2;   break;
        case SimdPath::avx2:   dualLoop = simd::dualAvx2;   singleLoop = simd::singleAvx2;   break;
        case SimdPath::avx512: dualLoop = simd::dualAvx512; singleLoop = simd::singleAvx512; break;
    }
}

void DualFIR::reset()
{
    std::fill (history.begin(), history.end(), 0.0f);
}

void DualFIR::process (const float* in, float* outA, float* outB, int n, bool computeA, bool computeB)
{
    if (n <= 0)
        return;

    if (length == 0)
    {
        // No taps: the sum over an empty kernel is zero.
        if (computeA)
            std::fill (outA, outA + n, 0.0f);
        if (computeB)
            std::fill (outB, outB + n, 0.0f);
        return;
    }

    const auto count = static_cast<std::size_t> (n);
    const auto kept = static_cast<std::size_t> (length - 1);
    std::memmove (history.data() + kept, in, count * sizeof (float));
    // The padded taps read just past the newest sample; keep that slack silent so
    // an old non-finite sample there can never leak into the output.
    std::fill_n (history.data() + kept + count, paddedLength - length, 0.0f);

    if (computeA && computeB)
        dualLoop (history.data(), paddedA, paddedB, outA, outB, n, paddedLength);
    else if (computeA)
        singleLoop (history.data(), paddedA, outA, n, paddedLength);
    else if (computeB)
        singleLoop (history.data(), paddedB, outB, n, paddedLength);

    if (kept > 0)
        std::memmove (history.data(), history.data() + count, kept * sizeof (float));
}
} // namespace coplan
