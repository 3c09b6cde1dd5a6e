#include "dsp/CoplanEngine.h"

#include "dsp/MinimumPhase.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>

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

/** Calls run (group size as a constant, the indices in the group) for the channels where
    takesPart holds: all in one group when it holds for every one, else one at a time. */
template <int count, typename TakesPart, typename Run>
void sideBySide (TakesPart&& takesPart, Run&& run)
{
    int all[count];
    bool everyOne = true;
    for (int c = 0; c < count; ++c)
    {
        all[c] = c;
        everyOne = everyOne && takesPart (c);
    }
    if (everyOne)
    {
        run (std::integral_constant<int, count>(), all);
        return;
    }
    if constexpr (count > 1)
        for (int c = 0; c < count; ++c)
            if (takesPart (c))
            {
                const int one[] = { c };
                run (std::integral_constant<int, 1>(), one);
            }
}

/** Whether a ramp starts and ends on its target, the sign of a zero included: a ramp from +0 to
    a target of -0 still moves its control's sign. */
bool sitsOn (stages::Ramp ramp, float target)
{
    const auto same = [target] (float value) { return value == target && std::signbit (value) == std::signbit (target); };
    return same (ramp.start) && same (ramp.end);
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

    settledPlan.reset();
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
    settledPlan.reset();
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
    if (getMaxBlockSize() == 0)
    {
        if (n > 0 && src != dst)
            std::memmove (dst, src, static_cast<std::size_t> (n) * sizeof (float));
        return;
    }
    CoplanEngine* const self = this;
    processInSlices<1> (&self, &src, &dst, n);
}

void CoplanEngine::processSideBySide (const std::array<CoplanEngine*, 2>& engines, const std::array<const float*, 2>& src,
                                      const std::array<float*, 2>& dst, int n)
{
    assert (engines[0] != engines[1]); // one engine has one channel's states
    const int capacity = engines[0]->getMaxBlockSize();
    if (capacity == 0 || engines[1]->getMaxBlockSize() != capacity)
    {
        for (std::size_t c = 0; c < engines.size(); ++c)
            engines[c]->process (src[c], dst[c], n);
        return;
    }
    processInSlices<2> (engines.data(), src.data(), dst.data(), n);
}

template <int count>
void CoplanEngine::processInSlices (CoplanEngine* const* engines, const float* const* src, float* const* dst, int n)
{
    const int capacity = engines[0]->getMaxBlockSize();
    int done = 0;
    do
    {
        const int slice = std::min (capacity, n - done);
        const float* sliceSrc[count];
        float* sliceDst[count];
        for (int c = 0; c < count; ++c)
        {
            sliceSrc[c] = src[c] + done;
            sliceDst[c] = dst[c] + done;
        }
        processBlock<count> (engines, sliceSrc, sliceDst, slice);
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

CoplanEngine::BlockPlan CoplanEngine::planBlock (int n) noexcept
{
    // Controls: smoothed once per block, ramped linearly across it.
    const ControlInputs controls = heldControls();
    if (! targetsFrom.has_value() || ! (controls == *targetsFrom))
    {
        targets = targetsFor (controls);
        targetsFrom = controls;
        settledPlan.reset();
    }
    else if (settledPlan.has_value())
        return *settledPlan; // a first block's snap gives these ramps too
    const Targets& target = targets;
    const float blockCoef = blockSmoothing.coefficient (n);
    bool settled = true;
    const auto smoothed = [this, blockCoef, &settled] (stages::SmoothedControl& control, float to) {
        const stages::Ramp ramp = control.next (to, blockCoef, firstBlock);
        settled = settled && sitsOn (ramp, to);
        return ramp;
    };

    BlockPlan plan {};
    plan.in = smoothed (inGain, target.inGain);
    plan.dry = smoothed (dryWeight, target.dryWeight);
    plan.pick = smoothed (pickWeight, target.pickWeight);
    plan.fingers = smoothed (fingersWeight, target.fingersWeight);
    plan.bite = smoothed (biteAmount, target.biteAmount);
    plan.toneLow = smoothed (toneLowGain, target.toneLowGain);
    plan.toneHigh = smoothed (toneHighGain, target.toneHighGain);
    plan.out = smoothed (outGain, target.outGain);
    plan.pickAttack = smoothed (pickAttack, target.pickAttack);
    plan.fingersAttack = smoothed (fingersAttack, target.fingersAttack);
    plan.needPick = ! plan.pick.isZero();
    plan.needFingers = ! plan.fingers.isZero();
    plan.shapesPick = plan.needPick && ! plan.pickAttack.isZero();
    plan.shapesFingers = plan.needFingers && ! plan.fingersAttack.isZero();
    plan.toneNeutral = stages::ToneTilt::isNeutral (plan.toneLow, plan.toneHigh);
    if (settled)
        settledPlan = plan;
    return plan;
}

void CoplanEngine::voice (BlockPlan& plan, float strongestOnset, int n)
{
    // Voicing and bite in one pass: the history follows the input in every block, heard or not.
    plan.needBite = biteLayer.isHeard (plan.bite, strongestOnset, skipUnheardBite);
    convolver.process (inBuf.data(), { plan.needPick ? pickOut.data() : nullptr, plan.needFingers ? fingersOut.data() : nullptr, plan.needBite ? biteLayer.band() : nullptr }, n);
}

void CoplanEngine::mixVoices (const BlockPlan& plan, int n, float inverseN)
{
    // Mix by voice: during a voice change the old and new paths crossfade.
    float* const mix = mixBuf.data();
    if (n != 0)
        std::fill_n (mix, n, 0.0f);
    const struct
    {
        const float* signal;
        stages::Ramp weight;
    } paths[] = {
        { inBuf.data(), plan.dry }, { pickOut.data(), plan.pick }, { fingersOut.data(), plan.fingers }
    };
    for (const auto& path : paths)
        if (! path.weight.isZero())
            for (int j = 0; j < n; ++j)
                mix[j] += path.weight.at (j, inverseN) * path.signal[j];

    if (plan.needBite)
        biteLayer.addTo (transientBuf.data(), plan.bite, mix, n, inverseN);
}

void CoplanEngine::finishBlock (const BlockPlan& plan, const float* src, float* dst, int n, float inverseN)
{
    // Output level.
    float* const mix = mixBuf.data();
    for (int j = 0; j < n; ++j)
        mix[j] *= plan.out.at (j, inverseN);

    // While bypassed every stage above still runs, so leaving bypass is seamless.
    bypassCrossfade.process (src, mix, dst, bypassed, firstBlock, n);

    // The input is always finite, but a huge one can overflow a sum into a state.
    onsetDetector.clearNonFiniteState();
    pickShaper.clearNonFiniteState();
    fingersShaper.clearNonFiniteState();
    toneTilt.clearNonFiniteState();

    firstBlock = false;
}

template <int count>
void CoplanEngine::processBlock (CoplanEngine* const* engines, const float* const* src, float* const* dst, int n)
{
    const float inverseN = n > 0 ? 1.0f / static_cast<float> (n) : 0.0f;
    BlockPlan plan[count];
    float* in[count];
    float* onset[count];
    stages::OnsetDetector* detectors[count];
    for (int c = 0; c < count; ++c)
    {
        CoplanEngine& engine = *engines[c];
        assert (n >= 0 && n <= engine.getMaxBlockSize()); // process() slices longer calls
        plan[c] = engine.planBlock (n);
        in[c] = engine.inBuf.data();
        onset[c] = engine.transientBuf.data();
        detectors[c] = &engine.onsetDetector;

        // Input level; a sample that is not a finite number is silence.
        for (int j = 0; j < n; ++j)
            in[c][j] = stages::finiteOrSilence (plan[c].in.at (j, inverseN) * src[c][j]);
    }

    float strongestOnset[count];
    stages::OnsetDetector::process<count> (detectors, in, onset, n, strongestOnset);

    for (int c = 0; c < count; ++c)
        engines[c]->voice (plan[c], strongestOnset[c], n);

    // Attack shaping (the mix buffers are free scratch space until the mix).
    shapeSideBySide<count> (engines, plan, &CoplanEngine::pickShaper, &CoplanEngine::pickOut, &BlockPlan::pickAttack, &BlockPlan::shapesPick, n, inverseN);
    shapeSideBySide<count> (engines, plan, &CoplanEngine::fingersShaper, &CoplanEngine::fingersOut, &BlockPlan::fingersAttack, &BlockPlan::shapesFingers, n, inverseN);

    for (int c = 0; c < count; ++c)
        engines[c]->mixVoices (plan[c], n, inverseN);

    // Tone: the neutral splits only follow their mix; the others tilt it.
    for (const bool neutral : { true, false })
        sideBySide<count> ([&] (int c) { return plan[c].toneNeutral == neutral; },
                           [&] (auto group, const int* which) {
                               constexpr int size = decltype (group)::value;
                               stages::ToneTilt* tilts[size];
                               float* mix[size];
                               stages::Ramp low[size], high[size];
                               for (int g = 0; g < size; ++g)
                               {
                                   CoplanEngine& engine = *engines[which[g]];
                                   tilts[g] = &engine.toneTilt;
                                   mix[g] = engine.mixBuf.data();
                                   low[g] = plan[which[g]].toneLow;
                                   high[g] = plan[which[g]].toneHigh;
                               }
                               if (neutral)
                                   stages::ToneTilt::follow<size> (tilts, mix, n);
                               else
                                   stages::ToneTilt::tilt<size> (tilts, mix, low, high, n, inverseN);
                           });

    for (int c = 0; c < count; ++c)
        engines[c]->finishBlock (plan[c], src[c], dst[c], n, inverseN);
}

template <int count>
void CoplanEngine::shapeSideBySide (CoplanEngine* const* engines, const BlockPlan* plan, stages::AttackShaper CoplanEngine::*shaper,
                                    std::vector<float> CoplanEngine::*voiced, stages::Ramp BlockPlan::*attack, bool BlockPlan::*shapes,
                                    int n, float inverseN)
{
    sideBySide<count> ([&] (int c) { return plan[c].*shapes; },
                       [&] (auto group, const int* which) {
                           constexpr int size = decltype (group)::value;
                           stages::AttackShaper* shapers[size];
                           float* signals[size];
                           const float* onset[size];
                           stages::Ramp ramps[size];
                           float* gain[size];
                           for (int g = 0; g < size; ++g)
                           {
                               CoplanEngine& engine = *engines[which[g]];
                               shapers[g] = &(engine.*shaper);
                               signals[g] = (engine.*voiced).data();
                               onset[g] = engine.transientBuf.data();
                               ramps[g] = plan[which[g]].*attack;
                               gain[g] = engine.mixBuf.data();
                           }
                           stages::AttackShaper::process<size> (shapers, signals, onset, ramps, n, inverseN, gain);
                       });
}
} // namespace coplan
