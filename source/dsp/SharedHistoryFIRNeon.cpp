// Loops for AArch64's Advanced SIMD (NEON), part of every 64-bit ARM processor.
#include "dsp/SharedHistoryFIRPaths.h"

#include <arm_neon.h>

namespace coplan::simd
{
namespace
{
struct Neon
{
    using Reg = float32x4_t;
    static constexpr int width = 4;
    static constexpr int registers = 32;
    /// Two chains leave registers for five rows of two kernels: ten independent multiply-adds
    /// a step, more than two pipelines' latency needs, for three loads.
    static constexpr int chainsPerPhase = 2;
    static Reg load (const float* p) { return vld1q_f32 (p); }
    static Reg broadcast (const float* p) { return vld1q_dup_f32 (p); }
    static void store (float* p, Reg v) { vst1q_f32 (p, v); }
    /** The 4 floats from p + s come from memory: a load leaves the vector pipelines, which
        a lane shift would take from the multiply-adds, free for them. */
    template <int s>
    static Reg shifted (Reg, Reg, const float* p)
    {
        return vld1q_f32 (p + s);
    }
    static Reg add (Reg a, Reg b) { return vaddq_f32 (a, b); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return vfmaq_f32 (acc, a, b); }
    static float sum (Reg v)
    {
        const float32x2_t pairs = vadd_f32 (vget_low_f32 (v), vget_high_f32 (v));
        return vget_lane_f32 (vpadd_f32 (pairs, pairs), 0);
    }
};
} // namespace
} // namespace coplan::simd

#include "dsp/SharedHistoryFIRLoops.h"

namespace coplan::simd
{
void convolveNeon (const float* h, const float* const* kernels, float* const* outputs, int kernelCount, int n, int paddedLength)
{
    convolveAny<Neon> (h, kernels, outputs, kernelCount, n, paddedLength);
}
} // namespace coplan::simd
