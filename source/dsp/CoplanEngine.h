#pragma once

#include "dsp/EngineStages.h"
#include "dsp/ZeroLatencyConvolver.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace coplan
{
/**
    The voicing engine for one channel of bass.

    Each block passes through its stages in order: input level, onset detector,
    voicing (the pick and fingers convolutions), attack shaper, mix by voice, bite
    layer, tone tilt, output level and bypass crossfade (see EngineStages.h).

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

    /** On (the default), a block in which no onset opens the bite gate skips the
        bite convolution's output and only advances its history; the output is the
        same either way. Off is there to measure and prove that. */
    void setSkipsUnheardBite (bool skip) noexcept { skipUnheardBite = skip; }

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

    /** Processes n samples of two channels, each through its own engine, in one pass:
        each engine's output is exactly what its own process() gives, for less work, as
        the engines' recursive stages overlap. Engines prepared for different block
        sizes run one after the other. The engines share nothing. */
    static void processSideBySide (const std::array<CoplanEngine*, 2>& engines, const std::array<const float*, 2>& src,
                                   const std::array<float*, 2>& dst, int n);

    /** The block size given to the last usable prepare(), 0 before it. */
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
    std::int32_t voiceIndex = 1; ///< 0 or less = OFF, 1 = PICK, 2 or more = FINGERS
    float bitePercent = 0.0f;
    float attackDb = 0.0f;
    float toneDb = 0.0f;
    float outLevelDb = 0.0f;
    bool bypassed = false;

private:
    //==============================================================================
    /** Where the controls head this block. */
    struct Targets
    {
        float inGain, dryWeight, pickWeight, fingersWeight, biteAmount, toneLowGain, toneHighGain, outGain, pickAttack, fingersAttack;
    };

    /** The control inputs the targets follow: each control's last finite value, and
        whether the bite layer has a kernel. */
    struct ControlInputs
    {
        float inLevel, outLevel, bite, attack, tone;
        std::int32_t voice;
        bool biteAvailable;

        bool operator== (const ControlInputs& other) const noexcept;
    };

    /** This block's control ramps and which paths run. */
    struct BlockPlan
    {
        stages::Ramp in, dry, pick, fingers, bite, toneLow, toneHigh, out, pickAttack, fingersAttack;
        bool needPick, needFingers, needBite, shapesPick, shapesFingers, toneNeutral;
    };

    ControlInputs heldControls() noexcept;
    Targets targetsFor (const ControlInputs& controls) const noexcept;

    // A block passes through the engines of its channels side by side (one engine alone
    // for mono); the stages that are not recursive run on each engine in turn.
    template <int count>
    static void processInSlices (CoplanEngine* const* engines, const float* const* src, float* const* dst, int n);
    template <int count>
    static void processBlock (CoplanEngine* const* engines, const float* const* src, float* const* dst, int n);
    template <int count>
    static void shapeSideBySide (CoplanEngine* const* engines, const BlockPlan* plan, stages::AttackShaper CoplanEngine::*shaper,
                                 std::vector<float> CoplanEngine::*voiced, stages::Ramp BlockPlan::*attack, bool BlockPlan::*shapes,
                                 int n, float inverseN);
    BlockPlan planBlock (int n) noexcept;
    void voice (BlockPlan& plan, float strongestOnset, int n);
    void mixVoices (const BlockPlan& plan, int n, float inverseN);
    void finishBlock (const BlockPlan& plan, const float* src, float* dst, int n, float inverseN);
    void release();

    std::vector<float> pickTaps, fingersTaps;
    std::int32_t voiceTapCount = 0;
    std::int32_t voiceNativeRate = 48000;
    std::vector<float> biteTaps;
    std::int32_t biteTapCount = 0;
    std::int32_t biteNativeRate = 48000;
    std::vector<float> pickRev, fingersRev, biteRev;

    ZeroLatencyConvolver convolver; ///< pick, fingers and bite over one input stream

    // Work buffers: the pick- and fingers-voiced signals, the input after its level,
    // the mix (then the output) and the onset strength of each sample.
    std::vector<float> pickOut, fingersOut, inBuf, mixBuf, transientBuf;

    float splitHz = 1000.0f;

    stages::OnsetDetector onsetDetector;
    stages::AttackShaper pickShaper, fingersShaper;
    stages::BiteLayer biteLayer;
    stages::ToneTilt toneTilt;
    stages::BypassCrossfade bypassCrossfade;

    stages::SmoothedControl inGain, dryWeight, pickWeight, fingersWeight, biteAmount,
        toneLowGain, toneHighGain, outGain, pickAttack, fingersAttack;
    stages::HeldControl heldInLevelDb, heldBitePercent, heldAttackDb, heldToneDb, heldOutLevelDb;

    // The targets of the last block and the inputs they came from: their powers of ten
    // are computed again only when a control moves, not in every block.
    Targets targets {};
    std::optional<ControlInputs> targetsFrom;
    // The plan of a block in which every control sat on its target: while the targets
    // stay, each later block's plan is the same, so it is not worked out again.
    std::optional<BlockPlan> settledPlan;
    stages::BlockSmoothing blockSmoothing;

    bool firstBlock = true;
    bool skipUnheardBite = true;
};
} // namespace coplan
