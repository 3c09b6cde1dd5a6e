// Loops for processors with AVX-512F (compiled with -mavx512f).
#include "dsp/SharedHistoryFIRPaths.h"

#include <immintrin.h>

namespace coplan::simd
{
namespace
{
struct Avx512
{
    using Reg = __m512;
    static constexpr int width = 16;
    static constexpr int registers = 32;
    /// Two chains per phase: the kernels convolved directly are at most a few hundred taps,
    /// so more chains would mostly add sums at the end of each output. Two leave registers
    /// for five rows of two kernels, enough independent multiply-adds to keep both units busy.
    static constexpr int chainsPerPhase = 2;
    static Reg load (const float* p) { return _mm512_load_ps (p); }
    static Reg broadcast (const float* p) { return _mm512_set1_ps (*p); }
    static void store (float* p, Reg v) { _mm512_storeu_ps (p, v); }
    static Reg add (Reg a, Reg b) { return _mm512_add_ps (a, b); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return _mm512_fmadd_ps (a, b, acc); }
    /** The 16 floats from p + s, made from the aligned vectors at p and p + 16 without a
        load across a cache line (such a load takes two cycles). */
    template <int s>
    static Reg shifted (Reg lo, Reg hi, const float*)
    {
        if constexpr (s == 0)
            return lo;
        else
            return _mm512_castsi512_ps (_mm512_maskz_alignr_epi32 (0xFFFF, _mm512_castps_si512 (hi), _mm512_castps_si512 (lo), s));
    }
    static float sum (Reg v)
    {
        v = _mm512_add_ps (v, _mm512_maskz_shuffle_f32x4 (0xFFFF, v, v, _MM_SHUFFLE (1, 0, 3, 2)));
        v = _mm512_add_ps (v, _mm512_maskz_shuffle_f32x4 (0xFFFF, v, v, _MM_SHUFFLE (2, 3, 0, 1)));
        auto quad = _mm512_maskz_extractf32x4_ps (0xF, v, 0);
        quad = _mm_add_ps (quad, _mm_movehl_ps (quad, quad));
        return _mm_cvtss_f32 (_mm_add_ss (quad, _mm_shuffle_ps (quad, quad, 1)));
    }
};
} // namespace
} // namespace coplan::simd

#include "dsp/SharedHistoryFIRLoops.h"

namespace coplan::simd
{
void convolveAvx512 (const float* h, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength)
{
    convolveAny<Avx512> (h, kernels, outputs, kernelCount, n, paddedLength);
}
} // namespace coplan::simd
