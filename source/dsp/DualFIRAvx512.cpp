// Loops for processors with AVX-512F (compiled with -mavx512f).
#include "dsp/DualFIRPaths.h"

#include <immintrin.h>

namespace coplan::simd
{
namespace
{
// The AVX-512 counterpart for the same template. Its 512-bit intrinsics need only AVX-512F, the
// one feature isSupported() tests for this path; one from another subset would need its own check
// and compile flag.
struct Avx512
{
    using Reg = __m512;
    static constexpr int width = 16;
    static Reg zero() { return _mm512_setzero_ps(); }
    // Faults unless p is a multiple of 64 bytes.
    static Reg load (const float* p) { return _mm512_load_ps (p); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return _mm512_fmadd_ps (a, b, acc); }
    static float sum (Reg v)
    {
        // Swaps the 256-bit halves, then neighbouring quarters, so every quarter ends up holding
        // the sum of all four and the lowest is enough. For 0 ... 15 it holds 24, 28, 32, 36,
        // which add up to 120. The full masks keep every lane.
        v = _mm512_add_ps (v, _mm512_maskz_shuffle_f32x4 (0xFFFF, v, v, _MM_SHUFFLE (1, 0, 3, 2)));
        v = _mm512_add_ps (v, _mm512_maskz_shuffle_f32x4 (0xFFFF, v, v, _MM_SHUFFLE (2, 3, 0, 1)));
        auto quad = _mm512_maskz_extractf32x4_ps (0xF, v, 0);
        quad = _mm_add_ps (quad, _mm_movehl_ps (quad, quad));
        return _mm_cvtss_f32 (_mm_add_ss (quad, _mm_shuffle_ps (quad, quad, 1)));
    }
    /** Stores (sum a, sum b, sum c, sum d): a transpose folded into the additions. */
    static void sum4 (Reg a, Reg b, Reg c, Reg d, float* out)
    {
        const auto ab = _mm512_add_ps (_mm512_maskz_unpacklo_ps (0xFFFF, a, b), _mm512_maskz_unpackhi_ps (0xFFFF, a, b));
        const auto cd = _mm512_add_ps (_mm512_maskz_unpacklo_ps (0xFFFF, c, d), _mm512_maskz_unpackhi_ps (0xFFFF, c, d));
        // Each quarter now holds its own subtotals in the order a, b, c, d; the two folds below
        // add the quarters together.
        auto lanes = _mm512_add_ps (_mm512_shuffle_ps (ab, cd, 0x44), _mm512_shuffle_ps (ab, cd, 0xEE));
        lanes = _mm512_add_ps (lanes, _mm512_maskz_shuffle_f32x4 (0xFFFF, lanes, lanes, _MM_SHUFFLE (1, 0, 3, 2)));
        lanes = _mm512_add_ps (lanes, _mm512_maskz_shuffle_f32x4 (0xFFFF, lanes, lanes, _MM_SHUFFLE (2, 3, 0, 1)));
        _mm_storeu_ps (out, _mm512_maskz_extractf32x4_ps (0xF, lanes, 0));
    }
};
} // namespace
} // namespace coplan::simd

#include "dsp/DualFIRLoops.h"

namespace coplan::simd
{
void dualAvx512 (const float* h, const float* kernelsA, const float* kernelsB, float* outA, float* outB, int n, int paddedLength)
{
    // Entry k of one array pairs with entry k of the other, so both must list A before B.
    const float* const kernels[] = { kernelsA, kernelsB };
    float* const outputs[] = { outA, outB };
    convolve<Avx512, 3, 4, 2> (h, kernels, outputs, n, paddedLength);
}

void singleAvx512 (const float* h, const float* kernels, float* out, int n, int paddedLength)
{
    convolve<Avx512, 4, 4, 1> (h, &kernels, &out, n, paddedLength);
}
} // namespace coplan::simd
