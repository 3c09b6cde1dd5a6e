// Baseline loops: SSE2 is part of every x86-64 processor.
#include "dsp/DualFIRPaths.h"

#include <emmintrin.h>

namespace coplan::simd
{
namespace
{
// Supplies the vector operations that the convolve template is instantiated with below, four
// floats at a time.
struct Sse2
{
    using Reg = __m128;
    static constexpr int width = 4;
    static Reg zero() { return _mm_setzero_ps(); }
    // An aligned load: p must sit on a 16-byte boundary, or the processor faults.
    static Reg load (const float* p) { return _mm_load_ps (p); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return _mm_add_ps (_mm_mul_ps (a, b), acc); }
    static float sum (Reg v)
    {
        // For (1, 2, 3, 4), the low lanes become 1 + 3 = 4 and 2 + 4 = 6, then add to 10.
        const auto pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
    }
    static void sum4 (Reg a, Reg b, Reg c, Reg d, float* out)
    {
        // Stored unaligned, so out may start at any float.
        _mm_storeu_ps (out, interleavedSums (a, b, c, d));
    }
    /** (sum a, sum b, sum c, sum d): a transpose folded into the additions. */
    static Reg interleavedSums (Reg a, Reg b, Reg c, Reg d)
    {
        // Gives (a0 + a2, b0 + b2, a1 + a3, b1 + b3); adding its two halves completes both sums.
        const auto ab = _mm_add_ps (_mm_unpacklo_ps (a, b), _mm_unpackhi_ps (a, b));
        const auto cd = _mm_add_ps (_mm_unpacklo_ps (c, d), _mm_unpackhi_ps (c, d));
        return _mm_add_ps (_mm_movelh_ps (ab, cd), _mm_movehl_ps (cd, ab));
    }
};
} // namespace
} // namespace coplan::simd

#include "dsp/DualFIRLoops.h"

namespace coplan::simd
{
void dualSse2 (const float* h, const float* kernelsA, const float* kernelsB, float* outA, float* outB, int n, int paddedLength)
{
    const float* const kernels[] = { kernelsA, kernelsB };
    float* const outputs[] = { outA, outB };
    convolve<Sse2, 2, 2, 2> (h, kernels, outputs, n, paddedLength);
}

void singleSse2 (const float* h, const float* kernels, float* out, int n, int paddedLength)
{
    // The parameters' addresses serve as one-element arrays, matching the pointer lists dualSse2
    // builds.
    convolve<Sse2, 2, 4, 1> (h, &kernels, &out, n, paddedLength);
}
} // namespace coplan::simd
