/*
 * Launches the host executable for the tests and turns its exit code, output and files into values
 * they can compare. saveState and render each take a fresh scratch folder, pass its file paths on
 * the command line through run, then read back what the child wrote. A non-zero exit is recorded
 * as a non-fatal failure, so both still return a value.
 */
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace hostrun
{
namespace
{
/** Created once per test process and removed at its end; the plug-in and the LV2
    world never see the real home. */
struct PrivateHome
{
    PrivateHome()
    {
        folder.createDirectory();
        // Child processes inherit this environment, so HOME has to change before the first one
        // starts.
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateHome() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("copper-lantern-host-tests");
};

const juce::File& privateHome()
{
    static const PrivateHome home;
    return home.folder;
}
} // namespace

juce::String bundle (Module module)
{
    return module == Module::vst3 ? COPPER_LANTERN_VST3_BUNDLE : COPPER_LANTERN_LV2_BUNDLE;
}

const char* name (Module module) { return module == Module::vst3 ? "VST3" : "LV2"; }

Result run (const juce::StringArray& arguments)
{
    privateHome();

    juce::StringArray command { COPPER_LANTERN_HOST };
    command.addArray (arguments);

    juce::ChildProcess child;
    Result result;

    // A host that fails to start leaves exitCode at -1, so a check against 0 fails.
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // Drained before waiting: a child that fills the pipe would block and never exit.
    result.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    result.exitCode = (int) child.getExitCode();
    return result;
}

juce::File scratch (const juce::String& name)
{
    // Repeated names get a number: a second "state" becomes "state2", so no call reads an earlier
    // call's files.
    const auto folder = privateHome().getChildFile ("scratch").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

juce::MemoryBlock saveState (Module module, const juce::StringArray& extraArguments)
{
    const auto blobFile = scratch ("state").getChildFile ("blob.bin");

    juce::StringArray arguments { "state", bundle (module), "--save", blobFile.getFullPathName() };
    arguments.addArray (extraArguments);

    const auto result = run (arguments);
    EXPECT_EQ (result.exitCode, 0) << name (module) << ": " << result.output;

    juce::MemoryBlock blob;
    blobFile.loadFileAsData (blob);
    return blob;
}

std::vector<std::vector<float>> render (Module module, const std::vector<std::vector<float>>& input, double sampleRate,
                                        int blockSize, const juce::StringArray& extraArguments)
{
    const auto folder = scratch ("render");
    const auto inFile = folder.getChildFile ("in.f32");
    const auto outFile = folder.getChildFile ("out.f32");
    const auto channels = input.size();
    // The first channel sets the frame count: input needs at least one channel, and the others
    // must be no shorter.
    const auto frames = input.front().size();

    {
        // Leaving this block closes the stream, which flushes it before the host opens the file.
        // Samples are interleaved: two channels of three frames give L0 R0 L1 R1 L2 R2, 24 bytes.
        juce::FileOutputStream out (inFile);
        for (size_t i = 0; i < frames; ++i)
            for (size_t ch = 0; ch < channels; ++ch)
                out.writeFloat (input[ch][i]);
    }

    juce::StringArray arguments { "process", bundle (module), "--in", inFile.getFullPathName(),
                                  "--out", outFile.getFullPathName(), "--channels", juce::String ((int) channels),
                                  "--rate", juce::String (sampleRate), "--block", juce::String (blockSize) };
    arguments.addArray (extraArguments);

    const auto result = run (arguments);
    EXPECT_EQ (result.exitCode, 0) << name (module) << ": " << result.output;

    std::vector<std::vector<float>> output (channels, std::vector<float> (frames, 0.0f));
    juce::MemoryBlock bytes;
    outFile.loadFileAsData (bytes);

    // On a size mismatch the caller gets silence in the input's shape, so indexing by channel and
    // frame stays in range.
    if (bytes.getSize() != channels * frames * sizeof (float))
    {
        ADD_FAILURE() << name (module) << " wrote " << bytes.getSize() << " bytes";
        return output;
    }

    juce::MemoryInputStream in (bytes, false);
    for (size_t i = 0; i < frames; ++i)
        for (size_t ch = 0; ch < channels; ++ch)
            output[ch][i] = in.readFloat();

    return output;
}
} // namespace hostrun
