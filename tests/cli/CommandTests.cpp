// The built copper-lantern command, end to end: every case runs the command in a
// fresh folder with its own HOME and checks the exit status, the messages, the
// files it leaves (nothing more, inputs untouched) and the audio against the
// built VST3 rendering the same input in the headless host.
#include "CommandRun.h"
#include "cli/AudioFileFormats.h"
#include "cli/SpectrumPlot.h"
#include "host/HostRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <random>
#include <thread>
#include <unistd.h>

using hostrun::Module;

namespace
{
enum class Kind
{
    audio, // a plucked bass line
    empty, // zero bytes
    text, // not audio at all
    noAudio, // a WAV header with no samples
    folder, // a folder (also an output folder)
    earlier, // an earlier output: a few bytes that must survive unless replaced
    cutOff, // audio whose last cutOffBytes are missing, the header left promising them
    noChannels, // a WAV whose header states 0 channels
    flacCut, // a FLAC keeping only keptPercent of its bytes
    flacBadFrame, // a FLAC with one byte of its middle frame flipped
    flacWrongMd5, // a FLAC whose STREAMINFO signature is not its audio's
    flacNoMd5, // a FLAC whose STREAMINFO signature is zero, as from encoders that compute none
};

struct InputFile
{
    const char* name;
    Kind kind = Kind::audio;
    const char* format = "WAV"; // WAV, AIFF or FLAC
    double rate = 48000.0;
    int channels = 1;
    int bits = 24; // at 32 the framework writes float WAV, and no AIFF
    const char* soxEncoding = nullptr; // sox re-encodes the audio to this, for what the framework cannot write
    int keptPercent = 100; // of a cut FLAC's bytes
};

struct ExpectedOutput
{
    const char* name;
    const char* from; // the input it renders
    const char* format;
    int bits;
    const char* encoding; // as soxi names it
};

struct Case
{
    const char* name;
    std::vector<InputFile> inputs;
    std::vector<const char*> arguments;
    int exitCode;
    std::vector<const char*> messages; // in stderr; a case without any expects an empty stderr
    std::vector<ExpectedOutput> outputs; // compared with the VST3 in the headless host
    std::vector<const char*> hostArguments = {};
    const char* plot = nullptr;
    const char* stdoutText = nullptr;
};

const std::vector<Case> CASES {
    // Bit identity: float in and out, with settings typed as in a host.
    { "FloatWavMono44kPickBiteTone", { { "take.wav", Kind::audio, "WAV", 44100.0, 1, 32 } }, { "render", "take.wav", "-o", "out.wav", "--voice", "pick", "--bite", "35", "--tone", "+2" }, 0, {}, { { "out.wav", "take.wav", "WAV", 32, "32-bit Floating Point PCM" } }, { "--set", "Voice=PICK", "--set", "Bite=35", "--set", "Tone=+2" } },
    { "FloatWavStereo96kFingersLevels", { { "take.wav", Kind::audio, "WAV", 96000.0, 2, 32 } }, { "render", "take.wav", "--output=out.wav", "--voice", "FINGERS", "--in-level", "-3", "--attack", "4.5 dB", "--out-level=+1.5" }, 0, {}, { { "out.wav", "take.wav", "WAV", 32, "32-bit Floating Point PCM" } }, { "--set", "Voice=FINGERS", "--set", "In Level=-3", "--set", "Attack=4.5", "--set", "Out Level=1.5" } },
    { "FlacStereoToFloatWav", { { "take.flac", Kind::audio, "FLAC", 48000.0, 2, 24 } }, { "render", "take.flac", "-o", "out.wav", "--float", "--voice", "off" }, 0, {}, { { "out.wav", "take.flac", "WAV", 32, "32-bit Floating Point PCM" } }, { "--set", "Voice=OFF" } },

    // Each format keeps its format, rate, channels and bit depth.
    { "Wav16Mono48k", { { "take.wav", Kind::audio, "WAV", 48000.0, 1, 16 } }, { "render", "take.wav", "-o", "out.wav" }, 0, {}, { { "out.wav", "take.wav", "WAV", 16, "16-bit Signed Integer PCM" } } },
    { "Wav8Stereo44k", { { "take.wav", Kind::audio, "WAV", 44100.0, 2, 8 } }, { "render", "take.wav", "-o", "out.wav" }, 0, {}, { { "out.wav", "take.wav", "WAV", 8, "8-bit Unsigned Integer PCM" } } },
    { "Aiff24Stereo44k", { { "take.aiff", Kind::audio, "AIFF", 44100.0, 2, 24 } }, { "render", "take.aiff", "-o", "out.aiff", "--bite", "60" }, 0, {}, { { "out.aiff", "take.aiff", "AIFF", 24, "24-bit Signed Integer PCM" } }, { "--set", "Bite=60" } },
    { "Flac16Mono96k", { { "take.flac", Kind::audio, "FLAC", 96000.0, 1, 16 } }, { "render", "take.flac", "-o", "out.flac", "--tone", "-4.5" }, 0, {}, { { "out.flac", "take.flac", "FLAC", 16, "16-bit FLAC" } }, { "--set", "Tone=-4.5" } },
    { "IntegerOutputWarnsOfClipping", { { "take.wav", Kind::audio, "WAV", 48000.0, 1, 16 } }, { "render", "take.wav", "-o", "out.wav", "--out-level", "24" }, 0, { " samples clipped at full scale; lower --out-level or add --float" }, { { "out.wav", "take.wav", "WAV", 16, "16-bit Signed Integer PCM" } }, { "--set", "Out Level=24" } },
    // 32-bit samples keep their encoding: integer stays integer (and can clip), float stays float.
    { "Integer32WavStaysInteger", { { "take.wav", Kind::audio, "WAV", 48000.0, 2, 32, "signed-integer" } }, { "render", "take.wav", "-o", "out.wav", "--out-level", "24" }, 0, { " samples clipped at full scale; lower --out-level or add --float" }, { { "out.wav", "take.wav", "WAV", 32, "32-bit Signed Integer PCM" } }, { "--set", "Out Level=24" } },
    { "Integer32AiffStaysInteger", { { "take.aiff", Kind::audio, "AIFF", 44100.0, 1, 32, "signed-integer" } }, { "render", "take.aiff", "-o", "out.aiff", "--voice", "fingers" }, 0, {}, { { "out.aiff", "take.aiff", "AIFF", 32, "32-bit Signed Integer PCM" } }, { "--set", "Voice=FINGERS" } },
    { "FloatAiffStaysFloat", { { "take.aiff", Kind::audio, "AIFF", 48000.0, 2, 32, "floating-point" } }, { "render", "take.aiff", "-o", "out.aiff", "--out-level", "24" }, 0, {}, { { "out.aiff", "take.aiff", "AIFF", 32, "32-bit Floating Point PCM" } }, { "--set", "Out Level=24" } },
    { "BypassPassesTheInput", { { "take.wav", Kind::audio, "WAV", 44100.0, 2, 24 } }, { "render", "take.wav", "-o", "out.wav", "--bypass", "--tone", "6" }, 0, {}, { { "out.wav", "take.wav", "WAV", 24, "24-bit Signed Integer PCM" } }, { "--bypass", "on", "--set", "Tone=6" } },

    // Batches.
    { "BatchKeepsNamesAndFormats",
      { { "a.wav", Kind::audio, "WAV", 44100.0, 1, 16 }, { "b.flac", Kind::audio, "FLAC", 48000.0, 2, 24 }, { "c.aiff", Kind::audio, "AIFF", 96000.0, 1, 16 }, { "out", Kind::folder } },
      { "render", "a.wav", "b.flac", "c.aiff", "--out-dir", "out", "--voice", "fingers" },
      0,
      {},
      { { "out/a.wav", "a.wav", "WAV", 16, "16-bit Signed Integer PCM" }, { "out/b.flac", "b.flac", "FLAC", 24, "24-bit FLAC" }, { "out/c.aiff", "c.aiff", "AIFF", 16, "16-bit Signed Integer PCM" } },
      { "--set", "Voice=FINGERS" } },
    { "BatchGoesPastABadInput",
      { { "a.wav", Kind::audio, "WAV", 48000.0, 2, 24 }, { "bad.wav", Kind::empty }, { "c.flac", Kind::audio, "FLAC", 44100.0, 1, 16 }, { "out", Kind::folder } },
      { "render", "a.wav", "bad.wav", "c.flac", "--out-dir", "out" },
      1,
      { "copper-lantern: bad.wav: is empty", "1 of 3 files failed: bad.wav" },
      { { "out/a.wav", "a.wav", "WAV", 24, "24-bit Signed Integer PCM" }, { "out/c.flac", "c.flac", "FLAC", 16, "16-bit FLAC" } } },
    { "BatchCountsADamagedFlacAsFailed",
      { { "a.wav", Kind::audio, "WAV", 48000.0, 1, 16 }, { "b.flac", Kind::flacBadFrame, "FLAC", 48000.0, 2, 24 }, { "c.flac", Kind::audio, "FLAC", 44100.0, 1, 16 }, { "out", Kind::folder } },
      { "render", "a.wav", "b.flac", "c.flac", "--out-dir", "out" },
      1,
      { "copper-lantern: b.flac: is damaged: ", "1 of 3 files failed: b.flac" },
      { { "out/a.wav", "a.wav", "WAV", 16, "16-bit Signed Integer PCM" }, { "out/c.flac", "c.flac", "FLAC", 16, "16-bit FLAC" } } },
    { "FloatBatchNamesWav", { { "a.flac", Kind::audio, "FLAC", 48000.0, 1, 24 }, { "out", Kind::folder } }, { "render", "a.flac", "--out-dir", "out", "--float" }, 0, {}, { { "out/a.wav", "a.flac", "WAV", 32, "32-bit Floating Point PCM" } } },

    // The picture, and replacing with --force.
    { "PlotDrawsBothSpectra", { { "take.wav", Kind::audio, "WAV", 48000.0, 1, 24 } }, { "render", "take.wav", "-o", "out.wav", "--plot", "spectra.png" }, 0, {}, { { "out.wav", "take.wav", "WAV", 24, "24-bit Signed Integer PCM" } }, {}, "spectra.png" },
    { "ForceReplacesAnEarlierOutput", { { "take.wav", Kind::audio, "WAV", 48000.0, 1, 16 }, { "out.wav", Kind::earlier } }, { "render", "take.wav", "-o", "out.wav", "--force" }, 0, {}, { { "out.wav", "take.wav", "WAV", 16, "16-bit Signed Integer PCM" } } },

    // Bad inputs: one line naming the file, a non-zero status, nothing left behind.
    { "MissingInput", {}, { "render", "nothere.wav", "-o", "out.wav" }, 1, { "copper-lantern: nothere.wav: no such file" }, {} },
    { "FolderAsInput", { { "dir.wav", Kind::folder } }, { "render", "dir.wav", "-o", "out.wav" }, 1, { "dir.wav: is a folder" }, {} },
    { "NotAudio", { { "notes.wav", Kind::text } }, { "render", "notes.wav", "-o", "out.wav" }, 1, { "notes.wav: is not a WAV, AIFF or FLAC file" }, {} },
    { "EmptyFile", { { "empty.flac", Kind::empty } }, { "render", "empty.flac", "-o", "out.flac" }, 1, { "empty.flac: is empty" }, {} },
    { "NoSamples", { { "silent.wav", Kind::noAudio } }, { "render", "silent.wav", "-o", "out.wav" }, 1, { "silent.wav: is empty (no audio)" }, {} },
    { "ThreeChannels", { { "surround.wav", Kind::audio, "WAV", 48000.0, 3, 24 } }, { "render", "surround.wav", "-o", "out.wav" }, 1, { "surround.wav: has 3 channels" }, {} },
    { "CutOffWav", { { "take.wav", Kind::cutOff, "WAV", 48000.0, 1, 16 } }, { "render", "take.wav", "-o", "out.wav" }, 1, { "take.wav: is cut short: its header promises 21600 frames, but only 6600 are there; re-save it with a corrected header to render what is there" }, {} },
    { "CutOffAiff", { { "take.aiff", Kind::cutOff, "AIFF", 48000.0, 2, 24 } }, { "render", "take.aiff", "-o", "out.aiff" }, 1, { "take.aiff: is cut short: its header promises 21600 frames, but only 16600 are there" }, {} },
    // A damaged FLAC: the framework's reader would play silence through the damage.
    { "FlacCutAt5Percent", { { "take.flac", Kind::flacCut, "FLAC", 48000.0, 2, 24, nullptr, 5 } }, { "render", "take.flac", "-o", "out.flac" }, 1, { "take.flac: is cut short: its header promises 21600 frames, but only " }, {} },
    { "FlacCutAt30Percent", { { "take.flac", Kind::flacCut, "FLAC", 48000.0, 2, 24, nullptr, 30 } }, { "render", "take.flac", "-o", "out.flac" }, 1, { "take.flac: is cut short: its header promises 21600 frames, but only " }, {} },
    { "FlacCutAt60Percent", { { "take.flac", Kind::flacCut, "FLAC", 48000.0, 1, 16, nullptr, 60 } }, { "render", "take.flac", "-o", "out.flac" }, 1, { "take.flac: is cut short: its header promises 21600 frames, but only " }, {} },
    { "FlacCutAt90Percent", { { "take.flac", Kind::flacCut, "FLAC", 48000.0, 2, 24, nullptr, 90 } }, { "render", "take.flac", "-o", "out.flac" }, 1, { "take.flac: is cut short: its header promises 21600 frames, but only " }, {} },
    { "FlacCutAt99Percent", { { "take.flac", Kind::flacCut, "FLAC", 48000.0, 2, 24, nullptr, 99 } }, { "render", "take.flac", "-o", "out.flac" }, 1, { "take.flac: is cut short: its header promises 21600 frames, but only " }, {} },
    { "FlacWithACorruptFrame", { { "take.flac", Kind::flacBadFrame, "FLAC", 48000.0, 2, 24 } }, { "render", "take.flac", "-o", "out.flac" }, 1, { "take.flac: is damaged: a frame fails its checksum at sample " }, {} },
    { "FlacWithAWrongSignature", { { "take.flac", Kind::flacWrongMd5, "FLAC", 48000.0, 1, 16 } }, { "render", "take.flac", "-o", "out.flac" }, 1, { "take.flac: is damaged: its audio does not match the MD5 signature in its header" }, {} },
    { "FlacWithoutSignatureRenders", { { "take.flac", Kind::flacNoMd5, "FLAC", 48000.0, 2, 24 } }, { "render", "take.flac", "-o", "out.flac" }, 0, {}, { { "out.flac", "take.flac", "FLAC", 24, "24-bit FLAC" } } },
    { "NoChannels", { { "mute.wav", Kind::noChannels } }, { "render", "mute.wav", "-o", "out.wav" }, 1, { "mute.wav: has no channels" }, {} },
    { "RateTooLow", { { "phone.wav", Kind::audio, "WAV", 4000.0, 1, 16 } }, { "render", "phone.wav", "-o", "out.wav" }, 1, { "phone.wav: is at 4000 Hz" }, {} },
    { "OutputWithoutValue", { { "take.wav" } }, { "render", "take.wav", "-o" }, 2, { "option -o needs a value" }, {} },
    { "SettingWithoutValue", { { "take.wav" } }, { "render", "take.wav", "-o", "out.wav", "--tone", "--force" }, 2, { "option --tone needs a value" }, {} },
    { "UnknownOption", { { "take.wav" } }, { "render", "take.wav", "-o", "out.wav", "--tonne", "3" }, 2, { "unknown option --tonne" }, {} },
    { "ToneOutOfRange", { { "take.wav" } }, { "render", "take.wav", "-o", "out.wav", "--tone", "+7" }, 2, { "--tone: +7 is out of range; Tone takes -6 to +6 dB" }, {} },
    { "BiteOutOfRange", { { "take.wav" } }, { "render", "take.wav", "-o", "out.wav", "--bite=101" }, 2, { "--bite: 101 is out of range; Bite takes 0 to 100 %" }, {} },
    { "InLevelOutOfRange", { { "take.wav" } }, { "render", "take.wav", "-o", "out.wav", "--in-level", "-24.5" }, 2, { "--in-level: -24.5 is out of range; In Level takes -24 to +24 dB" }, {} },
    { "AttackNotANumber", { { "take.wav" } }, { "render", "take.wav", "-o", "out.wav", "--attack", "lots" }, 2, { "--attack: \"lots\" is not a number; Attack takes 0 to 6 dB" }, {} },
    { "UnknownVoice", { { "take.wav" } }, { "render", "take.wav", "-o", "out.wav", "--voice", "slap" }, 2, { "--voice: \"slap\" is not a voice; choose off, pick, fingers" }, {} },
    { "OutputIsTheInput", { { "take.wav" } }, { "render", "take.wav", "-o", "./take.wav", "--force" }, 1, { "take.wav: the output would replace its own input" }, {} },
    { "OutDirIsTheInputsFolder", { { "take.wav" } }, { "render", "take.wav", "--out-dir", "." }, 1, { "take.wav: the output would replace its own input" }, {} },
    { "ExistingOutputKept", { { "take.wav" }, { "out.wav", Kind::earlier } }, { "render", "take.wav", "-o", "out.wav" }, 1, { "out.wav: exists; add --force to replace it" }, {} },
    { "OutputNamedForAnotherFormat", { { "take.flac", Kind::audio, "FLAC", 48000.0, 1, 16 } }, { "render", "take.flac", "-o", "out.wav" }, 1, { "out.wav: the output is FLAC like the input; name it .flac, or add --float for a float WAV" }, {} },
    { "ExistingPlotKept", { { "take.wav" }, { "spectra.png", Kind::earlier } }, { "render", "take.wav", "-o", "out.wav", "--plot", "spectra.png" }, 2, { "--plot spectra.png: exists; add --force" }, {} },
    { "NoCommand", {}, {}, 2, { "copper-lantern: missing command" }, {} },

    // The usual Unix manners.
    { "Help", {}, { "--help" }, 0, {}, {}, {}, nullptr, "usage: copper-lantern render IN... (-o OUT | --out-dir DIR)" },
    { "Version", {}, { "--version" }, 0, {}, {}, {}, nullptr, "copper-lantern " COPPER_LANTERN_VERSION "\n" },
};

/** A bass line of plucked notes: sharp onsets with a short click, harmonics that die away. */
juce::AudioBuffer<float> bassLine (double rate, int channels, double seconds)
{
    juce::AudioBuffer<float> audio (channels, (int) (seconds * rate));
    std::mt19937 random (7);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    constexpr double noteSeconds = 0.2;
    const double notes[] { 41.2, 55.0, 49.0, 36.7 };

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = std::fmod (i / rate, noteSeconds);
        const auto f = notes[(size_t) (i / rate / noteSeconds) % 4];
        double sample = 0.05 * noise (random) * std::exp (-t / 0.003);
        for (int k = 1; k <= 16 && f * k < 0.45 * rate; ++k)
            sample += (0.1 / k) * std::exp (-t * (2.0 + k)) * std::sin (2.0 * juce::MathConstants<double>::pi * f * k * t);
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, (float) (sample * (ch == 0 ? 1.0 : 0.8)));
    }
    return audio;
}

std::unique_ptr<juce::AudioFormat> formatNamed (const juce::String& name)
{
    if (name == "AIFF")
        return std::make_unique<juce::AiffAudioFormat>();
    if (name == "FLAC")
        return std::make_unique<juce::FlacAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

void writeAudio (const juce::File& file, juce::AudioFormat& format, double rate, int channels, int bits, double seconds)
{
    const auto audio = bassLine (rate, channels, seconds);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFileName();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

constexpr double takeSeconds = 0.45;
const char* const earlierContent = "an earlier output";
constexpr size_t cutOffBytes = 30000; // 15000 frames of 16-bit mono, 5000 of 24-bit stereo

void cutOff (const juce::File& file, size_t bytes)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    data.setSize (data.getSize() - bytes);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

/** Rewrites the channel count of a WAV file's "fmt " chunk. */
void setWavChannels (const juce::File& file, juce::uint16 channels)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    const auto fmt = std::string_view (static_cast<const char*> (data.getData()), data.getSize()).find ("fmt ");
    ASSERT_NE (fmt, std::string_view::npos);
    constexpr int channelsOffset = 10; // chunk id, size, format tag
    data.copyFrom (&channels, fmt + channelsOffset, sizeof (channels));
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

/** Audio the framework's writers cannot make: its float WAV re-encoded by sox, undithered. */
void writeWithSox (const juce::File& file, const InputFile& input)
{
    const auto source = hostrun::scratch ("sox-source").getChildFile ("float.wav");
    writeAudio (source, *formatNamed ("WAV"), input.rate, input.channels, 32, takeSeconds);
    // Plain AIFF holds only integers; float samples need AIFF-C.
    juce::String type = "wav";
    if (juce::String (input.format) == "AIFF")
        type = juce::String (input.soxEncoding) == "floating-point" ? "aifc" : "aiff";
    juce::ChildProcess sox;
    ASSERT_TRUE (sox.start (juce::StringArray { "sox", "-D", source.getFullPathName(), "-t", type, "-e", input.soxEncoding, "-b",
                                                juce::String (input.bits), file.getFullPathName() }));
    const auto output = sox.readAllProcessOutput();
    ASSERT_EQ (sox.getExitCode(), 0u) << output;
}

/** Damages a FLAC file as broken copies, downloads and disks do. */
void damageFlac (const juce::File& file, const InputFile& input)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // "fLaC", then STREAMINFO's block header and 18 bytes of stream figures, then its signature.
    constexpr size_t signatureStart = 26, signatureSize = 16;
    ASSERT_GT (data.getSize(), signatureStart + signatureSize);
    ASSERT_EQ (std::string_view (static_cast<const char*> (data.getData()), 4), "fLaC");
    ASSERT_TRUE (std::any_of (bytes + signatureStart, bytes + signatureStart + signatureSize, [] (auto b) { return b != 0; }))
        << "the framework's encoder wrote no signature";

    switch (input.kind)
    {
        case Kind::flacCut:
            data.setSize (data.getSize() * (size_t) input.keptPercent / 100);
            break;
        case Kind::flacBadFrame:
            bytes[data.getSize() / 2] ^= 0x5a;
            break;
        case Kind::flacWrongMd5:
            bytes[signatureStart] ^= 0x5a;
            break;
        case Kind::flacNoMd5:
            std::fill (bytes + signatureStart, bytes + signatureStart + signatureSize, juce::uint8 {});
            break;
        default:
            FAIL() << "not a damage";
    }
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

/** The sample encoding as soxi reports it ("32-bit Signed Integer PCM"). */
juce::String soxiEncoding (const juce::File& file)
{
    juce::ChildProcess soxi;
    if (! soxi.start (juce::StringArray { "soxi", file.getFullPathName() }))
        return "(soxi did not start)";
    for (const auto& line : juce::StringArray::fromLines (soxi.readAllProcessOutput()))
        if (line.startsWith ("Sample Encoding"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return "(no encoding from soxi)";
}

void createInput (const juce::File& folder, const InputFile& input)
{
    const auto file = folder.getChildFile (input.name);
    switch (input.kind)
    {
        case Kind::audio:
            if (input.soxEncoding != nullptr)
                writeWithSox (file, input);
            else
                writeAudio (file, *formatNamed (input.format), input.rate, input.channels, input.bits, takeSeconds);
            break;
        case Kind::flacCut:
        case Kind::flacBadFrame:
        case Kind::flacWrongMd5:
        case Kind::flacNoMd5:
            writeAudio (file, *formatNamed (input.format), input.rate, input.channels, input.bits, takeSeconds);
            damageFlac (file, input);
            break;
        case Kind::empty:
            file.create();
            break;
        case Kind::text:
            file.replaceWithText ("bass notes, not bass audio\n");
            break;
        case Kind::noAudio:
            writeAudio (file, *formatNamed ("WAV"), 48000.0, 1, 16, 0.0);
            break;
        case Kind::folder:
            file.createDirectory();
            break;
        case Kind::earlier:
            file.replaceWithText (earlierContent);
            break;
        case Kind::cutOff:
            writeAudio (file, *formatNamed (input.format), input.rate, input.channels, input.bits, takeSeconds);
            cutOff (file, cutOffBytes);
            break;
        case Kind::noChannels:
            writeAudio (file, *formatNamed ("WAV"), 48000.0, 1, 16, takeSeconds);
            setWavChannels (file, 0);
            break;
    }
}

/** Every file and folder under the folder, hidden ones included, as relative paths. */
std::set<juce::String> filesIn (const juce::File& folder)
{
    std::set<juce::String> names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.insert (entry.getFile().getRelativePathFrom (folder));
    return names;
}

struct AudioRead
{
    juce::String format;
    double rate = 0.0;
    int channels = 0, bits = 0;
    juce::AudioBuffer<float> audio;
};

AudioRead readAudio (const juce::File& file)
{
    AudioFileFormats formats;
    juce::String error;
    auto opened = formats.open (file, error);
    AudioRead read;
    if (opened.reader == nullptr)
    {
        ADD_FAILURE() << file.getFullPathName() << ": " << error;
        return read;
    }
    auto& reader = *opened.reader;
    read.format = opened.format->getFormatName().upToFirstOccurrenceOf (" ", false, false).toUpperCase();
    read.rate = reader.sampleRate;
    read.channels = (int) reader.numChannels;
    read.bits = (int) reader.bitsPerSample;
    read.audio.setSize (read.channels, (int) reader.lengthInSamples);
    reader.read (&read.audio, 0, read.audio.getNumSamples(), 0, true, true);
    return read;
}

/** The largest difference between two renderings, or infinity when their shapes differ. */
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();
    float largest = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}

/** The same input through the built VST3 in the headless host, as 32-bit float. */
juce::AudioBuffer<float> hostRendering (const juce::File& input, const InputFile& shape, const std::vector<const char*>& hostArguments)
{
    const auto out = hostrun::scratch ("host").getChildFile ("reference.wav");
    juce::StringArray arguments { "process", hostrun::bundle (Module::vst3), "--in", input.getFullPathName(), "--out", out.getFullPathName(),
                                  "--channels", juce::String (shape.channels), "--rate", juce::String (shape.rate), "--block", "512" };
    for (const auto* argument : hostArguments)
        arguments.add (argument);
    const auto result = hostrun::run (arguments);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return readAudio (out).audio;
}

std::map<juce::String, juce::MemoryBlock> contentsOf (const juce::File& folder, const std::vector<InputFile>& inputs)
{
    std::map<juce::String, juce::MemoryBlock> contents;
    for (const auto& input : inputs)
        if (input.kind != Kind::folder)
            folder.getChildFile (input.name).loadFileAsData (contents[input.name]);
    return contents;
}

/** The settings store and the usage queue live here; the command must never create them. */
bool usageFilesTouched (const juce::File& home) { return home.getChildFile ("Kestrel Works").exists(); }

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class CommandCase : public testing::TestWithParam<Case>
{
};

TEST_P (CommandCase, RendersOrRefusesAsExpected)
{
    const auto& c = GetParam();
    const auto folder = hostrun::scratch (c.name);
    const auto home = hostrun::scratch (juce::String (c.name) + "-home");
    for (const auto& input : c.inputs)
        createInput (folder, input);
    const auto inputsBefore = contentsOf (folder, c.inputs);
    const auto filesBefore = filesIn (folder);

    juce::StringArray arguments;
    for (const auto* argument : c.arguments)
        arguments.add (argument);
    CommandRun run (arguments, folder, home);
    ASSERT_TRUE (run.started());
    const auto result = run.wait();

    EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
    for (const auto* message : c.messages)
        EXPECT_TRUE (result.err.contains (message)) << "expected " << message << " in: " << result.err;
    // One line per problem, each naming the command; usage errors add the pointer to --help.
    juce::StringArray lines;
    lines.addLines (result.err.trimEnd());
    lines.removeEmptyStrings();
    lines.removeString ("Try 'copper-lantern --help'.");
    EXPECT_EQ (lines.size(), (int) c.messages.size()) << result.err;
    if (c.stdoutText != nullptr)
    {
        EXPECT_TRUE (result.out.startsWith (c.stdoutText)) << result.out;
    }

    // Exactly the expected outputs appeared; no temporary or partial file stayed.
    auto expectedFiles = filesBefore;
    for (const auto& output : c.outputs)
        expectedFiles.insert (output.name);
    if (c.plot != nullptr)
        expectedFiles.insert (c.plot);
    EXPECT_EQ (filesIn (folder), expectedFiles);

    // Inputs and earlier outputs are untouched unless replaced on purpose.
    for (const auto& [name, before] : inputsBefore)
    {
        const bool replaced = std::any_of (c.outputs.begin(), c.outputs.end(), [&] (auto& o) { return name == o.name; });
        juce::MemoryBlock after;
        folder.getChildFile (name).loadFileAsData (after);
        if (! replaced)
        {
            // The framework's block comparison hands memcmp a null pointer for empty blocks.
            const bool same = after.getSize() == before.getSize() && (after.isEmpty() || after == before);
            EXPECT_TRUE (same) << name << " changed";
        }
    }

    for (const auto& output : c.outputs)
    {
        const auto& input = *std::find_if (c.inputs.begin(), c.inputs.end(), [&] (auto& i) { return juce::String (i.name) == output.from; });
        const auto rendered = readAudio (folder.getChildFile (output.name));
        EXPECT_EQ (rendered.format, output.format) << output.name;
        EXPECT_EQ (rendered.bits, output.bits) << output.name;
        EXPECT_EQ (soxiEncoding (folder.getChildFile (output.name)), output.encoding) << output.name;
        EXPECT_EQ (rendered.rate, input.rate) << output.name;
        EXPECT_EQ (rendered.channels, input.channels) << output.name;
        EXPECT_EQ (rendered.audio.getNumSamples(), (int) (takeSeconds * input.rate)) << output.name;

        // Float outputs are bit-identical to the VST3; integer ones within their rounding
        // (the framework scales by 2^(bits-1) - 1 to write and 2^(bits-1) to read) and clipping.
        auto reference = hostRendering (folder.getChildFile (output.from), input, c.hostArguments);
        const bool integer = ! juce::String (output.encoding).contains ("Floating Point");
        const float tolerance = integer ? std::ldexp (2.0f, 1 - output.bits) : 0.0f;
        if (integer)
            for (int ch = 0; ch < reference.getNumChannels(); ++ch)
                juce::FloatVectorOperations::clip (reference.getWritePointer (ch), reference.getReadPointer (ch), -1.0f, 1.0f,
                                                   reference.getNumSamples());
        EXPECT_LE (largestDifference (rendered.audio, reference), tolerance) << output.name;
        EXPECT_GT (rendered.audio.getMagnitude (0, rendered.audio.getNumSamples()), 0.05f) << output.name;
    }

    if (c.plot != nullptr)
    {
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile (c.plot));
        EXPECT_EQ (picture.getWidth(), SpectrumPlot::width);
        EXPECT_EQ (picture.getHeight(), SpectrumPlot::height);
        int inputPixels = 0, outputPixels = 0;
        const auto outputColour = SpectrumPlot::colourForVoice ("PICK");
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto pixel = picture.getPixelAt (x, y);
                inputPixels += pixel == SpectrumPlot::inputColour() ? 1 : 0;
                outputPixels += pixel == outputColour ? 1 : 0;
            }
        // Both curves run across the chart, not just their legend swatches.
        EXPECT_GT (inputPixels, 300);
        EXPECT_GT (outputPixels, 300);
    }

    EXPECT_FALSE (usageFilesTouched (home));
}

INSTANTIATE_TEST_SUITE_P (Table, CommandCase, testing::ValuesIn (CASES), [] (const auto& testInfo) { return std::string (testInfo.param.name); });

/** A signal to stop (Ctrl-C, Ctrl-\\, a closed terminal, a kill) in the middle of a long
    render removes the unfinished file and leaves the earlier output it was going to replace
    as it was. */
TEST (CommandInterrupt, LeavesNoPartialFileAndKeepsTheEarlierOutput)
{
    const auto folder = hostrun::scratch ("interrupt");
    const auto home = hostrun::scratch ("interrupt-home");
    // Long and at a high rate, so the render is still running when the signal lands.
    constexpr double rate = 192000.0, seconds = 30.0;
    {
        juce::AudioBuffer<float> audio (2, (int) (rate * seconds));
        juce::Random random (3);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (folder.getChildFile ("long.wav")), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    folder.getChildFile ("out.wav").replaceWithText (earlierContent);
    const auto before = filesIn (folder);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
    {
        CommandRun run ({ "render", "long.wav", "-o", "out.wav", "--force" }, folder, home);
        ASSERT_TRUE (run.started());

        // The render is under way once its temporary file exists.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (filesIn (folder) == before && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_NE (filesIn (folder), before) << "no temporary file appeared";

        run.signal (signal);
        const auto result = run.wait();

        EXPECT_EQ (result.exitCode, 130) << strsignal (signal) << ": " << result.err;
        EXPECT_TRUE (result.err.contains ("out.wav: interrupted; nothing was written")) << strsignal (signal) << ": " << result.err;
        EXPECT_EQ (filesIn (folder), before) << strsignal (signal);
        EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString(), earlierContent) << strsignal (signal);
    }
    EXPECT_FALSE (usageFilesTouched (home));
}

/** A write that fails during the render (a full disk, a file-size limit): the system's reason
    on one line, a failed status and nothing left behind. The full disk is a small file system
    of its own, in a private mount namespace. */
TEST (CommandWriteFailure, SaysWhyAndLeavesNothing)
{
    const struct
    {
        const char* what;
        const char* limit; // shell words run before the command, in the output folder's parent
        const char* reason;
        bool needsRoot;
    } cases[] = {
        { "full disk", "mount -t tmpfs -o size=64k tmpfs small || exit 77", "No space left on device", true },
        { "file-size limit", "ulimit -f 64", "File too large", false },
    };

    // The framework's writer, and libsndfile's for 32-bit integer samples.
    const InputFile inputs[] = { { "take.wav", Kind::audio, "WAV", 96000.0, 2, 24 },
                                 { "take.wav", Kind::audio, "WAV", 96000.0, 2, 32, "signed-integer" } };

    for (const auto& c : cases)
        for (const auto& input : inputs)
        {
            const auto what = c.what + juce::String (", ") + juce::String (input.bits) + "-bit";
            if (c.needsRoot && geteuid() != 0)
            {
                std::cout << what << ": skipped, a private mount namespace needs root\n";
                continue;
            }

            const auto folder = hostrun::scratch ("write-failure-" + what);
            const auto home = hostrun::scratch ("write-failure-home-" + what);
            ASSERT_TRUE (folder.getChildFile ("small").createDirectory());
            createInput (folder, input);

            // What is left in the output folder is listed before the namespace, and a mount in it, go.
            juce::StringArray limited;
            if (c.needsRoot)
                limited.addArray (juce::StringArray { "unshare", "-m", "--propagation", "private" });
            limited.addArray (juce::StringArray { "sh", "-c", juce::String (c.limit) + "; \"$@\"; status=$?; ls -A small; exit $status", "sh" });
            CommandRun run ({ "render", "take.wav", "-o", "small/out.wav" }, folder, home, limited);
            ASSERT_TRUE (run.started());
            const auto result = run.wait();

            ASSERT_NE (result.exitCode, 77) << what << ": no small file system: " << result.err;
            EXPECT_EQ (result.exitCode, 1) << what << ": " << result.err;
            EXPECT_TRUE (result.err.contains (juce::String ("copper-lantern: small/out.wav: cannot be written: ") + c.reason)) << what << ": " << result.err;
            EXPECT_EQ (result.out, "") << what << ": left behind";
            EXPECT_FALSE (usageFilesTouched (home));
        }
}
} // namespace
