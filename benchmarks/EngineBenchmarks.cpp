// CPU cost of one stereo instance (two engines, every path active: PICK, attack
// 2.39 dB, bite 50 %, tone +3 dB) as a percentage of real time, on noise bursts and
// on a synthesised bass line, with the unheard bite convolution skipped (as shipped)
// and computed in every block, beside a plain scalar direct-form convolution of the
// same kernels doing the same convolution work (pick and bite kernels on both
// channels), so the speed-ups read as ratios.
// The counter "cpu_%" is CPU time over the duration of the audio processed.
#include "dsp/CoplanEngine.h"
#include "dsp/SharedHistoryFIR.h"
#include "dsp/ZeroLatencyConvolver.h"
#include "dsp/KernelTables.h"
#include "dsp/MeasuredVoicing.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** Larger than any FFT partition the convolver uses, so its schedule of work repeats with it. */
constexpr std::size_t largestPartition = 8192;

/** About a second of test signal, a whole number of largestPartition long: a benchmark's calls
    then fall on the same points of the signal and of the convolver's schedule in every pass. */
std::size_t signalLength (double rate)
{
    const auto partitions = (static_cast<std::size_t> (rate) + largestPartition - 1) / largestPartition;
    return partitions * largestPartition;
}

/** Noise bursts: onsets every few hundred milliseconds keep the attack and bite paths at work. */
std::vector<float> noiseBursts (double rate)
{
    std::mt19937 random { 1 };
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);
    std::vector<float> out (signalLength (rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = (i / std::size_t (rate * 0.25)) % 2 == 0 ? value (random) : 0.0f;
    return out;
}

/** A synthesised bass line: a plucked note on every eighth at 120 bpm, walking an E minor
    pentatonic figure, with string-like decaying harmonics, as a DI would carry it. */
std::vector<float> bassLine (double rate)
{
    const double notes[] = { 41.2, 41.2, 49.0, 55.0, 61.7, 55.0, 49.0, 36.7 };
    const double twoPi = 6.283185307179586, eighth = 0.25;
    std::vector<float> out (signalLength (rate));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double time = double (i) / rate;
        const auto index = std::size_t (time / eighth);
        const double t = time - double (index) * eighth, f0 = notes[index % 8];
        double sample = 0.0;
        for (int h = 1; h <= 12; ++h)
            sample += std::sin (twoPi * f0 * h * t) * std::exp (-t * (2.0 + 3.0 * h)) / h;
        out[i] = float (0.5 * sample);
    }
    return out;
}

enum class Signal
{
    noiseBursts,
    bassLine
};

std::vector<float> testSignal (Signal signal, double rate)
{
    return signal == Signal::bassLine ? bassLine (rate) : noiseBursts (rate);
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return double (now.tv_sec) + 1.0e-9 * double (now.tv_nsec);
}

/** Measures the CPU time of a benchmark loop against the duration of the audio it processed. */
class CpuPercent
{
public:
    CpuPercent (benchmark::State& s, double rate_, int block_) : state (s), rate (rate_), block (block_) {}

    ~CpuPercent()
    {
        const double audioSeconds = double (state.iterations()) * block / rate;
        if (audioSeconds > 0.0)
            state.counters["cpu_%"] = 100.0 * (threadCpuSeconds() - start) / audioSeconds;
    }

private:
    benchmark::State& state;
    double rate;
    int block;
    double start = threadCpuSeconds();
};

/** Sets the processor to flush denormal numbers to zero, as the plug-in does around every block,
    and restores the mode when done. Without it a signal's quiet stretches leave the recursive
    filters' states denormal and slow, a cost the plug-in never pays. */
class FlushDenormalsToZero
{
public:
#if defined(__x86_64__)
    FlushDenormalsToZero()
    {
        _mm_setcsr (saved | flushToZero | denormalsAreZero);
    }
    ~FlushDenormalsToZero() { _mm_setcsr (saved); }
#else
    FlushDenormalsToZero()
    {
        __builtin_aarch64_set_fpcr (saved | flushToZero);
    }
    ~FlushDenormalsToZero() { __builtin_aarch64_set_fpcr (saved); }
#endif
    FlushDenormalsToZero (const FlushDenormalsToZero&) = delete;
    FlushDenormalsToZero& operator= (const FlushDenormalsToZero&) = delete;

private:
#if defined(__x86_64__)
    static constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040; // MXCSR bits
    const unsigned int saved = _mm_getcsr();
#else
    static constexpr unsigned int flushToZero = 1u << 24; // FPCR's FZ: denormal inputs and results are zero
    const unsigned int saved = __builtin_aarch64_get_fpcr();
#endif
};

/** The costliest single call, free of preemption and interrupts. The work of a call depends on
    where it falls in the signal and in the convolver's schedule, which both repeat with the test
    signal (see signalLength) for a block size that divides it: the least time seen at each point
    of the signal is that call's own cost, and the worst call the costliest of those. (Other block
    sizes meet the schedule at other points in each pass, and their figure can come out low.)
    Reported as worst_call_%, against the block's duration. */
class WorstCall
{
public:
    WorstCall (benchmark::State& s, double rate_, int block_)
        : state (s), rate (rate_), block (block_),
          leastAtPosition (signalLength (rate_) / static_cast<std::size_t> (block_), std::numeric_limits<double>::max())
    {
    }

    ~WorstCall()
    {
        if (calls >= leastAtPosition.size())
            state.counters["worst_call_%"] = 100.0 * *std::max_element (leastAtPosition.begin(), leastAtPosition.end()) * rate / block;
    }

    template <typename Call>
    void time (Call&& call)
    {
        const double start = monotonicSeconds();
        call();
        auto& least = leastAtPosition[calls++ % leastAtPosition.size()];
        least = std::min (least, monotonicSeconds() - start);
    }

private:
    static double monotonicSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return double (now.tv_sec) + 1.0e-9 * double (now.tv_nsec);
    }

    benchmark::State& state;
    double rate;
    int block;
    std::vector<double> leastAtPosition;
    std::size_t calls = 0;
};

/** Runs the benchmark loop over successive blocks of the test signal, reporting cpu_%. */
template <typename ProcessBlock>
void timeBlocks (benchmark::State& state, double rate, int block, ProcessBlock&& processBlock, Signal signal = Signal::noiseBursts)
{
    const auto input = testSignal (signal, rate);
    std::size_t pos = 0;
    const FlushDenormalsToZero asThePluginRuns;
    const CpuPercent load (state, rate, block);
    for (auto _ : state)
    {
        if (pos + std::size_t (block) > input.size())
            pos = 0;
        processBlock (input.data() + pos);
        pos += std::size_t (block);
    }
}

/** One block of a stereo instance, as the plug-in runs it: both channels' engines side by side. */
void runStereo (std::array<coplan::CoplanEngine, 2>& engines, std::array<std::vector<float>, 2>& channels, const float* in, int block)
{
    for (auto& channel : channels)
        std::copy_n (in, block, channel.begin());
    coplan::CoplanEngine::processSideBySide ({ &engines[0], &engines[1] }, { channels[0].data(), channels[1].data() },
                                             { channels[0].data(), channels[1].data() }, block);
    for (auto& channel : channels)
        benchmark::DoNotOptimize (channel.data());
}

/** Arguments: rate, block, signal (0 noise bursts, 1 bass line), skip (1: the unheard bite
    convolution is skipped, as shipped; 0: computed in every block, as before the skip). */
void stereoInstance (benchmark::State& state)
{
    const double rate = double (state.range (0));
    const int block = int (state.range (1));
    const auto signal = Signal (state.range (2));
    const bool skip = state.range (3) != 0;
    std::array<coplan::CoplanEngine, 2> engines;
    for (auto& engine : engines)
    {
        coplan::installMeasuredVoicing (engine);
        engine.prepare (rate, block);
        engine.setSkipsUnheardBite (skip);
        engine.voiceIndex = 1;
        engine.attackDb = 2.39f;
        engine.bitePercent = 50.0f;
        engine.toneDb = 3.0f;
    }

    std::array<std::vector<float>, 2> channels { std::vector<float> (std::size_t (block)), std::vector<float> (std::size_t (block)) };
    WorstCall worstCall (state, rate, block);
    timeBlocks (
        state, rate, block, [&] (const float* in) {
            worstCall.time ([&] { runStereo (engines, channels, in, block); });
        },
        signal);
}

/** What each call costs apart from the convolutions: a stereo instance with every control
    as in stereoInstance but no kernels installed. Argument: block. Its CPU time is per call
    of both channels. */
void stereoInstanceWithoutKernels (benchmark::State& state)
{
    const int block = int (state.range (0));
    constexpr double rate = 48000.0;
    std::array<coplan::CoplanEngine, 2> engines;
    for (auto& engine : engines)
    {
        engine.prepare (rate, block);
        engine.voiceIndex = 1;
        engine.attackDb = 2.39f;
        engine.bitePercent = 50.0f;
        engine.toneDb = 3.0f;
    }

    std::array<std::vector<float>, 2> channels { std::vector<float> (std::size_t (block)), std::vector<float> (std::size_t (block)) };
    timeBlocks (state, rate, block, [&] (const float* in) {
        runStereo (engines, channels, in, block);
    });
}

/** The textbook loop: one output at a time, y[i] = sum of h[m] x[i - m], in plain scalar code. */
class ScalarConvolution
{
public:
    ScalarConvolution (std::vector<float> response, int block)
        : h (std::move (response)), history (h.size() - 1 + std::size_t (block), 0.0f)
    {
    }

    void process (const float* in, float* out, int n)
    {
        const std::size_t kept = h.size() - 1;
        std::copy_n (in, n, history.begin() + long (kept));
        for (int i = 0; i < n; ++i)
        {
            const float* newest = history.data() + kept + std::size_t (i);
            float sum = 0.0f;
            for (std::size_t m = 0; m < h.size(); ++m)
                sum += h[m] * newest[-long (m)];
            out[i] = sum;
        }
        std::copy (history.begin() + n, history.begin() + n + long (kept), history.begin());
    }

private:
    std::vector<float> h;
    std::vector<float> history;
};

std::vector<float> responseAtRate (const float* taps, double rate)
{
    coplan::CoplanEngine engine;
    engine.prepare (rate, 1);
    std::vector<float> reversed;
    engine.resampleKernelRev ({ taps, taps + coplan_data::kernelTaps }, coplan_data::kernelTaps, coplan_data::kernelRate, reversed);
    return { reversed.rbegin(), reversed.rend() };
}

void scalarConvolution (benchmark::State& state)
{
    const double rate = double (state.range (0));
    const int block = int (state.range (1));
    // Per channel: the pick kernel and the bite kernel, as the engine convolves them.
    std::vector<ScalarConvolution> convolutions;
    for (int channel = 0; channel < 2; ++channel)
    {
        convolutions.emplace_back (responseAtRate (coplan_data::firPick, rate), block);
        convolutions.emplace_back (responseAtRate (coplan_bite::biteFir, rate), block);
    }

    std::vector<float> out (static_cast<std::size_t> (block));
    timeBlocks (state, rate, block, [&] (const float* in) {
        for (auto& convolution : convolutions)
        {
            convolution.process (in, out.data(), block);
            benchmark::DoNotOptimize (out.data());
        }
    });
}

/** The convolver alone on each instruction set this processor has: pick and bite on two
    channels, both kernels in one pass over each channel's history, as the engine runs them. */
void convolverPath (benchmark::State& state)
{
    const auto path = coplan::SimdPath (state.range (2));
    if (! coplan::SharedHistoryFIR::isSupported (path))
    {
        state.SkipWithError ("instruction set not supported here");
        return;
    }
    const double rate = double (state.range (0));
    const int block = int (state.range (1));
    const auto pick = responseAtRate (coplan_data::firPick, rate);
    const auto bite = responseAtRate (coplan_bite::biteFir, rate);
    const std::vector<float> pickRev (pick.rbegin(), pick.rend()), biteRev (bite.rbegin(), bite.rend());
    std::array<coplan::SharedHistoryFIR, 2> convolvers;
    for (auto& convolver : convolvers)
        convolver.prepare ({ pickRev.data(), nullptr, biteRev.data() }, int (pickRev.size()), block, path);

    std::vector<float> pickOut (static_cast<std::size_t> (block)), biteOut (static_cast<std::size_t> (block));
    // A multiply and an add per tap, output, kernel and channel: read against fmaPeak.
    constexpr int kernelsPerChannel = 2, flopsPerTap = 2;
    const auto flopsPerBlock = double (flopsPerTap) * double (pickRev.size()) * block * kernelsPerChannel * double (convolvers.size());
    state.counters["GFLOP/s"] = benchmark::Counter (flopsPerBlock * 1.0e-9, benchmark::Counter::kIsIterationInvariantRate);
    timeBlocks (state, rate, block, [&] (const float* in) {
        for (auto& convolver : convolvers)
        {
            convolver.process (in, { pickOut.data(), nullptr, biteOut.data() }, block);
            benchmark::DoNotOptimize (pickOut.data());
            benchmark::DoNotOptimize (biteOut.data());
        }
    });
}

/** A layout from benchmark arguments: head taps direct, then partitions of firstSize up to
    the first multiple of secondSize past the head, then partitions of secondSize (0: none). */
coplan::ConvolutionLayout layoutFromArguments (int head, int firstSize, int secondSize)
{
    if (firstSize == 0)
        return coplan::ConvolutionLayout::direct (1 << 20);
    constexpr int toTheEnd = 1 << 20;
    if (secondSize == 0)
        return { head, { { firstSize, toTheEnd } } };
    const int secondStart = std::max (secondSize, (head + secondSize - 1) / secondSize * secondSize);
    return { head, { { firstSize, (secondStart - head) / firstSize }, { secondSize, toTheEnd } } };
}

/** The zero-latency convolver with a given layout, as the engine runs it on two channels: pick
    and bite asked for, the fingers kernel present. Arguments: rate, block, head taps, first
    partition size (0: all direct), second partition size (0: none). */
void convolverLayout (benchmark::State& state)
{
    const double rate = double (state.range (0));
    const int block = int (state.range (1));
    const auto layout = layoutFromArguments (int (state.range (2)), int (state.range (3)), int (state.range (4)));
    const auto reversedAtRate = [rate] (const float* taps) {
        const auto response = responseAtRate (taps, rate);
        return std::vector<float> (response.rbegin(), response.rend());
    };
    const auto pick = reversedAtRate (coplan_data::firPick), fingers = reversedAtRate (coplan_data::firFingers),
               bite = reversedAtRate (coplan_bite::biteFir);
    std::array<coplan::ZeroLatencyConvolver, 2> convolvers;
    for (auto& convolver : convolvers)
        convolver.prepare ({ pick.data(), fingers.data(), bite.data() }, int (pick.size()), block, layout,
                           coplan::SharedHistoryFIR::widestSupportedPath());

    std::vector<float> pickOut (static_cast<std::size_t> (block)), biteOut (static_cast<std::size_t> (block));
    WorstCall worstCall (state, rate, block);
    timeBlocks (state, rate, block, [&] (const float* in) {
        worstCall.time ([&] {
            for (auto& convolver : convolvers)
            {
                convolver.process (in, { pickOut.data(), nullptr, biteOut.data() }, block);
                benchmark::DoNotOptimize (pickOut.data());
                benchmark::DoNotOptimize (biteOut.data());
            }
        });
    });
}

#if defined(__x86_64__)
// The bound is measured with AVX-512, the widest loops here; only this code is built for it.
#pragma GCC push_options
#pragma GCC target("avx512f")
struct PeakVector
{
    using Reg = __m512;
    static constexpr int lanes = 16;
    static constexpr auto path = coplan::SimdPath::avx512;
    static Reg splat (float x) { return _mm512_set1_ps (x); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return _mm512_fmadd_ps (a, b, acc); }
};
#else
struct PeakVector
{
    using Reg = float32x4_t;
    static constexpr int lanes = 4;
    static constexpr auto path = coplan::SimdPath::neon;
    static Reg splat (float x) { return vdupq_n_f32 (x); }
    static Reg mulAdd (Reg a, Reg b, Reg acc) { return vfmaq_f32 (acc, a, b); }
};
#endif

/** This core's multiply-add bound with its widest vectors (AVX-512 or NEON): independent chains
    of fused multiply-adds on registers alone, more than its pipelines' latency can keep busy, so
    no load or store limits it. */
void fmaPeak (benchmark::State& state)
{
    if (! coplan::SharedHistoryFIR::isSupported (PeakVector::path))
    {
        state.SkipWithError ("instruction set not supported here");
        return;
    }
    constexpr int chains = 16, steps = 1024, flopsPerLane = 2;
    PeakVector::Reg acc[chains];
    for (auto& a : acc)
        a = PeakVector::splat (0.0f);
    const auto factor = PeakVector::splat (0.999f), addend = PeakVector::splat (1.0e-3f);
    for (auto _ : state)
    {
        for (int step = 0; step < steps; ++step)
#pragma GCC unroll 16
            for (auto& a : acc)
                a = PeakVector::mulAdd (a, factor, addend);
        benchmark::DoNotOptimize (acc);
    }
    state.counters["GFLOP/s"] = benchmark::Counter (double (chains) * steps * PeakVector::lanes * flopsPerLane * 1.0e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
#if defined(__x86_64__)
#pragma GCC pop_options
#endif

void ratesAndBlocks (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block" });
    for (const int rate : { 44100, 48000, 96000, 192000 })
        for (const int block : { 64, 512 })
            b->Args ({ rate, block });
}

void ratesBlocksSignalsAndSkip (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "signal", "skip" });
    for (const int rate : { 44100, 48000, 96000, 192000 })
        for (const int block : { 64, 512 })
            for (const int signal : { 0, 1 })
                for (const int skip : { 0, 1 })
                    b->Args ({ rate, block, signal, skip });
}

/** Block sizes a live player's host hands over, odd ones from split cycles and PipeWire quanta
    included, at the rates where the convolution work doubles: as shipped, on noise bursts. */
void liveBlockSizes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "signal", "skip" });
    for (const int rate : { 48000, 96000, 192000 })
        for (const int block : { 1, 8, 16, 17, 32, 64, 100, 127, 512, 1000, 1023, 4096, 8192 })
            b->Args ({ rate, block, 0, 1 });
}

/** The least time over the repetitions: the one least disturbed by other work on the machine. */
void leastOverRepetitions (benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); });
}

void pathsRatesAndBlocks (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "isa" });
    using coplan::SimdPath;
    for (const auto path : { SimdPath::sse2, SimdPath::avx2, SimdPath::avx512, SimdPath::neon })
        if (coplan::SharedHistoryFIR::isSupported (path))
            for (const int rate : { 48000, 96000, 192000 })
                for (const int block : { 16, 17, 32, 64, 100, 512 })
                    b->Args ({ rate, block, int (path) });
}
/** Layouts to choose from at each rate, set by --benchmark_filter; run with a few blocks. */
void layoutsToChooseFrom (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "head", "size1", "size2" });
    for (const int rate : { 44100, 48000, 96000, 192000 })
        for (const int block : { 16, 64, 512 })
        {
            b->Args ({ rate, block, 0, 0, 0 });
            for (const int size : { 32, 64, 128, 256, 512 })
                for (const int headPartitions : { 1, 2 })
                    for (const int second : { 0, 4 * size, 8 * size })
                        b->Args ({ rate, block, headPartitions * size, size, second });
        }
}
} // namespace

BENCHMARK (stereoInstance)->Apply (ratesBlocksSignalsAndSkip)->Apply (leastOverRepetitions);
BENCHMARK (stereoInstance)->Name ("stereoInstanceLive")->Apply (liveBlockSizes)->Apply (leastOverRepetitions);
BENCHMARK (stereoInstanceWithoutKernels)->ArgName ("block")->Arg (1)->Arg (16)->Arg (512)->Apply (leastOverRepetitions);
BENCHMARK (scalarConvolution)->Apply (ratesAndBlocks)->Apply (leastOverRepetitions);
BENCHMARK (convolverPath)->Apply (pathsRatesAndBlocks)->Apply (leastOverRepetitions);
BENCHMARK (convolverLayout)->Apply (layoutsToChooseFrom)->Apply (leastOverRepetitions);
BENCHMARK (fmaPeak)->Apply (leastOverRepetitions);
