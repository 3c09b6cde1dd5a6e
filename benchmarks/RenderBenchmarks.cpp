// Speed of the copper-lantern command's render, file to file: a 60 s stereo
// 48 kHz 24-bit WAV through the plug-in's processor with every path active
// (PICK, attack 2.39 dB, bite 50 %, tone +3 dB), read, processed and written as
// the command does it. The counter "x_real_time" is the audio's duration over
// the CPU time spent, on the one thread the command uses.
#include "cli/AudioFileFormats.h"
#include "cli/FileRenderer.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 60;
constexpr int channels = 2;
constexpr int bits = 24;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return double (now.tv_sec) + 1.0e-9 * double (now.tv_nsec);
}

/** Noise bursts, a quarter second on and off, so onsets keep the attack and bite paths at work. */
void writeTake (const juce::File& file, AudioFileFormats& formats)
{
    std::mt19937 random { 1 };
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);
    juce::AudioBuffer<float> audio (channels, int (rate) * seconds);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, (i / int (rate * 0.25)) % 2 == 0 ? value (random) : 0.0f);

    std::unique_ptr<juce::AudioFormatWriter> writer (
        formats.wav().createWriterFor (new juce::FileOutputStream (file), rate, channels, bits, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

void renderStereoFile (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::TemporaryFile input (".wav"), output (".wav");
    AudioFileFormats formats;
    writeTake (input.getFile(), formats);

    RenderSettings settings;
    juce::String error;
    for (const auto& [option, value] : { std::pair { "--voice", "pick" }, { "--bite", "50" }, { "--tone", "+3" } })
        if (! settings.add (option, value, error))
            state.SkipWithError (error.toRawUTF8());

    const double start = threadCpuSeconds();
    for (auto _ : state)
    {
        auto opened = formats.open (input.getFile(), error);
        output.getFile().deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            formats.wav().createWriterFor (new juce::FileOutputStream (output.getFile()), rate, channels, bits, {}, 0));
        if (opened.reader == nullptr || writer == nullptr
            || FileRenderer (settings).render (*opened.reader, *writer, {}, error) != FileRenderer::Outcome::done)
            state.SkipWithError ("render failed");
    }

    const double cpu = threadCpuSeconds() - start;
    if (cpu > 0.0)
        state.counters["x_real_time"] = double (state.iterations()) * seconds / cpu;
}
} // namespace

BENCHMARK (renderStereoFile)->Unit (benchmark::kMillisecond);
