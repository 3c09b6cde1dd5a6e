#pragma once

// Blocked dot-product loops shared by the per-instruction-set translation units.
// Include only from a file compiled for the instruction set of its vector type V.
// Everything here has internal linkage, so code built for a wide instruction set
// can never be picked by the linker for a baseline caller.
//
// V provides: Reg, width, zero(), load() (aligned), mulAdd(a, b, acc), sum(), and
// sum4(a, b, c, d, out), which stores the four sums at out[0 ... 3].
//
// Output i = width * row + shift reads the history from i on. With the kernel
// stored once per shift, delayed by that shift (see DualFIRPaths.h), output i is
// the dot product of copy `shift` with the history from width * row: every load
// is aligned, and one history vector serves all shifts of its row. A tile holds
// `rows` x `shifts` accumulators, so each loaded vector feeds several multiply-adds
// and the accumulators form independent chains that hide the latency.

namespace coplan::simd
{
namespace
{
template <typename V, int rows, int shifts, int kernelCount>
inline void tile (const float* h, const float* const* kernels, int paddedLength, int firstShift, float* const* out)
{
    constexpr int width = V::width;
    typename V::Reg acc[kernelCount][rows][shifts];
#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r)
#pragma GCC unroll 8
            for (int s = 0; s < shifts; ++s)
                acc[k][r][s] = V::zero();

    for (int u = 0; u < paddedLength; u += width)
    {
        typename V::Reg x[rows];
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r)
            x[r] = V::load (h + r * width + u);

#pragma GCC unroll 4
        for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
            for (int s = 0; s < shifts; ++s)
            {
                const auto coefficients = V::load (kernels[k] + (firstShift + s) * paddedLength + u);
#pragma GCC unroll 8
                for (int r = 0; r < rows; ++r)
                    acc[k][r][s] = V::mulAdd (coefficients, x[r], acc[k][r][s]);
            }
    }

#pragma GCC unroll 4
    for (int k = 0; k < kernelCount; ++k)
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r)
        {
            float* const row = out[k] + r * width + firstShift;
            if constexpr (shifts % 4 == 0)
            {
                // Four neighbouring outputs reduced together: far fewer shuffles.
#pragma GCC unroll 8
                for (int s = 0; s < shifts; s += 4)
                    V::sum4 (acc[k][r][s], acc[k][r][s + 1], acc[k][r][s + 2], acc[k][r][s + 3], row + s);
            }
            else
            {
#pragma GCC unroll 8
                for (int s = 0; s < shifts; ++s)
                    row[s] = V::sum (acc[k][r][s]);
            }
        }
}

/** n outputs of kernelCount kernels: whole tiles first, then single rows, then single outputs. */
template <typename V, int rows, int shifts, int kernelCount>
void convolve (const float* h, const float* const* kernels, float* const* outputs, int n, int paddedLength)
{
    constexpr int width = V::width;
    float* out[kernelCount];
    const auto at = [&] (int i) {
        for (int k = 0; k < kernelCount; ++k)
            out[k] = outputs[k] + i;
        return out;
    };

    int i = 0;
    for (; i + rows * width <= n; i += rows * width)
        for (int s = 0; s < width; s += shifts)
            tile<V, rows, shifts, kernelCount> (h + i, kernels, paddedLength, s, at (i));
    for (; i + width <= n; i += width)
        for (int s = 0; s < width; s += shifts)
            tile<V, 1, shifts, kernelCount> (h + i, kernels, paddedLength, s, at (i));
    for (int s = 0; i + s < n; ++s)
        tile<V, 1, 1, kernelCount> (h + i, kernels, paddedLength, s, at (i));
}
} // namespace
} // namespace coplan::simd
