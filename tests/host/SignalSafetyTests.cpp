// What DAWs really send, through the built modules in the headless host: a WAV
// holding a NaN and a burst of infinities, and sample rates no engine can run at.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <complex>
#include <map>
#include <random>
#include <string>

using hostrun::Module;
using Planar = std::vector<std::vector<float>>;

namespace
{
constexpr double rate = 48000.0;

/** Bass-like notes with onsets every 0.2 s, two channels. */
Planar bassLine (double seconds)
{
    const auto frames = (size_t) (seconds * rate);
    Planar audio (2, std::vector<float> (frames));
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = std::fmod ((double) i / rate, 0.2);
        const double note = std::exp (-8.0 * t) * (std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t) + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 165.0 * t));
        audio[0][i] = (float) (0.6 * note);
        audio[1][i] = (float) (0.4 * note);
    }
    return audio;
}

// 32-bit float WAV files written and read here byte by byte, so the test sees
// exactly the bits the host reads and writes, NaN and infinities included.
constexpr int headerBytes = 44;

bool writeWav (const juce::File& file, const Planar& audio)
{
    const auto channels = (juce::uint32) audio.size(), frames = (juce::uint32) audio[0].size();
    const auto dataBytes = channels * frames * 4;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * 4 * channels));
    out.writeShort ((short) (4 * channels));
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (juce::uint32 i = 0; i < frames; ++i)
        for (juce::uint32 ch = 0; ch < channels; ++ch)
            out.writeFloat (audio[ch][i]);
    return file.replaceWithData (out.getData(), out.getDataSize());
}

/** The samples of a float WAV whose data chunk is found by its tag. */
Planar readWav (const juce::File& file, size_t channels)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() < headerBytes)
        return {};
    juce::MemoryInputStream in (bytes, false);
    for (size_t pos = 12; pos + 8 <= bytes.getSize();)
    {
        in.setPosition ((juce::int64) pos);
        char tag[4];
        in.read (tag, 4);
        const auto size = (size_t) (juce::uint32) in.readInt();
        if (std::string (tag, 4) == "data")
        {
            const auto frames = size / (4 * channels);
            Planar audio (channels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (size_t ch = 0; ch < channels; ++ch)
                    audio[ch][i] = in.readFloat();
            return audio;
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

/** Writes the audio as a WAV, runs it through the module and reads the result. */
Planar renderWav (Module module, const Planar& audio, const juce::StringArray& extraArguments)
{
    const auto folder = hostrun::scratch ("wav");
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
    EXPECT_TRUE (writeWav (in, audio));
    juce::StringArray arguments { "process", hostrun::bundle (module), "--in", in.getFullPathName(), "--out", out.getFullPathName(),
                                  "--rate", juce::String (rate), "--block", "256" };
    arguments.addArray (extraArguments);
    const auto result = hostrun::run (arguments);
    EXPECT_EQ (result.exitCode, 0) << hostrun::name (module) << ": " << result.output;
    return readWav (out, audio.size());
}

bool allFinite (const Planar& audio)
{
    for (const auto& channel : audio)
        for (const auto x : channel)
            if (! std::isfinite (x))
                return false;
    return true;
}

const juce::StringArray everyPath { "--set", "Voice=PICK", "--set", "Bite=60", "--set", "Attack=4", "--set", "Tone=2" };
} // namespace

TEST (HostSignalSafety, NaNAndInfinitiesInAWavAreSilenceInBothModules)
{
    const auto clean = bassLine (1.5);
    auto damaged = clean, silenced = clean;
    const auto nanAt = (size_t) (0.5 * rate), burstAt = (size_t) (0.9 * rate);
    for (auto* audio : { &damaged, &silenced })
        for (auto& channel : *audio)
        {
            const bool bad = audio == &damaged;
            channel[nanAt] = bad ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
            for (size_t i = burstAt; i < burstAt + 64; ++i)
                channel[i] = bad ? (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity() : 0.0f;
        }

    for (const auto module : { Module::vst3, Module::lv2 })
    {
        SCOPED_TRACE (hostrun::name (module));
        const auto got = renderWav (module, damaged, everyPath);
        ASSERT_EQ (got.size(), 2u);
        EXPECT_TRUE (allFinite (got));
        // Sample for sample the render of the same file with those samples silent.
        EXPECT_EQ (got, renderWav (module, silenced, everyPath));
    }
}

TEST (HostSignalSafety, UnusableSampleRatesPassAudioUnchanged)
{
    const auto audio = bassLine (0.3);
    for (const auto module : { Module::vst3, Module::lv2 })
        for (const char* badRate : { "0", "-44100", "nan", "inf", "3000000" })
        {
            SCOPED_TRACE (juce::String (hostrun::name (module)) + " prepared at " + badRate);
            juce::StringArray arguments (everyPath);
            arguments.addArray ({ "--prepare-rate", badRate });
            EXPECT_EQ (renderWav (module, audio, arguments), audio);
        }
}

namespace
{
/** The transfer function's level in dB at hz, from noise: cross-spectrum over auto-spectrum,
    averaged over half-overlapping Hann-windowed segments of the same length in time at
    every rate, so every rate is smoothed alike. */
double transferDb (const std::vector<float>& in, const std::vector<float>& out, double sampleRate, double hz)
{
    const auto segment = (size_t) std::lround (0.04267 * sampleRate);
    const auto rotation = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / sampleRate);
    std::complex<double> cross;
    double inPower = 0.0;
    for (size_t start = 0; start + segment <= in.size(); start += segment / 2)
    {
        std::complex<double> x, y, phasor = 1.0;
        for (size_t i = 0; i < segment; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) segment);
            x += window * (double) in[start + i] * phasor;
            y += window * (double) out[start + i] * phasor;
            phasor *= rotation;
        }
        cross += y * std::conj (x);
        inPower += std::norm (x);
    }
    return 20.0 * std::log10 (std::abs (cross) / inPower);
}
} // namespace

TEST (HostSignalSafety, EveryRateHasTheVoiceOf48kHz)
{
    // White noise through both modules with the voice alone (attack, bite and tone at
    // zero), at 44.1 and 96 kHz against 48 kHz, third-octave by third-octave.
    const double bands[] = { 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 2500.0, 4000.0, 8000.0, 12500.0, 16000.0 };
    for (const char* voice : { "PICK", "FINGERS" })
        for (const auto module : { Module::vst3, Module::lv2 })
        {
            const juce::StringArray settings { "--set", juce::String ("Voice=") + voice, "--set", "Attack=0", "--set", "Bite=0", "--set", "Tone=0" };
            std::map<double, std::vector<double>> levels;
            for (const double sampleRate : { 48000.0, 44100.0, 96000.0 })
            {
                std::mt19937 random (7);
                std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
                std::vector<float> in ((size_t) (1.0 * sampleRate));
                for (auto& x : in)
                    x = noise (random);
                const auto out = hostrun::render (module, { in, in }, sampleRate, 512, settings);
                for (const auto hz : bands)
                    levels[sampleRate].push_back (transferDb (in, out[0], sampleRate, hz));
            }
            for (const double sampleRate : { 44100.0, 96000.0 })
                for (size_t b = 0; b < std::size (bands); ++b)
                    EXPECT_NEAR (levels[sampleRate][b], levels[48000.0][b], 0.25)
                        << hostrun::name (module) << " " << voice << " at " << sampleRate << " Hz, " << bands[b] << " Hz band";
        }
}
