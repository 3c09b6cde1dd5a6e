// Loops for processors with AVX2 and fused multiply-add (compiled with -mavx2 -mfma).
#include "dsp/DualFIRPaths.h"

#include <immintrin.h>

namespace coplan::simd
{
namespace
{
// The AVX2 operations that the shared loop template is instantiated with; width must agree with
// vectorWidth() in DualFIR.cpp, which sets the kernel layout.
struct Avx2
{
    using Reg = __m256;
    static constexpr int width = 8;
    static Reg zero() { return _mm256_setzero_ps(); }
    // Faults unless p is a multiple of 32 bytes.
    static Reg load (const float* p) { return _mm256_load_ps (p); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return _mm256_fmadd_ps (a, b, acc); }
    static float sum (Reg v)
    {
        // Folds the upper half onto the lower, then pairs, then the last two lanes: 1 ... 8
        // becomes 6, 8, 10, 12, then 16, 20, then 36. Another order could round differently.
        auto quad = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        quad = _mm_add_ps (quad, _mm_movehl_ps (quad, quad));
        return _mm_cvtss_f32 (_mm_add_ss (quad, _mm_shuffle_ps (quad, quad, 1)));
    }
    /** Stores (sum a, sum b, sum c, sum d): a transpose folded into the additions. */
    static void sum4 (Reg a, Reg b, Reg c, Reg d, float* out)
    {
        // Each 128-bit half of ab now holds two partial sums of a interleaved with two of b; the
        // shuffles below bring them together as a, b, c, d before the halves are added.
        const auto ab = _mm256_add_ps (_mm256_unpacklo_ps (a, b), _mm256_unpackhi_ps (a, b));
        const auto cd = _mm256_add_ps (_mm256_unpacklo_ps (c, d), _mm256_unpackhi_ps (c, d));
        const auto lanes = _mm256_add_ps (_mm256_shuffle_ps (ab, cd, 0x44), _mm256_shuffle_ps (ab, cd, 0xEE));
        _mm_storeu_ps (out, _mm_add_ps (_mm256_castps256_ps128 (lanes), _mm256_extractf128_ps (lanes, 1)));
    }
};
} // namespace
} // namespace coplan::simd

#include "dsp/DualFIRLoops.h"

namespace coplan::simd
{
void dualAvx2 (const float* h, const float* kernelsA, const float* kernelsB, float* outA, float* outB, int n, int paddedLength)
{
    const float* const kernels[] = { kernelsA, kernelsB };
    float* const outputs[] = { outA, outB };
    convolve<Avx2, 2, 2, 2> (h, kernels, outputs, n, paddedLength);
}

void singleAvx2 (const float* h, const float* kernels, float* out, int n, int paddedLength)
{
    // The addresses of the two parameters serve as one-element arrays, the form the template
    // takes.
    convolve<Avx2, 3, 4, 1> (h, &kernels, &out, n, paddedLength);
}
} // namespace coplan::simd
