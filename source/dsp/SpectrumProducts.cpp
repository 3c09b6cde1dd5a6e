#include "dsp/SpectrumProducts.h"

namespace coplan
{
// On x86-64 the loop is built for the wider vector sets too and the widest the processor
// has is picked at load time; arm64 always has its one set.
#if defined(__x86_64__) && ! defined(__SANITIZE_ADDRESS__)
[[gnu::target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#endif
void sumProducts (const float* const* inputs, const float* partitions, int partitionCount, int stride, float* out) noexcept
{
    // A group of bins at a time, its sums kept in registers over every partition, so each
    // input and kernel value is read once and the sums are written once.
    constexpr int group = 16;
    const auto spectrumFloats = 2 * static_cast<std::size_t> (stride);
    for (int first = 0; first < stride; first += group)
    {
        float sumRe[group] {}, sumIm[group] {};
        for (int p = 0; p < partitionCount; ++p)
        {
            const float* const x = static_cast<const float*> (__builtin_assume_aligned (inputs[p] + first, 64));
            const float* const h = static_cast<const float*> (__builtin_assume_aligned (partitions + static_cast<std::size_t> (p) * spectrumFloats + first, 64));
#pragma GCC ivdep
            for (int i = 0; i < group; ++i)
            {
                const float xRe = x[i], xIm = x[stride + i], hRe = h[i], hIm = h[stride + i];
                sumRe[i] += xRe * hRe - xIm * hIm;
                sumIm[i] += xRe * hIm + xIm * hRe;
            }
        }
        float* const pair = out + 2 * first;
#pragma GCC ivdep
        for (int i = 0; i < group; ++i)
        {
            pair[2 * i] = sumRe[i];
            pair[2 * i + 1] = sumIm[i];
        }
    }
}
} // namespace coplan
