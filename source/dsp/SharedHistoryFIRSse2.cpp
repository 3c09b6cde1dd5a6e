// Baseline loops: SSE2 is part of every x86-64 processor.
#include "dsp/SharedHistoryFIRPaths.h"

#include <emmintrin.h>

namespace coplan::simd
{
namespace
{
struct Sse2
{
    using Reg = __m128;
    static constexpr int width = 4;
    static constexpr int registers = 16;
    /// One chain per phase: without fused multiply-adds only the add sits on a chain, so the
    /// registers go to rows instead (four of two kernels), which share each broadcast and each
    /// history vector. Two or four chains measured slower.
    static constexpr int chainsPerPhase = 1;
    static Reg load (const float* p) { return _mm_load_ps (p); }
    static Reg broadcast (const float* p) { return _mm_set1_ps (*p); }
    static void store (float* p, Reg v) { _mm_storeu_ps (p, v); }
    /** The 4 floats from p + s come from memory. */
    template <int s>
    static Reg shifted (Reg, Reg, const float* p)
    {
        return _mm_loadu_ps (p + s);
    }
    static Reg add (Reg a, Reg b) { return _mm_add_ps (a, b); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return _mm_add_ps (_mm_mul_ps (a, b), acc); }
    static float sum (Reg v)
    {
        const auto pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
    }
};
} // namespace
} // namespace coplan::simd

#include "dsp/SharedHistoryFIRLoops.h"

namespace coplan::simd
{
void convolveSse2 (const float* h, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength)
{
    convolveAny<Sse2> (h, kernels, outputs, kernelCount, n, paddedLength);
}
} // namespace coplan::simd
