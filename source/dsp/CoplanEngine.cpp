#include "dsp/CoplanEngine.h"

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

    const double step = static_cast<double> (nativeRate) / sampleRate;
    const auto resampledCount = static_cast<std::size_t> (std::ceil (tapCount / step));
    std::vector<float> resampled (resampledCount, 0.0f);

    double sourceSum = 0.0;
    for (int k = 0; k < tapCount; ++k)
        sourceSum += taps[static_cast<std::size_t> (k)];

    double resampledSum = 0.0;
    for (std::size_t i = 0; i < resampledCount; ++i)
    {
        const double pos = static_cast<double> (i) * step;
        const auto j = static_cast<int> (pos);
        const double frac = pos - j;
        const float a = j < tapCount ? taps[static_cast<std::size_t> (j)] : 0.0f;
        const float b = j + 1 < tapCount ? taps[static_cast<std::size_t> (j + 1)] : 0.0f;
        const float difference = b - a;
        resampled[i] = static_cast<float> (a + difference * frac);
        resampledSum += resampled[i];
    }

    // Keep the table's gain at 0 Hz.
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
    // Step 1: targets.
    const float inTarget = levelGain (inLevelDb);
    const float outTarget = levelGain (outLevelDb);

    const float dryTarget = voiceIndex <= 0 ? 1.0f : 0.0f;
    const float pickTarget = voiceIndex == 1 ? 1.0f : 0.0f;
    const float fingersTarget = voiceIndex >= 2 ? 1.0f : 0.0f;

    const float bite = std::clamp (0.01f * bitePercent, 0.0f, 1.0f);
    const float biteTarget = (voiceIndex <= 0 || biteRev.empty()) ? 0.0f : 6.0f * (bite * bite);

    const float attack = std::clamp (attackDb, 0.0f, 6.0f);
    const float pickAttackTarget = -attack * nepersPerDb;
    const float fingersAttackTarget = attack * nepersPerDb;

    const float toneExponent = toneDb < -6.0f ? -0.3f : toneDb > 6.0f ? 0.3f : 0.05f * toneDb;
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

    // Step 3: input level.
    for (int j = 0; j < n; ++j)
        in[j] = at (inRamp, j) * src[j];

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

    // Step 8: bite layer, gated by the onset strength.
    if (! biteRamp.isZero())
    {
        if (! biteRev.empty())
            biteConv.process (in, biteOut.data(), nullptr, n, true, false);
        for (int j = 0; j < n; ++j)
        {
            const float d = 6.0f * biteOut[static_cast<std::size_t> (j)];
            const float sat = (d / (std::abs (d) + 1.0f)) * 0.16666667f;
            const float gate = std::max (0.0f, (onset[j] - 0.25f) * 1.3333334f);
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

    if (bypassMix == bypassTarget)
    {
        if (n > 0)
            std::memmove (dst, bypassed ? src : mix, static_cast<std::size_t> (n) * sizeof (float));
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            bypassMix += bypassCoef * (bypassTarget - bypassMix);
            dst[j] = (1.0f - bypassMix) * mix[j] + bypassMix * src[j];
        }
        if (std::abs (bypassMix - bypassTarget) < 1.0e-4f)
            bypassMix = bypassTarget;
    }

    // Step 12.
    firstBlock = false;
}
} // namespace coplan
