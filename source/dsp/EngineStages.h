#pragma once

// The stages of the voicing engine, in the order a block passes through them:
// onset detector, attack shaper (one per voiced path), bite layer, tone tilt and
// bypass crossfade, with the per-block control smoothing they share. Each keeps
// its own state and coefficients; CoplanEngine wires them together.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <xmmintrin.h>

namespace coplan::stages
{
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
    return _mm_cvtss_f32 (_mm_min_ss (_mm_max_ss (_mm_set_ss (x), _mm_setzero_ps()), _mm_set_ss (1.0f)));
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

    /** Onset strengths (0 ... 1) of n input samples; returns the block's strongest
        (found alongside the recursion, where it costs next to nothing). */
    float process (const float* in, float* onset, int n) noexcept
    {
        // Both candidate steps are computed in the one-multiply-one-add form and the
        // comparison only selects between them, which keeps the recursion short and,
        // with the coefficients in locals, free of branches (on a noisy input the
        // comparisons are unpredictable).
        const float fastAttack = fastAttackCoef, slowAttack = slowAttackCoef, release = releaseCoef;
        const float fastAttackKeep = 1.0f - fastAttack, slowAttackKeep = 1.0f - slowAttack, releaseKeep = 1.0f - release;
        float f = fast, s = slow, strongest = 0.0f;
        for (int j = 0; j < n; ++j)
        {
            const float x = std::abs (in[j]);
            const float released = release * x;
            const float fastRise = fastAttackKeep * f + fastAttack * x, fastFall = releaseKeep * f + released;
            const float slowRise = slowAttackKeep * s + slowAttack * x, slowFall = releaseKeep * s + released;
            f = x > f ? fastRise : fastFall;
            s = x > s ? slowRise : slowFall;
            onset[j] = clampUnit (((f - s) / (s + silenceGuard) - leadThreshold) * fullScale);
            strongest = std::max (strongest, onset[j]);
        }
        fast = f;
        slow = s;
        return strongest;
    }

    void clearNonFiniteState() noexcept
    {
        clearIfNotFinite (fast);
        clearIfNotFinite (slow);
    }

private:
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

    /** gain is n floats of scratch space. */
    void process (float* voiced, const float* onset, Ramp attack, int n, float inverseN, float* gain) noexcept
    {
        // The gains first, as one vector-friendly pass, then the band split, whose
        // recursion is the only serial part.
        const float change = attack.end - attack.start;
        for (int j = 0; j < n; ++j)
            gain[j] = exponential ((attack.start + (static_cast<float> (j + 1) * change) * inverseN) * onset[j]);

        // Each one-pole step is written as keep * state + coef * input, so only one
        // multiply and one add sit on the recursion (half the latency of state += coef * (input - state)).
        const float c = coef, keep = 1.0f - coef;
        float s0 = low0, s1 = low1;
        for (int j = 0; j < n; ++j)
        {
            const float x = voiced[j];
            s0 = keep * s0 + c * x;
            s1 = keep * s1 + c * s0;
            voiced[j] = (x - s1) * gain[j] + s1;
        }
        low0 = s0;
        low1 = s1;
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

    void process (float* mix, Ramp lowGain, Ramp highGain, int n, float inverseN) noexcept
    {
        // The state in a local, so it stays in a register.
        const float c = coef, keep = 1.0f - coef;
        float low = lowPass;
        if (lowGain.isOne() && highGain.isOne())
        {
            // Neutral: the split only follows the signal, so a later tilt starts cleanly.
            for (int j = 0; j < n; ++j)
                low = keep * low + c * mix[j];
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                const float x = mix[j];
                low = keep * low + c * x;
                mix[j] = highGain.at (j, inverseN) * (x - low) + lowGain.at (j, inverseN) * low;
            }
        }
        lowPass = low;
    }

    void clearNonFiniteState() noexcept { clearIfNotFinite (lowPass); }

private:
    static constexpr float cornerRadiansPerSecond = 5026.5483f; // 2 pi x 800 Hz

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
