/*
 * Filters one input stream through two FIR kernels by direct summation. prepare() zeroes the
 * history, stores one padded copy of each kernel per vector lane and selects the loops of the same
 * vector width. process() cuts a call into slices that fit the history; processSlice() appends the
 * samples, runs the dual or single loop, then slides the newest length - 1 samples to the front
 * for the next call. Until prepare() has run, length is zero and requested outputs are silence.
 */
#include "dsp/DualFIR.h"

#include "dsp/DualFIRPaths.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace coplan
{
namespace
{
constexpr std::size_t alignmentFloats = 16; // 64 bytes: a cache line, the widest vector

int vectorWidth (SimdPath path)
{
    switch (path)
    {
        case SimdPath::sse2:
            return 4;
        case SimdPath::avx2:
            return 8;
        case SimdPath::avx512:
            return 16;
    }
    return 4;
}

/** Index of the first 64-byte aligned element of the store. */
std::size_t alignedOffset (const std::vector<float>& store)
{
    // The result counts floats, not bytes: data 16 bytes past a boundary gives 16 - 4 = 12 floats,
    // or 48 bytes, to the next one. Stores therefore carry alignmentFloats spare elements.
    const auto misalignment = reinterpret_cast<std::uintptr_t> (store.data()) % (alignmentFloats * sizeof (float));
    return misalignment == 0 ? 0 : alignmentFloats - misalignment / sizeof (float);
}

/** Copies the kernel once per lane, copy s delayed by s taps, each paddedLength long. */
void storeShiftedCopies (const float* kernel, int length, int width, int paddedLength, float* destination)
{
    // Copy s against a window starting s floats early gives the same dot product as the plain
    // kernel against its own window, so an unaligned window can be read from an aligned address.
    // The gaps are not written, so the destination must already be zero.
    for (int shift = 0; shift < width; ++shift)
        std::copy (kernel, kernel + length, destination + shift * paddedLength + shift);
}
} // namespace

bool DualFIR::isSupported (SimdPath path)
{
    switch (path)
    {
        case SimdPath::sse2:
            return true;
        case SimdPath::avx2:
            // Both are tested because fused multiply-add is a processor feature separate from
            // AVX2.
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case SimdPath::avx512:
            return __builtin_cpu_supports ("avx512f");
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
    assert (isSupported (path));
    assert (length_ <= 0 || (reversedKernelA != nullptr && reversedKernelB != nullptr));

    kernelA = reversedKernelA;
    kernelB = reversedKernelB;
    length = std::max (0, length_);

    const int width = vectorWidth (path);
    // Rounds length + width - 1, the end of the most delayed copy, up to whole vectors: 10 taps at
    // width 8 need 17 floats and get (10 + 14) / 8 * 8 = 24.
    paddedLength = length > 0 ? (length + 2 * width - 2) / width * width : 0;

    blockCapacity = std::max (0, maxBlock);
    const auto block = static_cast<std::size_t> (blockCapacity);
    const auto historySize = (length > 0 ? static_cast<std::size_t> (length - 1) : 0) + block;
    history.assign (historySize + static_cast<std::size_t> (paddedLength - length) + alignmentFloats, 0.0f);
    historyOffset = alignedOffset (history);

    const auto copies = static_cast<std::size_t> (width) * static_cast<std::size_t> (paddedLength);
    kernelStore.assign (2 * copies + alignmentFloats, 0.0f);
    auto* copiesA = kernelStore.data() + alignedOffset (kernelStore);
    // B stays 64-byte aligned too: copies is a multiple of width squared, so at least a multiple
    // of 16 floats.
    auto* copiesB = copiesA + copies;
    if (length > 0)
    {
        storeShiftedCopies (kernelA, length, width, paddedLength, copiesA);
        storeShiftedCopies (kernelB, length, width, paddedLength, copiesB);
    }
    shiftedA = copiesA;
    shiftedB = copiesB;

    // The loops must match the width that laid out the copies above, so both follow from path.
    switch (path)
    {
        case SimdPath::sse2:
            dualLoop = simd::dualSse2;
            singleLoop = simd::singleSse2;
            break;
        case SimdPath::avx2:
            dualLoop = simd::dualAvx2;
            singleLoop = simd::singleAvx2;
            break;
        case SimdPath::avx512:
            dualLoop = simd::dualAvx512;
            singleLoop = simd::singleAvx512;
            break;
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

    assert (in != nullptr && (! computeA || outA != nullptr) && (! computeB || outB != nullptr));

    // Both cases must leave here: a zero capacity would never advance the slice loop, and a zero
    // length would make length - 1 wrap around as an unsigned size.
    if (length == 0 || blockCapacity == 0)
    {
        // No taps: the sum over an empty kernel is zero. No room: nothing to convolve with.
        if (computeA)
            std::fill (outA, outA + n, 0.0f);
        if (computeB)
            std::fill (outB, outB + n, 0.0f);
        return;
    }

    for (int done = 0; done < n; done += blockCapacity)
    {
        const int slice = std::min (blockCapacity, n - done);
        // A switched-off output may be null, so its pointer is not advanced.
        processSlice (in + done, computeA ? outA + done : outA, computeB ? outB + done : outB, slice, computeA, computeB);
    }
}

void DualFIR::processSlice (const float* in, float* outA, float* outB, int n, bool computeA, bool computeB)
{
    assert (n > 0 && n <= blockCapacity); // the history has room for one prepared block

    // Output i reads its window from h + i. With 4 taps and n = 2, h[0..2] holds old samples and
    // h[3..4] new ones; afterwards h[2..4] moves to the front.
    float* const h = history.data() + historyOffset;
    const auto count = static_cast<std::size_t> (n);
    const auto kept = static_cast<std::size_t> (length - 1);
    std::memmove (h + kept, in, count * sizeof (float));
    // The padded taps read just past the newest sample; keep that slack silent so
    // an old non-finite sample there can never leak into the output.
    std::fill_n (h + kept + count, paddedLength - length, 0.0f);

    // With both flags clear no loop runs, yet the history still advances below.
    if (computeA && computeB)
        dualLoop (h, shiftedA, shiftedB, outA, outB, n, paddedLength);
    else if (computeA)
        singleLoop (h, shiftedA, outA, n, paddedLength);
    else if (computeB)
        singleLoop (h, shiftedB, outB, n, paddedLength);

    if (kept > 0)
        std::memmove (h, h + count, kept * sizeof (float));
}
} // namespace coplan
