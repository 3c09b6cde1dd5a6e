#pragma once

#include "dsp/DualFIR.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace coplan
{
/**
    The voicing engine for one channel of bass.

    Each block it applies the input level, follows the envelope to find note
    onsets, convolves with the pick and fingers kernels, shapes the voiced high
    band on onsets (attack), mixes by voice, adds an onset-gated saturated band
    from the bite kernel, tilts the tone around 800 Hz, applies the output level
    and crossfades against the untouched input for bypass.

    Every control is smoothed once per block (20 ms) and ramped linearly across
    the block. The engine adds no latency, and process() neither allocates nor
    waits.
*/
class CoplanEngine
{
public:
    //==============================================================================
    /** Installs the voice kernel pair (pick, fingers: tapCount taps each, measured
        at nativeRate). The engine keeps its own copies. */
    void setVoiceKernels (const float* pick, const float* fingers, int tapCount, int nativeRate);

    /** Installs the bite kernel; with no taps the bite layer stays off. */
    void setBiteKernel (const float* taps, int tapCount, int nativeRate);

    /** Sets the corner of the attack band split, in Hz; used from the next prepare(). */
    void setSplitFrequency (float hz) noexcept { splitHz = hz; }

    //==============================================================================
    /** Takes the kernels to the rate, sizes every buffer for blocks of up to
        maxBlock samples and computes the coefficients. Allocates. A rate that is
        not a positive number up to highestSampleRate, or a maxBlock below 1,
        leaves the engine unprepared. */
    void prepare (double newSampleRate, int maxBlock);

    /** The highest sample rate the engine prepares for, in Hz. */
    static constexpr double highestSampleRate = 1.0e6;

    /** Clears the convolver histories and the detector and filter states; the
        next block starts without ramps. */
    void reset();

    /** Processes n samples, in slices of the prepared block size when n is larger;
        unprepared, it copies src to dst unchanged. src and dst may be the same
        array. Reads the control inputs as they stand; a control that is not a
        finite number keeps its last finite value. Input samples that are not
        finite numbers are silence, and the output is always finite. */
    void process (const float* src, float* dst, int n);

    /** On (the default), a block in which no onset opens the bite gate skips the
        bite convolution's output and only advances its history; the output is the
        same either way. Off is there to measure and prove that. */
    void setSkipsUnheardBite (bool skip) noexcept { skipUnheardBite = skip; }

    /** The block size given to the last prepare(), 0 before the first. */
    int getMaxBlockSize() const noexcept { return static_cast<int> (inBuf.size()); }

    //==============================================================================
    /** Replaces dest with the source kernel (tapCount taps at nativeRate) taken to
        the engine's current sample rate, with the same sum of taps, in reversed
        tap order. Allocates: preparation only. */
    void resampleKernelRev (const std::vector<float>& taps, int tapCount, int nativeRate, std::vector<float>& dest) const;

private:
    double sampleRate = 48000.0;

public:
    //==============================================================================
    // Control inputs, in the parameters' plain units; written before each process().
    float inLevelDb = 0.0f;
    std::int32_t voiceIndex = 1;  ///< 0 or less = OFF, 1 = PICK, 2 or more = FINGERS
    float bitePercent = 0.0f;
    float attackDb = 0.0f;
    float toneDb = 0.0f;
    float outLevelDb = 0.0f;
    bool bypassed = false;

private:
    //==============================================================================
    /** A control's value at the start and end of a block. */
    struct Ramp
    {
        float start, end;
        bool isZero() const noexcept { return start == 0.0f && end == 0.0f; }
        bool isOne() const noexcept { return start == 1.0f && end == 1.0f; }
    };

    /** A control input's last finite value. */
    struct HeldControl
    {
        float value = 0.0f;
        float update (float input) noexcept
        {
            if (std::isfinite (input))
                value = input;
            return value;
        }
    };

    void processBlock (const float* src, float* dst, int n);
    void clearNonFiniteStates() noexcept;
    Ramp smooth (float& stored, float target, float blockCoef) const noexcept;
    void shapeAttack (float* voiced, float* split, Ramp attack, int n, float inverseN) noexcept;

    std::vector<float> pickTaps, fingersTaps;
    std::int32_t voiceTapCount = 0;
    std::int32_t voiceNativeRate = 48000;
    std::vector<float> biteTaps;
    std::int32_t biteTapCount = 0;
    std::int32_t biteNativeRate = 48000;
    std::vector<float> pickRev, fingersRev, biteRev;

    DualFIR voiceConv, biteConv;

    std::vector<float> pickOut, fingersOut, biteOut, inBuf, mixBuf, transientBuf;

    float splitHz = 1000.0f;

    float envFastAttackCoef = 0.0f, envSlowAttackCoef = 0.0f, envReleaseCoef = 0.0f, splitCoef = 0.0f;

    float envFast = 0.0f, envSlow = 0.0f;
    float pickSplit[2] {}, fingersSplit[2] {};

    float inGain = 0.0f, dryWeight = 0.0f, pickWeight = 0.0f, fingersWeight = 0.0f, biteAmount = 0.0f,
          toneLowGain = 0.0f, toneHighGain = 0.0f, outGain = 0.0f, pickAttack = 0.0f, fingersAttack = 0.0f;

    float toneLp = 0.0f;
    float toneCoef = 0.0f;
    float bypassMix = 0.0f;
    float bypassCoef = 0.0f;
    bool firstBlock = true;

    bool skipUnheardBite = true;
    HeldControl heldInLevelDb, heldBitePercent, heldAttackDb, heldToneDb, heldOutLevelDb;
};
} // namespace coplan
