#include "dsp/CoplanEngine.h"

#include "dsp/MinimumPhase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

namespace coplan
{
namespace
{
/** Gain for a level in dB limited to +-24 dB: 10 ^ (0.05 dB), in single precision. */
float levelGain (float db)
{
    const float exponent = db < -24.0f ? -1.2f : db > 24.0f ? 1.2f : db * 0.05f;
    return std::pow (10.0f, exponent);
}

/** One-pole coefficient for a time constant in seconds at the given rate. */
float timeConstantCoef (double seconds, double rate)
{
    return 1.0f - std::exp (-1.0f / static_cast<float> (seconds * rate));
}

std::vector<float> copyTaps (const float* taps, int tapCount)
{
    return tapCount > 0 ? std::vector<float> (taps, taps + tapCount) : std::vector<float>();
}

/** x if it is a finite number, else 0. Written as a comparison the compiler vectorises
    (x - x is 0 only for finite x). */
inline float finiteOrSilence (float x)
{
    return x - x == 0.0f ? x : 0.0f;
}

// The bite layer: the kernel's output is driven into x / (1 + |x|) six times over and
// scaled back, so small signals pass at unit gain and large ones level off at 1/6.
constexpr float biteDrive = 6.0f;
constexpr float biteCeiling = 0.16666667f; // 1 / biteDrive as a float
// Its gate opens at an onset strength of 0.25 and is fully open at 1.
constexpr float biteGateOpensAt = 0.25f;
constexpr float biteGateSlope = 1.3333334f; // 1 / (1 - 0.25) as a float

/** True if any onset strength of the block opens the bite gate. */
inline bool gateOpensIn (const float* onset, int n)
{
    bool opens = false;
    for (int j = 0; j < n; ++j)
        opens |= onset[j] > biteGateOpensAt;
    return opens;
}

// ln 10 / 20 as a float: natural-log gain per dB.
constexpr float nepersPerDb = 0.11512925f;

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
} // namespace

//==============================================================================
void CoplanEngine::setVoiceKernels (const float* pick, const float* fingers, int tapCount, int nativeRate)
{
    pickTaps = copyTaps (pick, tapCount);
    fingersTaps = copyTaps (fingers, tapCount);
    voiceTapCount = static_cast<int> (pickTaps.size());
    voiceNativeRate = nativeRate;
}

void CoplanEngine::setBiteKernel (const float* taps, int tapCount, int nativeRate)
{
    biteTaps = copyTaps (taps, tapCount);
    biteTapCount = static_cast<int> (biteTaps.size());
    biteNativeRate = nativeRate;
}

void CoplanEngine::resampleKernelRev (const std::vector<float>& taps, int tapCount, int nativeRate, std::vector<float>& dest) const
{
    if (static_cast<double> (nativeRate) == std::trunc (sampleRate))
    {
        dest.assign (taps.rbegin(), taps.rend());
        return;
    }

    // The tap count keeps the kernel's length in time.
    const double step = static_cast<double> (nativeRate) / sampleRate;
    const auto resampledCount = static_cast<std::size_t> (std::ceil (tapCount / step));
    auto resampled = minimumPhaseAtRate (taps, nativeRate, sampleRate, resampledCount);

    double sourceSum = 0.0;
    for (int k = 0; k < tapCount; ++k)
        sourceSum += taps[static_cast<std::size_t> (k)];
    double resampledSum = 0.0;
    for (const auto tap : resampled)
        resampledSum += tap;

    // Keep the table's gain at 0 Hz exactly (the design meets it to within its grid).
    if (resampledSum != 0.0)
    {
        const auto scale = static_cast<float> (sourceSum / resampledSum);
        for (auto& tap : resampled)
            tap *= scale;
    }

    dest.assign (resampled.rbegin(), resampled.rend());
}

//==============================================================================
void CoplanEngine::prepare (double newSampleRate, int maxBlock)
{
    if (! (newSampleRate > 0.0 && newSampleRate <= highestSampleRate) || maxBlock < 1)
    {
        // Nothing sensible can be prepared: drop every array, so the engine passes
        // audio through unchanged until a usable preparation, as before the first one.
        for (auto* kernel : { &pickRev, &fingersRev, &biteRev })
            kernel->clear();
        voiceConv.prepare (nullptr, nullptr, 0, 0);
        biteConv.prepare (nullptr, nullptr, 0, 0);
        for (auto* buffer : { &pickOut, &fingersOut, &biteOut, &inBuf, &mixBuf, &transientBuf })
            buffer->clear();
        firstBlock = true;
        return;
    }

    sampleRate = newSampleRate;
    const auto block = static_cast<std::size_t> (std::max (0, maxBlock));

    resampleKernelRev (pickTaps, voiceTapCount, voiceNativeRate, pickRev);
    resampleKernelRev (fingersTaps, voiceTapCount, voiceNativeRate, fingersRev);
    voiceConv.prepare (pickRev.data(), fingersRev.data(), static_cast<int> (pickRev.size()), maxBlock);

    if (! biteTaps.empty())
    {
        resampleKernelRev (biteTaps, biteTapCount, biteNativeRate, biteRev);
        biteConv.prepare (biteRev.data(), biteRev.data(), static_cast<int> (biteRev.size()), maxBlock);
    }
    else
    {
        // Without a bite kernel the layer is off; drop any kernel of an earlier preparation.
        biteRev.clear();
        biteConv.prepare (nullptr, nullptr, 0, maxBlock);
    }

    for (auto* buffer : { &pickOut, &fingersOut, &biteOut, &inBuf, &mixBuf, &transientBuf })
        buffer->assign (block, 0.0f);

    const auto fs = static_cast<float> (sampleRate);
    toneCoef = 1.0f - std::exp (-5026.5483f / fs);
    splitCoef = 1.0f - std::exp (-6.2831855f * splitHz / fs);
    envFastAttackCoef = timeConstantCoef (0.0005, sampleRate);
    envSlowAttackCoef = timeConstantCoef (0.03, sampleRate);
    envReleaseCoef = timeConstantCoef (0.15, sampleRate);
    bypassCoef = timeConstantCoef (0.01, sampleRate);

    firstBlock = true;
}

void CoplanEngine::reset()
{
    voiceConv.reset();
    biteConv.reset();
    envFast = envSlow = 0.0f;
    pickSplit[0] = pickSplit[1] = 0.0f;
    fingersSplit[0] = fingersSplit[1] = 0.0f;
    toneLp = 0.0f;
    firstBlock = true;
}

//==============================================================================
CoplanEngine::Ramp CoplanEngine::smooth (float& stored, float target, float blockCoef) const noexcept
{
    Ramp ramp { target, target };
    if (! firstBlock)
    {
        ramp.start = stored;
        ramp.end = ramp.start + (target - ramp.start) * blockCoef;
        if (std::abs (ramp.end - target) < 1.0e-6f)
            ramp.end = target;
    }
    stored = ramp.end;
    return ramp;
}

void CoplanEngine::shapeAttack (float* voiced, float* split, Ramp attack, int n, float inverseN) noexcept
{
    // The gains first, as one vector-friendly pass (mixBuf is free until the mix),
    // then the band split, whose recursion is the only serial part.
    float* const gain = mixBuf.data();
    const float* const onset = transientBuf.data();
    const float change = attack.end - attack.start;
    for (int j = 0; j < n; ++j)
        gain[j] = exponential ((attack.start + (static_cast<float> (j + 1) * change) * inverseN) * onset[j]);

    // Each one-pole step is written as keep * state + coef * input, so only one
    // multiply and one add sit on the recursion (half the latency of state += coef * (input - state)).
    const float coef = splitCoef, keep = 1.0f - splitCoef;
    float s0 = split[0], s1 = split[1];
    for (int j = 0; j < n; ++j)
    {
        const float x = voiced[j];
        s0 = keep * s0 + coef * x;
        s1 = keep * s1 + coef * s0;
        voiced[j] = (x - s1) * gain[j] + s1;
    }
    split[0] = s0;
    split[1] = s1;
}

void CoplanEngine::process (const float* src, float* dst, int n)
{
    const int capacity = getMaxBlockSize();
    if (capacity == 0)
    {
        if (n > 0 && src != dst)
            std::memmove (dst, src, static_cast<std::size_t> (n) * sizeof (float));
        return;
    }

    int done = 0;
    do
    {
        const int slice = std::min (capacity, n - done);
        processBlock (src + done, dst + done, slice);
        done += slice;
    } while (done < n);
}

void CoplanEngine::processBlock (const float* src, float* dst, int n)
{
    // Step 1: targets, from the last finite value of each control.
    const float inLevel = heldInLevelDb.update (inLevelDb);
    const float outLevel = heldOutLevelDb.update (outLevelDb);
    const float bitePercentNow = heldBitePercent.update (bitePercent);
    const float attackDbNow = heldAttackDb.update (attackDb);
    const float toneDbNow = heldToneDb.update (toneDb);

    const float inTarget = levelGain (inLevel);
    const float outTarget = levelGain (outLevel);

    const float dryTarget = voiceIndex <= 0 ? 1.0f : 0.0f;
    const float pickTarget = voiceIndex == 1 ? 1.0f : 0.0f;
    const float fingersTarget = voiceIndex >= 2 ? 1.0f : 0.0f;

    const float bite = std::clamp (0.01f * bitePercentNow, 0.0f, 1.0f);
    const float biteTarget = (voiceIndex <= 0 || biteRev.empty()) ? 0.0f : 6.0f * (bite * bite);

    const float attack = std::clamp (attackDbNow, 0.0f, 6.0f);
    const float pickAttackTarget = -attack * nepersPerDb;
    const float fingersAttackTarget = attack * nepersPerDb;

    const float toneExponent = toneDbNow < -6.0f ? -0.3f : toneDbNow > 6.0f ? 0.3f : 0.05f * toneDbNow;
    const float toneLowTarget = std::pow (10.0f, -toneExponent);
    const float toneHighTarget = std::pow (10.0f, toneExponent);

    // Step 2: block smoothing, ramped linearly across the block.
    const float blockCoef = 1.0f - std::exp (-static_cast<float> (n) / static_cast<float> (0.02 * sampleRate));
    const Ramp inRamp = smooth (inGain, inTarget, blockCoef);
    const Ramp dryRamp = smooth (dryWeight, dryTarget, blockCoef);
    const Ramp pickRamp = smooth (pickWeight, pickTarget, blockCoef);
    const Ramp fingersRamp = smooth (fingersWeight, fingersTarget, blockCoef);
    const Ramp biteRamp = smooth (biteAmount, biteTarget, blockCoef);
    const Ramp toneLowRamp = smooth (toneLowGain, toneLowTarget, blockCoef);
    const Ramp toneHighRamp = smooth (toneHighGain, toneHighTarget, blockCoef);
    const Ramp outRamp = smooth (outGain, outTarget, blockCoef);
    const Ramp pickAttackRamp = smooth (pickAttack, pickAttackTarget, blockCoef);
    const Ramp fingersAttackRamp = smooth (fingersAttack, fingersAttackTarget, blockCoef);

    const float inverseN = n > 0 ? 1.0f / static_cast<float> (n) : 0.0f;
    const auto at = [inverseN] (Ramp r, int j) { return r.start + (static_cast<float> (j + 1) * (r.end - r.start)) * inverseN; };

    float* const in = inBuf.data();
    float* const mix = mixBuf.data();
    float* const onset = transientBuf.data();

    // Step 3: input level; a sample that is not a finite number is silence.
    for (int j = 0; j < n; ++j)
        in[j] = finiteOrSilence (at (inRamp, j) * src[j]);

    // Step 4: onset detector. With the coefficients in locals the compiler selects
    // them without branches (on a noisy input the comparisons are unpredictable).
    {
        // Both candidate steps are computed in the one-multiply-one-add form and the
        // comparison only selects between them, which keeps the recursion short.
        const float fastAttackCoef = envFastAttackCoef, slowAttackCoef = envSlowAttackCoef, releaseCoef = envReleaseCoef;
        const float fastAttackKeep = 1.0f - fastAttackCoef, slowAttackKeep = 1.0f - slowAttackCoef, releaseKeep = 1.0f - releaseCoef;
        float fast = envFast, slow = envSlow;
        for (int j = 0; j < n; ++j)
        {
            const float x = std::abs (in[j]);
            const float released = releaseCoef * x;
            const float fastRise = fastAttackKeep * fast + fastAttackCoef * x, fastFall = releaseKeep * fast + released;
            const float slowRise = slowAttackKeep * slow + slowAttackCoef * x, slowFall = releaseKeep * slow + released;
            fast = x > fast ? fastRise : fastFall;
            slow = x > slow ? slowRise : slowFall;
            const float strength = ((fast - slow) / (slow + 1.0e-9f) - 0.15f) * 1.1764705f;
            onset[j] = clampUnit (strength);
        }
        envFast = fast;
        envSlow = slow;
    }

    // Step 5: voicing convolution; the history follows the input in every block.
    const bool needPick = ! pickRamp.isZero();
    const bool needFingers = ! fingersRamp.isZero();
    voiceConv.process (in, pickOut.data(), fingersOut.data(), n, needPick, needFingers);

    // Step 6: attack shaping of the voiced high band.
    if (needPick && ! pickAttackRamp.isZero())
        shapeAttack (pickOut.data(), pickSplit, pickAttackRamp, n, inverseN);
    if (needFingers && ! fingersAttackRamp.isZero())
        shapeAttack (fingersOut.data(), fingersSplit, fingersAttackRamp, n, inverseN);

    // Step 7: mix by voice.
    if (n != 0)
        std::fill_n (mix, n, 0.0f);
    const struct { const float* signal; Ramp weight; } paths[] = {
        { in, dryRamp }, { pickOut.data(), pickRamp }, { fingersOut.data(), fingersRamp }
    };
    for (const auto& path : paths)
        if (! path.weight.isZero())
            for (int j = 0; j < n; ++j)
                mix[j] += at (path.weight, j) * path.signal[j];

    // Step 8: bite layer, gated by the onset strength. Its sum counts only where the
    // gate is open, so in a block where the gate never opens the convolution only
    // advances its history: the output is the same, for a fraction of the work.
    const bool biteHeard = ! biteRamp.isZero() && (! skipUnheardBite || gateOpensIn (onset, n));
    if (biteHeard)
    {
        if (! biteRev.empty())
            biteConv.process (in, biteOut.data(), nullptr, n, true, false);
        for (int j = 0; j < n; ++j)
        {
            const float d = biteDrive * biteOut[static_cast<std::size_t> (j)];
            const float sat = (d / (std::abs (d) + 1.0f)) * biteCeiling;
            const float gate = std::max (0.0f, (onset[j] - biteGateOpensAt) * biteGateSlope);
            mix[j] += gate * (sat * at (biteRamp, j));
        }
    }
    else if (! biteRev.empty())
    {
        biteConv.process (in, nullptr, nullptr, n, false, false);
    }

    // Step 9: tone tilt around 800 Hz (the state in a local, so it stays in a register).
    {
        const float coef = toneCoef, keep = 1.0f - toneCoef;
        float lowPass = toneLp;
        if (toneLowRamp.isOne() && toneHighRamp.isOne())
        {
            for (int j = 0; j < n; ++j)
                lowPass = keep * lowPass + coef * mix[j];
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                const float x = mix[j];
                lowPass = keep * lowPass + coef * x;
                mix[j] = at (toneHighRamp, j) * (x - lowPass) + at (toneLowRamp, j) * lowPass;
            }
        }
        toneLp = lowPass;
    }

    // Step 10: output level.
    for (int j = 0; j < n; ++j)
        mix[j] *= at (outRamp, j);

    // Step 11: bypass crossfade against the untouched input.
    const float bypassTarget = bypassed ? 1.0f : 0.0f;
    if (firstBlock)
        bypassMix = bypassTarget;

    // Only finite numbers leave the engine: the input's bad samples are silence
    // here too, and so is a sum that overflowed.
    if (bypassMix == bypassTarget)
    {
        const float* const chosen = bypassed ? src : mix;
        for (int j = 0; j < n; ++j)
            dst[j] = finiteOrSilence (chosen[j]);
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            bypassMix += bypassCoef * (bypassTarget - bypassMix);
            dst[j] = finiteOrSilence ((1.0f - bypassMix) * mix[j] + bypassMix * finiteOrSilence (src[j]));
        }
        if (std::abs (bypassMix - bypassTarget) < 1.0e-4f)
            bypassMix = bypassTarget;
    }

    clearNonFiniteStates();

    // Step 12.
    firstBlock = false;
}

void CoplanEngine::clearNonFiniteStates() noexcept
{
    // The input is always finite, but a huge one can overflow a sum, and a filter
    // that once holds an infinity or NaN would keep it for ever.
    for (auto* state : { &envFast, &envSlow, &pickSplit[0], &pickSplit[1], &fingersSplit[0], &fingersSplit[1], &toneLp })
        if (! std::isfinite (*state))
            *state = 0.0f;
}
} // namespace coplan
