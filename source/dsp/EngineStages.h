#pragma once

// The stages of the voicing engine, in the order a block passes through them:
// onset detector, attack shaper (one per voiced path), bite layer, tone tilt and
// bypass crossfade, with the per-block control smoothing they share. Each keeps
// its own state and coefficients; CoplanEngine wires them together.
//
// The recursive stages process the instances of several engines side by side, one
// engine's channel each, in one loop: a recursion is a chain of latencies, and
// side by side the processor overlaps the chains. Each instance computes exactly
// what it would alone.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace coplan::stages
{
/** One value for each of `count` instances a stage runs side by side. */
template <typename T, int count>
using Each = T[static_cast<std::size_t> (count)];

//==============================================================================
/** One-pole coefficient for a time constant in seconds at the given rate, in single
    precision (the product is formed in double first). */
inline float timeConstantCoef (double seconds, double rate)
{
    return 1.0f - std::exp (-1.0f / static_cast<float> (seconds * rate));
}

/** x if it is a finite number, else 0. Written as a comparison the compiler vectorises
    (x - x is 0 only for finite x). */
inline float finiteOrSilence (float x)
{
    return x - x == 0.0f ? x : 0.0f;
}

/** x limited to 0 ... 1 without a branch (on a noisy input the test is unpredictable). */
inline float clampUnit (float x)
{
#if defined(__x86_64__)
    return _mm_cvtss_f32 (_mm_min_ss (_mm_max_ss (_mm_set_ss (x), _mm_setzero_ps()), _mm_set_ss (1.0f)));
#else
    // fmaxnm and fminnm: a NaN comes out 0 here too.
    return std::fmin (std::fmax (x, 0.0f), 1.0f);
#endif
}

/** e^x in single precision for |x| < 87, within about one unit in the last place
    (Cephes' expf). Inline and branch-free, unlike the C library's, so a block of
    them runs as vector code. The attack gains stay within +-0.7. */
inline float exponential (float x)
{
    constexpr float roundingShift = 12582912.0f; // 1.5 * 2^23: adding it rounds to a whole number
    const float k = (x * 1.44269504f + roundingShift) - roundingShift;
    const float r = (x - k * 0.693359375f) + k * 2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const auto exponentBits = static_cast<std::uint32_t> (static_cast<std::int32_t> (k) + 127) << 23;
    float twoToK;
    std::memcpy (&twoToK, &exponentBits, sizeof (twoToK));
    return (p * (r * r) + r + 1.0f) * twoToK;
}

/** Replaces a state that overflowed into an infinity or NaN with silence: a
    recursive filter would otherwise keep it for ever. */
inline void clearIfNotFinite (float& state)
{
    if (! std::isfinite (state))
        state = 0.0f;
}

//==============================================================================
/** A control's value at the start and end of a block; sample j of the block gets
    start + (j + 1) (end - start) / n, so the last one reaches end. */
struct Ramp
{
    float start, end;

    bool isZero() const noexcept { return start == 0.0f && end == 0.0f; }
    bool isOne() const noexcept { return start == 1.0f && end == 1.0f; }
    float at (int j, float inverseN) const noexcept { return start + (static_cast<float> (j + 1) * (end - start)) * inverseN; }
};

/** A control smoothed once per block towards its target and ramped across the block. */
class SmoothedControl
{
public:
    /** The ramp for this block. With snap (a first block) the control jumps to the target. */
    Ramp next (float target, float blockCoef, bool snap) noexcept
    {
        Ramp ramp { target, target };
        if (! snap)
        {
            ramp.start = value;
            ramp.end = ramp.start + (target - ramp.start) * blockCoef;
            if (std::abs (ramp.end - target) < settledWithin)
                ramp.end = target;
        }
        value = ramp.end;
        return ramp;
    }

private:
    static constexpr float settledWithin = 1.0e-6f;
    float value = 0.0f;
};

/** The smoothing coefficient of a block of n samples, 1 - e^(-n / time constant), for a
    time constant in samples. Hosts keep their block size, so the exponential is computed
    again only when n changes. */
class BlockSmoothing
{
public:
    void prepare (double seconds, double rate) noexcept
    {
        timeConstantSamples = static_cast<float> (seconds * rate);
        lastBlock = noBlock;
    }

    float coefficient (int n) noexcept
    {
        if (n != lastBlock)
        {
            lastBlock = n;
            coef = 1.0f - std::exp (-static_cast<float> (n) / timeConstantSamples);
        }
        return coef;
    }

private:
    static constexpr int noBlock = -1;
    float timeConstantSamples = 1.0f;
    int lastBlock = noBlock;
    float coef = 0.0f;
};

/** A control input's last finite value. */
class HeldControl
{
public:
    float update (float input) noexcept
    {
        if (std::isfinite (input))
            value = input;
        return value;
    }

private:
    float value = 0.0f;
};

//==============================================================================
/** Finds note onsets: a fast and a slow envelope follower on the rectified signal;
    the onset strength grows from 0 where the fast one leads the slow one by 15 %
    to 1 where it is twice the slow one. */
class OnsetDetector
{
public:
    void prepare (double rate)
    {
        fastAttackCoef = timeConstantCoef (fastAttackSeconds, rate);
        slowAttackCoef = timeConstantCoef (slowAttackSeconds, rate);
        releaseCoef = timeConstantCoef (releaseSeconds, rate);
    }

    void reset() noexcept { fast = slow = 0.0f; }

    /** Onset strengths (0 ... 1) of n samples of each detector's input, side by side;
        writes each one's strongest (found alongside the recursion, where it costs next
        to nothing). */
    template <int count>
    static void process (OnsetDetector* const* detectors, const float* const* in, float* const* onset, int n, float* strongest) noexcept
    {
        static_assert (count == 1 || count == 2, "the lanes hold two envelopes for each of at most two detectors");
        // The fast and slow envelopes of both detectors step together in one vector, each lane
        // with the scalar operations in their order, so each detector computes what it would
        // alone. Both candidate steps are computed and the comparison only selects between
        // them: the recursion stays short and free of branches (on a noisy input the
        // comparisons are unpredictable). Lanes: fast 0, slow 0, fast 1, slow 1.
        Lanes attack {}, attackKeep {}, release {}, releaseKeep {}, envelopes {}, top {};
        for (int c = 0; c < count; ++c)
        {
            const OnsetDetector& d = *detectors[c];
            attack[2 * c] = d.fastAttackCoef;
            attack[2 * c + 1] = d.slowAttackCoef;
            release[2 * c] = release[2 * c + 1] = d.releaseCoef;
            envelopes[2 * c] = d.fast;
            envelopes[2 * c + 1] = d.slow;
        }
        attackKeep = 1.0f - attack;
        releaseKeep = 1.0f - release;

        for (int j = 0; j < n; ++j)
        {
            const float first = std::abs (in[0][j]), second = count == 2 ? std::abs (in[count - 1][j]) : 0.0f;
            const Lanes x { first, first, second, second };
            const Lanes released = release * x;
            const Lanes rise = attackKeep * envelopes + attack * x, fall = releaseKeep * envelopes + released;
            envelopes = x > envelopes ? rise : fall;

            const Lanes fast = __builtin_shufflevector (envelopes, envelopes, 0, 2, 0, 2);
            const Lanes slow = __builtin_shufflevector (envelopes, envelopes, 1, 3, 1, 3);
            Lanes strength = ((fast - slow) / (slow + silenceGuard) - leadThreshold) * fullScale;
            // clampUnit's order: a NaN comes out 0.
            strength = strength > 0.0f ? strength : 0.0f;
            strength = strength < 1.0f ? strength : 1.0f;
            for (int c = 0; c < count; ++c)
                onset[c][j] = strength[c];
            top = top < strength ? strength : top;
        }
        for (int c = 0; c < count; ++c)
        {
            detectors[c]->fast = envelopes[2 * c];
            detectors[c]->slow = envelopes[2 * c + 1];
            strongest[c] = top[c];
        }
    }

    void clearNonFiniteState() noexcept
    {
        clearIfNotFinite (fast);
        clearIfNotFinite (slow);
    }

private:
    using Lanes = float __attribute__ ((vector_size (16)));

    static constexpr double fastAttackSeconds = 0.0005, slowAttackSeconds = 0.03, releaseSeconds = 0.15;
    static constexpr float leadThreshold = 0.15f; // the fast envelope 15 % above the slow one
    static constexpr float fullScale = 1.1764705f; // 1 / (1 - 0.15) as a float: full strength at twice the slow one
    static constexpr float silenceGuard = 1.0e-9f; // silence gives 0, not 0 / 0

    float fastAttackCoef = 0.0f, slowAttackCoef = 0.0f, releaseCoef = 0.0f;
    float fast = 0.0f, slow = 0.0f;
};

//==============================================================================
/** Shapes a voiced signal's high band on onsets: two cascaded one-pole low-passes
    split it at the band-split frequency, and only the part above is scaled, by
    e^(attack x onset strength). */
class AttackShaper
{
public:
    void prepare (double rate, float splitHz)
    {
        coef = 1.0f - std::exp (-twoPi * splitHz / static_cast<float> (rate));
    }

    void reset() noexcept { low0 = low1 = 0.0f; }

    /** Shapes n samples of each shaper's voiced signal in place, side by side, with its
        own attack ramp; gain is n floats of scratch space for each. */
    template <int count>
    static void process (AttackShaper* const* shapers, float* const* voiced, const float* const* onset, const Ramp* attack, int n,
                         float inverseN, float* const* gain) noexcept
    {
        // The gains first, as vector-friendly passes, then the band splits, whose
        // recursions are the only serial part.
        for (int c = 0; c < count; ++c)
        {
            const float start = attack[c].start, change = attack[c].end - attack[c].start;
            for (int j = 0; j < n; ++j)
                gain[c][j] = exponential ((start + (static_cast<float> (j + 1) * change) * inverseN) * onset[c][j]);
        }

        // Each one-pole step is written as keep * state + coef * input, so only one
        // multiply and one add sit on the recursion (half the latency of state += coef * (input - state)).
        Each<float, count> k, keep, s0, s1;
        for (int c = 0; c < count; ++c)
        {
            k[c] = shapers[c]->coef;
            keep[c] = 1.0f - k[c];
            s0[c] = shapers[c]->low0;
            s1[c] = shapers[c]->low1;
        }
        for (int j = 0; j < n; ++j)
        {
#pragma GCC unroll 4
            for (int c = 0; c < count; ++c)
            {
                const float x = voiced[c][j];
                s0[c] = keep[c] * s0[c] + k[c] * x;
                s1[c] = keep[c] * s1[c] + k[c] * s0[c];
                voiced[c][j] = (x - s1[c]) * gain[c][j] + s1[c];
            }
        }
        for (int c = 0; c < count; ++c)
        {
            shapers[c]->low0 = s0[c];
            shapers[c]->low1 = s1[c];
        }
    }

    void clearNonFiniteState() noexcept
    {
        clearIfNotFinite (low0);
        clearIfNotFinite (low1);
    }

private:
    static constexpr float twoPi = 6.2831855f;

    float coef = 0.0f;
    float low0 = 0.0f, low1 = 0.0f;
};

//==============================================================================
/** The bite layer: the input through the bite kernel, saturated and added to the
    mix only while the onset gate is open. */
class BiteLayer
{
public:
    /** Without a kernel the layer is off. Sizes the band for blocks of up to maxBlock
        samples; the engine's convolver writes it. */
    void prepare (bool hasKernel, int maxBlock)
    {
        available = hasKernel;
        output.assign (static_cast<std::size_t> (std::max (0, maxBlock)), 0.0f);
    }

    bool isAvailable() const noexcept { return available; }

    /** Whether this block's band is heard. Its sum counts only where the gate is open,
        so in a block whose strongest onset leaves the gate shut (and with skipUnheard
        set) the convolution need only advance its history: the output is the same,
        for a fraction of the work. */
    bool isHeard (Ramp amount, float strongestOnset, bool skipUnheard) const noexcept
    {
        return available && ! amount.isZero() && ! (skipUnheard && strongestOnset <= gateOpensAt);
    }

    /** Where the convolver writes the band of a heard block. */
    float* band() noexcept { return output.data(); }

    /** Adds the gated band, scaled by the amount, to mix. */
    void addTo (const float* onset, Ramp amount, float* mix, int n, float inverseN) const noexcept
    {
        const float* const band = output.data();
        for (int j = 0; j < n; ++j)
        {
            const float d = drive * band[j];
            const float saturated = (d / (std::abs (d) + 1.0f)) * ceiling;
            const float gate = std::max (0.0f, (onset[j] - gateOpensAt) * gateSlope);
            mix[j] += gate * (saturated * amount.at (j, inverseN));
        }
    }

private:
    // x / (1 + |x|) on six times the band, scaled back: small signals pass at unit
    // gain, large ones level off at 1/6.
    static constexpr float drive = 6.0f;
    static constexpr float ceiling = 0.16666667f; // 1 / 6 as a float
    // The gate opens at an onset strength of 0.25 and is fully open at 1.
    static constexpr float gateOpensAt = 0.25f;
    static constexpr float gateSlope = 1.3333334f; // 1 / (1 - 0.25) as a float

    std::vector<float> output;
    bool available = false;
};

//==============================================================================
/** Tilts the spectrum around 800 Hz: a one-pole low-pass splits the mix, the low
    part takes one gain and the rest the other. */
class ToneTilt
{
public:
    void prepare (double rate) { coef = 1.0f - std::exp (-cornerRadiansPerSecond / static_cast<float> (rate)); }

    void reset() noexcept { lowPass = 0.0f; }

    /** Whether the tilt leaves the signal as it is in a block with these gains. */
    static bool isNeutral (Ramp lowGain, Ramp highGain) noexcept { return lowGain.isOne() && highGain.isOne(); }

    /** Neutral: the splits only follow the signals, side by side, so a later tilt starts cleanly. */
    template <int count>
    static void follow (ToneTilt* const* tilts, const float* const* mix, int n) noexcept
    {
        // The states in locals, so they stay in registers.
        Each<float, count> k, keep, low;
        load<count> (tilts, k, keep, low);
        for (int j = 0; j < n; ++j)
#pragma GCC unroll 4
            for (int c = 0; c < count; ++c)
                low[c] = keep[c] * low[c] + k[c] * mix[c][j];
        store<count> (tilts, low);
    }

    /** Tilts n samples of each mix in place, side by side, each with its own gains. */
    template <int count>
    static void tilt (ToneTilt* const* tilts, float* const* mix, const Ramp* lowGain, const Ramp* highGain, int n, float inverseN) noexcept
    {
        Each<float, count> k, keep, low;
        load<count> (tilts, k, keep, low);
        for (int j = 0; j < n; ++j)
        {
#pragma GCC unroll 4
            for (int c = 0; c < count; ++c)
            {
                const float x = mix[c][j];
                low[c] = keep[c] * low[c] + k[c] * x;
                mix[c][j] = highGain[c].at (j, inverseN) * (x - low[c]) + lowGain[c].at (j, inverseN) * low[c];
            }
        }
        store<count> (tilts, low);
    }

    void clearNonFiniteState() noexcept { clearIfNotFinite (lowPass); }

private:
    static constexpr float cornerRadiansPerSecond = 5026.5483f; // 2 pi x 800 Hz

    template <int count>
    static void load (ToneTilt* const* tilts, Each<float, count>& k, Each<float, count>& keep, Each<float, count>& low) noexcept
    {
        for (int c = 0; c < count; ++c)
        {
            k[c] = tilts[c]->coef;
            keep[c] = 1.0f - k[c];
            low[c] = tilts[c]->lowPass;
        }
    }

    template <int count>
    static void store (ToneTilt* const* tilts, const Each<float, count>& low) noexcept
    {
        for (int c = 0; c < count; ++c)
            tilts[c]->lowPass = low[c];
    }

    float coef = 0.0f;
    float lowPass = 0.0f;
};

//==============================================================================
/** Crossfades the processed signal against the untouched input with a 10 ms
    one-pole, landing exactly on either once within 1e-4 of it. Only finite numbers
    leave it: a bad input sample is silence here too, and so is a sum that overflowed. */
class BypassCrossfade
{
public:
    void prepare (double rate) { coef = timeConstantCoef (crossfadeSeconds, rate); }

    void process (const float* input, const float* processed, float* out, bool bypassed, bool snap, int n) noexcept
    {
        const float target = bypassed ? 1.0f : 0.0f;
        if (snap)
            mix = target;

        if (mix == target)
        {
            const float* const chosen = bypassed ? input : processed;
            for (int j = 0; j < n; ++j)
                out[j] = finiteOrSilence (chosen[j]);
            return;
        }

        for (int j = 0; j < n; ++j)
        {
            mix += coef * (target - mix);
            out[j] = finiteOrSilence ((1.0f - mix) * processed[j] + mix * finiteOrSilence (input[j]));
        }
        if (std::abs (mix - target) < landingDistance)
            mix = target;
    }

private:
    static constexpr double crossfadeSeconds = 0.01;
    static constexpr float landingDistance = 1.0e-4f;

    float coef = 0.0f;
    float mix = 0.0f; ///< 0 = processed, 1 = input
};
} // namespace coplan::stages
