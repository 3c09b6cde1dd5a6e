#include "dsp/SharedHistoryFIR.h"

#include "dsp/SharedHistoryFIRPaths.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace coplan
{
namespace
{
constexpr std::size_t alignmentFloats = AlignedFloats::alignmentFloats;

int vectorWidth (SimdPath path)
{
    switch (path)
    {
        case SimdPath::sse2:
        case SimdPath::neon:
            return 4;
        case SimdPath::avx2:
            return 8;
        case SimdPath::avx512:
            return 16;
    }
    return 4;
}

/** Input appended between two moves of the history back to its front, in kernel lengths:
    the move costs a window's worth of copying, so it comes this rarely. */
constexpr std::size_t kernelLengthsBetweenMoves = 8;

/** Floats kept readable past the padded slack: the loops read whole aligned vectors
    beyond the last output's window, and discard the lanes outside it. */
constexpr std::size_t readMargin = 2 * alignmentFloats;
} // namespace

bool SharedHistoryFIR::isSupported (SimdPath path)
{
    switch (path)
    {
#if defined(__x86_64__)
        case SimdPath::sse2:
            return true;
        case SimdPath::avx2:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case SimdPath::avx512:
            return __builtin_cpu_supports ("avx512f");
#elif defined(__aarch64__)
        case SimdPath::neon:
            return true;
#endif
        default:
            return false; // another processor family's
    }
}

SimdPath SharedHistoryFIR::widestSupportedPath()
{
#if defined(__aarch64__)
    return SimdPath::neon;
#else
    if (isSupported (SimdPath::avx512))
        return SimdPath::avx512;
    if (isSupported (SimdPath::avx2))
        return SimdPath::avx2;
    return SimdPath::sse2;
#endif
}

void SharedHistoryFIR::prepare (const Kernels& reversedKernels, int length_, int maxBlock)
{
    prepare (reversedKernels, length_, maxBlock, widestSupportedPath());
}

void SharedHistoryFIR::prepare (const Kernels& reversedKernels, int length_, int maxBlock, SimdPath path)
{
    assert (isSupported (path));

    length = std::max (0, length_);

    const int width = vectorWidth (path);
    paddedLength = (length + width - 1) / width * width;

    blockCapacity = std::max (0, maxBlock);
    const auto kept = static_cast<std::size_t> (std::max (0, length - 1));
    const auto room = std::max (static_cast<std::size_t> (blockCapacity), kernelLengthsBetweenMoves * static_cast<std::size_t> (length));
    history.assign (kept + room + static_cast<std::size_t> (paddedLength - length) + readMargin);
    filled = kept;

    const auto stride = static_cast<std::size_t> (paddedLength);
    kernelStore.assign (maxKernels * stride);
    float* store = kernelStore.data();
    for (std::size_t k = 0; k < maxKernels; ++k, store += stride)
    {
        padded[k] = length > 0 && reversedKernels[k] != nullptr ? store : nullptr;
        if (padded[k] != nullptr)
            std::copy_n (reversedKernels[k], length, store);
    }

    switch (path)
    {
#if defined(__x86_64__)
        case SimdPath::sse2:
            loop = simd::convolveSse2;
            break;
        case SimdPath::avx2:
            loop = simd::convolveAvx2;
            break;
        case SimdPath::avx512:
            loop = simd::convolveAvx512;
            break;
#elif defined(__aarch64__)
        case SimdPath::neon:
            loop = simd::convolveNeon;
            break;
#endif
        default:
            break; // not supported here, as asserted above
    }
}

void SharedHistoryFIR::reset()
{
    std::fill_n (history.data(), history.size(), 0.0f);
    filled = static_cast<std::size_t> (std::max (0, length - 1));
}

void SharedHistoryFIR::process (const float* in, const Outputs& outputs, int n)
{
    if (n <= 0)
        return;

    assert (in != nullptr);

    if (length == 0 || blockCapacity == 0)
    {
        // No taps: the sum over an empty kernel is zero. No room: nothing to convolve with.
        for (auto* out : outputs)
            if (out != nullptr)
                std::fill (out, out + n, 0.0f);
        return;
    }

    for (int done = 0; done < n; done += blockCapacity)
    {
        Outputs slice = outputs;
        for (auto*& out : slice)
            if (out != nullptr)
                out += done;
        processSlice (in + done, slice, std::min (blockCapacity, n - done));
    }
}

void SharedHistoryFIR::processSlice (const float* in, const Outputs& outputs, int n)
{
    assert (n > 0 && n <= blockCapacity); // the history has room for one prepared block

    float* const h = history.data();
    const auto count = static_cast<std::size_t> (n);
    const auto kept = static_cast<std::size_t> (length - 1);
    const auto slack = static_cast<std::size_t> (paddedLength - length);

    // The loops need the window on an aligned vector. When it runs out of room it moves
    // back to the front; when a call of a size that is not a whole number of vectors
    // left it off one, it moves back onto the one below.
    const auto start = filled - kept;
    const auto roomLeft = history.size() - filled;
    const auto alignedStart = roomLeft < count + slack + readMargin ? 0 : start - start % alignmentFloats;
    if (alignedStart != start)
    {
        std::memmove (h + alignedStart, h + start, kept * sizeof (float));
        filled = alignedStart + kept;
    }
    std::memmove (h + filled, in, count * sizeof (float));
    // The padded taps read just past the newest sample; keep that slack silent so
    // an old sample there, finite or not, can never leak into the output.
    std::fill_n (h + filled + count, slack, 0.0f);

    const float* const window = h + filled - kept;
    assert (reinterpret_cast<std::uintptr_t> (window) % (alignmentFloats * sizeof (float)) == 0);
    // The kernels asked for, in one pass: each history vector serves all of them.
    const float* kernels[maxKernels];
    float* asked[maxKernels];
    int kernelCount = 0;
    for (std::size_t k = 0; k < maxKernels; ++k)
    {
        if (outputs[k] == nullptr)
            continue;
        if (padded[k] == nullptr)
        {
            std::fill_n (outputs[k], n, 0.0f); // the sum over an absent kernel
            continue;
        }
        kernels[kernelCount] = padded[k];
        asked[kernelCount++] = outputs[k];
    }
    if (kernelCount > 0)
        loop (window, kernels, asked, kernelCount, n, paddedLength);

    filled += count;
}
} // namespace coplan
