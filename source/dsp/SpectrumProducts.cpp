#include "dsp/SpectrumProducts.h"

namespace coplan
{
// On x86-64 the loop is built for the wider vector sets too and the widest the processor
// has is picked at load time; arm64 always has its one set.
#if defined(__x86_64__) && ! defined(__SANITIZE_ADDRESS__)
[[gnu::target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#endif
void accumulateProducts (const float* __restrict xRe, const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                         float* __restrict accRe, float* __restrict accIm, int count) noexcept
{
    xRe = static_cast<const float*> (__builtin_assume_aligned (xRe, 64));
    xIm = static_cast<const float*> (__builtin_assume_aligned (xIm, 64));
    hRe = static_cast<const float*> (__builtin_assume_aligned (hRe, 64));
    hIm = static_cast<const float*> (__builtin_assume_aligned (hIm, 64));
    accRe = static_cast<float*> (__builtin_assume_aligned (accRe, 64));
    accIm = static_cast<float*> (__builtin_assume_aligned (accIm, 64));
    // Whole groups of 16 values, so the loop vectorises without a remainder at any optimisation level.
    constexpr int group = 16;
    for (int first = 0; first < count; first += group)
#pragma GCC ivdep
        for (int i = first; i < first + group; ++i)
        {
            accRe[i] += xRe[i] * hRe[i] - xIm[i] * hIm[i];
            accIm[i] += xRe[i] * hIm[i] + xIm[i] * hRe[i];
        }
}
} // namespace coplan
