/*
 * Turns blocks of mono input into the output expected for a set of controls. Each call converts
 * the controls to targets, moves the smoothed values towards them, then takes every sample through
 * input gain, onset detection, kernels, attack shaping, saturation, tone, output gain and bypass
 * fade. Input history, envelopes, filters and smoothed controls carry over between calls, so
 * blocks must arrive in stream order and a new stream needs a new object.
 */
#pragma once

// A straightforward model of the voicing engine for the tests: double precision,
// one sample at a time, plain convolution sums over the whole input so far.
// It shares no code with the product's engine; it is given the impulse responses
// at its rate (the kernel tests check how the engine takes them there).

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace reference
{
struct Controls
{
    double inLevelDb = 0.0;
    int voice = 1;
    double bitePercent = 0.0;
    double attackDb = 0.0;
    double toneDb = 0.0;
    double outLevelDb = 0.0;
    bool bypassed = false;
};

class Engine
{
public:
    /** The impulse responses at the rate, in time order; an empty bite response turns the bite layer off. */
    Engine (double rate, std::vector<double> pick, std::vector<double> fingers, std::vector<double> bite)
        : fs (rate), pickH (std::move (pick)), fingersH (std::move (fingers)), biteH (std::move (bite))
    {
    }

    // Returns one sample per input sample. Controls move once per call, so splitting the same
    // audio into other block sizes changes the ramps. An empty first call still adopts its
    // controls and uses up the jump to target.
    std::vector<double> process (const std::vector<float>& src, const Controls& c)
    {
        const auto n = src.size();
        // The coefficients are defined by single-precision exponentials; for the slow
        // ones 1 - exp(-small) in floats is only good to about 1e-4, and that is the
        // product's definition, so the model takes them as defined. Everything the
        // signal passes through is computed in double.
        const auto fsFloat = float (fs);
        const auto onePole = [this] (double seconds) { return double (1.0f - std::exp (-1.0f / float (seconds * fs))); };
        const double fastAttack = onePole (0.0005), slowAttack = onePole (0.03), release = onePole (0.15);
        const double bypassCoef = onePole (0.01);
        const double splitCoef = double (1.0f - std::exp (-6.2831855f * 1000.0f / fsFloat));
        const double toneCoef = double (1.0f - std::exp (-5026.5483f / fsFloat));

        // Targets.
        const double attack = std::clamp (c.attackDb, 0.0, 6.0) * std::log (10.0) / 20.0;
        const double b = std::clamp (c.bitePercent / 100.0, 0.0, 1.0);
        const double tone = std::clamp (c.toneDb, -6.0, 6.0);
        // The order must match the enum below. One voice weight is 1 and the others 0; bite grows
        // with the square, so 50 % gives 6 * 0.25 = 1.5. The same attack setting acts with
        // opposite signs on pick and fingers.
        const double targets[controlCount] = {
            std::pow (10.0, std::clamp (c.inLevelDb, -24.0, 24.0) / 20.0),
            c.voice <= 0 ? 1.0 : 0.0,
            c.voice == 1 ? 1.0 : 0.0,
            c.voice >= 2 ? 1.0 : 0.0,
            (c.voice <= 0 || biteH.empty()) ? 0.0 : 6.0 * b * b,
            std::pow (10.0, -tone / 20.0),
            std::pow (10.0, tone / 20.0),
            std::pow (10.0, std::clamp (c.outLevelDb, -24.0, 24.0) / 20.0),
            -attack,
            attack,
        };

        // Per-block smoothing with a 20 ms time constant.
        double start[controlCount], end[controlCount];
        const double k = double (1.0f - std::exp (-float (n) / float (0.02 * fs)));
        for (int i = 0; i < controlCount; ++i)
        {
            start[i] = firstBlock ? targets[i] : smoothed[i];
            end[i] = firstBlock ? targets[i] : start[i] + (targets[i] - start[i]) * k;
            // The approach is exponential and might never arrive; snapping makes the exact tests
            // against 0 and 1 below succeed, so finished layers switch off.
            if (std::abs (end[i] - targets[i]) < 1.0e-6)
                end[i] = targets[i];
            smoothed[i] = end[i];
        }
        const auto active = [&] (int i) { return start[i] != 0.0 || end[i] != 0.0; };
        const bool pickOn = active (pickWeight), fingersOn = active (fingersWeight);
        const bool pickShaped = pickOn && active (pickAttack);
        const bool fingersShaped = fingersOn && active (fingersAttack);
        const bool toneNeutral = start[toneLow] == 1.0 && end[toneLow] == 1.0 && start[toneHigh] == 1.0 && end[toneHigh] == 1.0;

        const double bypassTarget = c.bypassed ? 1.0 : 0.0;
        if (firstBlock)
            bypassMix = bypassTarget;
        const bool bypassSettled = bypassMix == bypassTarget;

        std::vector<double> out (n);
        for (std::size_t j = 0; j < n; ++j)
        {
            double ramp[controlCount];
            for (int i = 0; i < controlCount; ++i)
                ramp[i] = start[i] + double (j + 1) * (end[i] - start[i]) / double (n);

            const double x = ramp[inGain] * src[j];
            // Must come before convolve(), which takes the last entry as the current sample. It is
            // stored even when no kernel runs, so a voice switched on later sees the real past.
            input.push_back (x);

            const double level = std::abs (x);
            envFast += (level > envFast ? fastAttack : release) * (level - envFast);
            envSlow += (level > envSlow ? slowAttack : release) * (level - envSlow);
            // Relative lead of the fast envelope, with 0.15 ignored and 1.0 giving full scale: 0.3
            // against 0.2 is a lead of 0.5, so onset is 0.41. The tiny addend avoids 0 / 0 in
            // silence.
            const double onset = std::clamp (((envFast - envSlow) / (envSlow + 1.0e-9) - 0.15) / 0.85, 0.0, 1.0);

            double pick = pickOn ? convolve (pickH) : 0.0;
            double fingers = fingersOn ? convolve (fingersH) : 0.0;
            if (pickShaped)
                pick = shape (pick, pickSplit, splitCoef, ramp[pickAttack] * onset);
            if (fingersShaped)
                fingers = shape (fingers, fingersSplit, splitCoef, ramp[fingersAttack] * onset);

            double mix = ramp[dryWeight] * x + ramp[pickWeight] * pick + ramp[fingersWeight] * fingers;

            if (active (biteAmount))
            {
                const double d = 6.0 * convolve (biteH);
                // Small signals pass at unity gain and large ones stay below 1/6: a filtered 0.5
                // gives d = 3 and a result of 0.125.
                const double saturated = d / (std::abs (d) + 1.0) / 6.0;
                const double gate = std::max (0.0, (onset - 0.25) / 0.75);
                mix += gate * saturated * ramp[biteAmount];
            }

            // Runs even at neutral tone, so the filter state is current when the tone control
            // moves.
            toneLp += toneCoef * (mix - toneLp);
            if (! toneNeutral)
                mix = ramp[toneHigh] * (mix - toneLp) + ramp[toneLow] * toneLp;

            mix *= ramp[outGain];

            // Settled bypass returns the source itself, before input gain, while the processing
            // above keeps its state up to date.
            if (bypassSettled)
                out[j] = c.bypassed ? double (src[j]) : mix;
            else
            {
                bypassMix += bypassCoef * (bypassTarget - bypassMix);
                out[j] = (1.0 - bypassMix) * mix + bypassMix * src[j];
            }
        }
        if (! bypassSettled && std::abs (bypassMix - bypassTarget) < 1.0e-4)
            bypassMix = bypassTarget;

        firstBlock = false;
        return out;
    }

private:
    enum
    {
        inGain,
        dryWeight,
        pickWeight,
        fingersWeight,
        biteAmount,
        toneLow,
        toneHigh,
        outGain,
        pickAttack,
        fingersAttack,
        controlCount
    };

    // Pairs h[0] with the newest input and stops at the start of the history, so earlier samples
    // count as zero.
    double convolve (const std::vector<double>& h) const
    {
        double sum = 0.0;
        const auto newest = input.size() - 1;
        for (std::size_t m = 0; m < h.size() && m <= newest; ++m)
            sum += h[m] * input[newest - m];
        return sum;
    }

    // Two one-pole low-passes in series form the low part; the remainder is scaled by
    // exp(logGain). Zero leaves the signal unchanged apart from rounding.
    static double shape (double x, double* split, double coef, double logGain)
    {
        split[0] += coef * (x - split[0]);
        split[1] += coef * (split[0] - split[1]);
        return (x - split[1]) * std::exp (logGain) + split[1];
    }

    double fs;
    std::vector<double> pickH, fingersH, biteH;
    std::vector<double> input;
    double smoothed[controlCount] {};
    double envFast = 0.0, envSlow = 0.0;
    double pickSplit[2] {}, fingersSplit[2] {};
    double toneLp = 0.0;
    double bypassMix = 0.0;
    bool firstBlock = true;
};
} // namespace reference
