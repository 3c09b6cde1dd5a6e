// Loops for processors with AVX2 and fused multiply-add (compiled with -mavx2 -mfma).
#include "dsp/SharedHistoryFIRPaths.h"

#include <immintrin.h>

namespace coplan::simd
{
namespace
{
struct Avx2
{
    using Reg = __m256;
    static constexpr int width = 8;
    static constexpr int registers = 16;
    /// Two chains per phase: with more, two kernels leave registers for tiles of one row, where
    /// every multiply-add costs a broadcast and a shift of its own (twice the time, measured).
    /// Two leave room for two rows, still enough independent multiply-adds to hide their latency.
    static constexpr int chainsPerPhase = 2;
    static Reg load (const float* p) { return _mm256_load_ps (p); }
    static Reg broadcast (const float* p) { return _mm256_broadcast_ss (p); }
    static void store (float* p, Reg v) { _mm256_storeu_ps (p, v); }
    /** No shift across the whole register here: the 8 floats from p + s come from memory. */
    template <int s>
    static Reg shifted (Reg, Reg, const float* p)
    {
        return _mm256_loadu_ps (p + s);
    }
    static Reg add (Reg a, Reg b) { return _mm256_add_ps (a, b); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return _mm256_fmadd_ps (a, b, acc); }
    static float sum (Reg v)
    {
        auto quad = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
        quad = _mm_add_ps (quad, _mm_movehl_ps (quad, quad));
        return _mm_cvtss_f32 (_mm_add_ss (quad, _mm_shuffle_ps (quad, quad, 1)));
    }
};
} // namespace
} // namespace coplan::simd

#include "dsp/SharedHistoryFIRLoops.h"

namespace coplan::simd
{
void convolveAvx2 (const float* h, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength)
{
    convolveAny<Avx2> (h, kernels, outputs, kernelCount, n, paddedLength);
}
} // namespace coplan::simd
