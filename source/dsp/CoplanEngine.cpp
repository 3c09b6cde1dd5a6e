#include "dsp/CoplanEngine.h"

#include "dsp/MinimumPhase.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace coplan
{
namespace
{
// Levels: +-24 dB at most, 10 ^ (0.05 dB) in single precision.
constexpr float levelLimitDb = 24.0f;
constexpr float decibelsToExponent = 0.05f;
constexpr float levelLimitExponent = 1.2f; // 0.05 x 24 dB
// Tone: +-6 dB at most; positive brightens (highs up, lows down by the same dB).
constexpr float toneLimitDb = 6.0f;
constexpr float toneLimitExponent = 0.3f; // 0.05 x 6 dB
// Attack: 0 ... 6 dB, as a natural-log gain per unit of onset strength.
constexpr float attackLimitDb = 6.0f;
constexpr float nepersPerDb = 0.11512925f; // ln 10 / 20 as a float
// Bite: the amount is 6 b^2 for b = bite / 100 %, so full bite is 6.
constexpr float biteFullAmount = 6.0f;
constexpr float percent = 0.01f;
// Controls are smoothed once per block with this time constant.
constexpr double smoothingSeconds = 0.02;

/** Gain for a level in dB limited to +-24 dB, in single precision. */
float levelGain (float db)
{
    const float exponent = db < -levelLimitDb ? -levelLimitExponent : db > levelLimitDb ? levelLimitExponent
                                                                                        : db * decibelsToExponent;
    return std::pow (10.0f, exponent);
}

std::vector<float> copyTaps (const float* taps, int tapCount)
{
    return tapCount > 0 ? std::vector<float> (taps, taps + tapCount) : std::vector<float>();
}
} // namespace

//==============================================================================
void CoplanEngine::setVoiceKernels (const float* pick, const float* fingers, int tapCount, int nativeRate)
{
    assert (tapCount <= 0 || (pick != nullptr && fingers != nullptr));
    assert (nativeRate > 0);
    pickTaps = copyTaps (pick, tapCount);
    fingersTaps = copyTaps (fingers, tapCount);
    voiceTapCount = static_cast<int> (pickTaps.size());
    voiceNativeRate = nativeRate;
}

void CoplanEngine::setBiteKernel (const float* taps, int tapCount, int nativeRate)
{
    assert (tapCount <= 0 || taps != nullptr);
    assert (nativeRate > 0);
    biteTaps = copyTaps (taps, tapCount);
    biteTapCount = static_cast<int> (biteTaps.size());
    biteNativeRate = nativeRate;
}

void CoplanEngine::resampleKernelRev (const std::vector<float>& taps, int tapCount, int nativeRate, std::vector<float>& dest) const
{
    assert (tapCount == static_cast<int> (taps.size()) && nativeRate > 0);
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
        // Nothing sensible can be prepared: the engine passes audio through
        // unchanged until a usable preparation, as before the first one.
        release();
        return;
    }

    sampleRate = newSampleRate;

    resampleKernelRev (pickTaps, voiceTapCount, voiceNativeRate, pickRev);
    resampleKernelRev (fingersTaps, voiceTapCount, voiceNativeRate, fingersRev);

    // Without a bite kernel the layer is off; drop any kernel of an earlier preparation.
    if (! biteTaps.empty())
        resampleKernelRev (biteTaps, biteTapCount, biteNativeRate, biteRev);
    else
        biteRev.clear();

    // One convolver serves all three kernels, over one history, so they share a length:
    // a shorter kernel gets silent taps on its oldest side.
    const auto length = std::max ({ pickRev.size(), fingersRev.size(), biteRev.size() });
    for (auto* kernel : { &pickRev, &fingersRev, &biteRev })
        if (! kernel->empty())
            kernel->insert (kernel->begin(), length - kernel->size(), 0.0f);
    const auto taps = [] (const std::vector<float>& kernel) { return kernel.empty() ? nullptr : kernel.data(); };
    convolver.prepare ({ taps (pickRev), taps (fingersRev), taps (biteRev) }, static_cast<int> (length), maxBlock);
    biteLayer.prepare (! biteRev.empty(), maxBlock);

    for (auto* buffer : { &pickOut, &fingersOut, &inBuf, &mixBuf, &transientBuf })
        buffer->assign (static_cast<std::size_t> (maxBlock), 0.0f);

    onsetDetector.prepare (sampleRate);
    pickShaper.prepare (sampleRate, splitHz);
    fingersShaper.prepare (sampleRate, splitHz);
    toneTilt.prepare (sampleRate);
    bypassCrossfade.prepare (sampleRate);
    blockSmoothing.prepare (smoothingSeconds, sampleRate);

    firstBlock = true;
}

void CoplanEngine::release()
{
    for (auto* kernel : { &pickRev, &fingersRev, &biteRev })
        kernel->clear();
    convolver.prepare ({}, 0, 0);
    biteLayer.prepare (false, 0);
    for (auto* buffer : { &pickOut, &fingersOut, &inBuf, &mixBuf, &transientBuf })
        buffer->clear();
    firstBlock = true;
}

void CoplanEngine::reset()
{
    convolver.reset();
    onsetDetector.reset();
    pickShaper.reset();
    fingersShaper.reset();
    toneTilt.reset();
    firstBlock = true;
}

//==============================================================================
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

bool CoplanEngine::ControlInputs::operator== (const ControlInputs& other) const noexcept
{
    return inLevel == other.inLevel && outLevel == other.outLevel && bite == other.bite && attack == other.attack
           && tone == other.tone && voice == other.voice && biteAvailable == other.biteAvailable;
}

CoplanEngine::ControlInputs CoplanEngine::heldControls() noexcept
{
    // A control the host sent as NaN or infinity keeps its last finite value.
    return { heldInLevelDb.update (inLevelDb), heldOutLevelDb.update (outLevelDb), heldBitePercent.update (bitePercent),
             heldAttackDb.update (attackDb), heldToneDb.update (toneDb), voiceIndex, biteLayer.isAvailable() };
}

CoplanEngine::Targets CoplanEngine::targetsFor (const ControlInputs& controls) const noexcept
{
    const float bite = std::clamp (percent * controls.bite, 0.0f, 1.0f);
    const float attack = std::clamp (controls.attack, 0.0f, attackLimitDb);
    const float tone = controls.tone;
    const float toneExponent = tone < -toneLimitDb ? -toneLimitExponent : tone > toneLimitDb ? toneLimitExponent
                                                                                             : decibelsToExponent * tone;

    Targets t {};
    t.inGain = levelGain (controls.inLevel);
    t.outGain = levelGain (controls.outLevel);
    t.dryWeight = controls.voice <= 0 ? 1.0f : 0.0f;
    t.pickWeight = controls.voice == 1 ? 1.0f : 0.0f;
    t.fingersWeight = controls.voice >= 2 ? 1.0f : 0.0f;
    t.biteAmount = (controls.voice <= 0 || ! controls.biteAvailable) ? 0.0f : biteFullAmount * (bite * bite);
    // The pick path's high band is lowered and the fingers path's raised on onsets.
    t.pickAttack = -attack * nepersPerDb;
    t.fingersAttack = attack * nepersPerDb;
    t.toneLowGain = std::pow (10.0f, -toneExponent);
    t.toneHighGain = std::pow (10.0f, toneExponent);
    return t;
}

void CoplanEngine::processBlock (const float* src, float* dst, int n)
{
    assert (n >= 0 && n <= getMaxBlockSize()); // process() slices longer calls

    // Controls: smoothed once per block, ramped linearly across it.
    const ControlInputs controls = heldControls();
    if (! targetsFrom.has_value() || ! (controls == *targetsFrom))
    {
        targets = targetsFor (controls);
        targetsFrom = controls;
    }
    const Targets& target = targets;
    const float blockCoef = blockSmoothing.coefficient (n);
    const auto smoothed = [this, blockCoef] (stages::SmoothedControl& control, float to) { return control.next (to, blockCoef, firstBlock); };
    const stages::Ramp inRamp = smoothed (inGain, target.inGain);
    const stages::Ramp dryRamp = smoothed (dryWeight, target.dryWeight);
    const stages::Ramp pickRamp = smoothed (pickWeight, target.pickWeight);
    const stages::Ramp fingersRamp = smoothed (fingersWeight, target.fingersWeight);
    const stages::Ramp biteRamp = smoothed (biteAmount, target.biteAmount);
    const stages::Ramp toneLowRamp = smoothed (toneLowGain, target.toneLowGain);
    const stages::Ramp toneHighRamp = smoothed (toneHighGain, target.toneHighGain);
    const stages::Ramp outRamp = smoothed (outGain, target.outGain);
    const stages::Ramp pickAttackRamp = smoothed (pickAttack, target.pickAttack);
    const stages::Ramp fingersAttackRamp = smoothed (fingersAttack, target.fingersAttack);
    const float inverseN = n > 0 ? 1.0f / static_cast<float> (n) : 0.0f;

    float* const in = inBuf.data();
    float* const mix = mixBuf.data();
    float* const onset = transientBuf.data();

    // Input level; a sample that is not a finite number is silence.
    for (int j = 0; j < n; ++j)
        in[j] = stages::finiteOrSilence (inRamp.at (j, inverseN) * src[j]);

    const float strongestOnset = onsetDetector.process (in, onset, n);

    // Voicing and bite in one pass: the history follows the input in every block, heard or not.
    const bool needPick = ! pickRamp.isZero();
    const bool needFingers = ! fingersRamp.isZero();
    const bool needBite = biteLayer.isHeard (biteRamp, strongestOnset, skipUnheardBite);
    convolver.process (in, { needPick ? pickOut.data() : nullptr, needFingers ? fingersOut.data() : nullptr, needBite ? biteLayer.band() : nullptr }, n);

    // Attack shaping (the mix buffer is free scratch space until the mix).
    if (needPick && ! pickAttackRamp.isZero())
        pickShaper.process (pickOut.data(), onset, pickAttackRamp, n, inverseN, mix);
    if (needFingers && ! fingersAttackRamp.isZero())
        fingersShaper.process (fingersOut.data(), onset, fingersAttackRamp, n, inverseN, mix);

    // Mix by voice: during a voice change the old and new paths crossfade.
    if (n != 0)
        std::fill_n (mix, n, 0.0f);
    const struct
    {
        const float* signal;
        stages::Ramp weight;
    } paths[] = {
        { in, dryRamp }, { pickOut.data(), pickRamp }, { fingersOut.data(), fingersRamp }
    };
    for (const auto& path : paths)
        if (! path.weight.isZero())
            for (int j = 0; j < n; ++j)
                mix[j] += path.weight.at (j, inverseN) * path.signal[j];

    if (needBite)
        biteLayer.addTo (onset, biteRamp, mix, n, inverseN);
    toneTilt.process (mix, toneLowRamp, toneHighRamp, n, inverseN);

    // Output level.
    for (int j = 0; j < n; ++j)
        mix[j] *= outRamp.at (j, inverseN);

    // While bypassed every stage above still runs, so leaving bypass is seamless.
    bypassCrossfade.process (src, mix, dst, bypassed, firstBlock, n);

    // The input is always finite, but a huge one can overflow a sum into a state.
    onsetDetector.clearNonFiniteState();
    pickShaper.clearNonFiniteState();
    fingersShaper.clearNonFiniteState();
    toneTilt.clearNonFiniteState();

    firstBlock = false;
}
} // namespace coplan
