// copper-lantern-host: loads a built .vst3 or .lv2 bundle through the framework's
// own plug-in hosting and lists, processes, saves and restores state, or opens
// the editor. Run without arguments for usage.
#include "AudioFiles.h"
#include "EditorProbe.h"
#include "EditorWindows.h"
#include "EditorWatch.h"
#include "HostSession.h"
#include "ParameterSettings.h"
#include "PluginLoader.h"
#include "PluginReport.h"
#include "StateBlob.h"

#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
const char* const usage =
    "usage: copper-lantern-host <command> <bundle> [options]\n"
    "commands:\n"
    "  list     identity, latency, tail, bypass parameter and parameters\n"
    "  process  --in FILE --out FILE   (WAV, or raw interleaved float32)\n"
    "  state    --save FILE            (the plug-in's own state blob)\n"
    "  editor   [--cycles N] [--scale S] [--hold-while FILE]\n"
    "           open and close the editor while audio runs; S is the content scale the\n"
    "           host gives it, and each editor stays open while FILE exists (30 s at most);\n"
    "           with --watch SECONDS it stays open and reports parameter changes made in it\n"
    "  windows                         (keep editors open; reads \"open <bundle>\" and \"quit\" lines)\n"
    "options for every command, applied in this order after preparing:\n"
    "  --channels 1|2  --rate HZ  --block N     (defaults 2, 48000, 512)\n"
    "  --random-blocks SEED  process in blocks of random sizes from 1 to N, as hosts\n"
    "           that split cycles do (the same SEED gives the same sizes)\n"
    "  --restore FILE   restore a state blob\n"
    "  --set Name=text  set a parameter as typed into a host (repeatable)\n"
    "  --prepare-rate HZ  prepare at this rate instead of --rate, whatever the number\n"
    "  --bypass on|off  the host's bypass switch\n"
    "then one block of silence carries the changes to the plug-in.\n";

// Returns the exit status as well as printing, so a caller can end with "return fail (...)".
int fail (const juce::String& message)
{
    std::cerr << "copper-lantern-host: " << message << "\n";
    return 1;
}

// The parsed command line. A default-constructed File, an empty string or an empty optional marks
// an option that was not given, and run and applySettings test for exactly that.
struct Options
{
    juce::String command;
    juce::File bundle;
    int channels = 2;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<juce::int64> randomBlocksSeed;
    juce::File restore, save, in, out;
    juce::StringArray settings;
    juce::String bypass;
    std::optional<double> prepareRate; ///< a rate to prepare at that need not make sense
    int cycles = 1;
    std::optional<float> scale;
    juce::File holdWhileExists;
    int watchSeconds = 0;

    // Takes the command and the bundle first, then name and value pairs. A repeated option
    // overwrites its earlier value, except --set, which collects them in order. On failure the
    // fields read so far keep their new values, so the object should not be used.
    bool parse (const juce::StringArray& args, juce::String& error)
    {
        if (args.size() < 2)
        {
            error = "missing command or bundle";
            return false;
        }

        command = args[0];
        // getChildFile returns an absolute path as it is and resolves a relative one against the
        // working directory.
        bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

        // Each option takes exactly one value, hence the step of 2. For "list x.lv2 --rate" the
        // size is 3 and i is 2, so i + 1 reaches the size and the missing value is reported.
        for (int i = 2; i < args.size(); i += 2)
        {
            const auto& name = args[i];

            if (i + 1 >= args.size())
            {
                error = "missing value for " + name;
                return false;
            }

            const auto& value = args[i + 1];
            // Worked out for every value, but used only by the options that name a file.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);

            if (name == "--channels")
                channels = value.getIntValue();
            else if (name == "--rate")
                sampleRate = value.getDoubleValue();
            else if (name == "--block")
                blockSize = value.getIntValue();
            else if (name == "--random-blocks")
                randomBlocksSeed = value.getLargeIntValue();
            else if (name == "--restore")
                restore = file;
            else if (name == "--save")
                save = file;
            else if (name == "--in")
                in = file;
            else if (name == "--out")
                out = file;
            else if (name == "--set")
                settings.add (value);
            else if (name == "--prepare-rate")
                prepareRate = std::strtod (value.toRawUTF8(), nullptr);
            else if (name == "--bypass")
                bypass = value;
            else if (name == "--cycles")
                cycles = value.getIntValue();
            else if (name == "--scale")
                scale = value.getFloatValue();
            else if (name == "--hold-while")
                holdWhileExists = file;
            else if (name == "--watch")
                watchSeconds = value.getIntValue();
            else
            {
                error = "unknown option " + name;
                return false;
            }
        }

        // Text without a number reads as 0, so "--block abc" is refused here. The scale test is
        // written as a negated comparison so that NaN fails too. The channel count is left to
        // HostSession::prepare, which accepts 1 or 2, and prepareRate is left unchecked because it
        // may be any number.
        if (sampleRate <= 0.0 || blockSize < 1 || cycles < 1 || watchSeconds < 0 || (scale.has_value() && ! (*scale > 0.0f))
            || ! (bypass.isEmpty() || bypass == "on" || bypass == "off"))
        {
            error = "rate, block, cycles and scale must be positive, --watch not negative, --bypass on or off";
            return false;
        }

        return true;
    }
};

// Restores the state first, then the named settings, then bypass, so that a later step overrides
// what an earlier one set: a --set value wins over the same parameter in the restored blob. The
// first failure stops the sequence and leaves the earlier changes in the plug-in.
bool applySettings (juce::AudioPluginInstance& plugin, const Options& options, juce::String& error)
{
    if (options.restore != juce::File())
    {
        juce::MemoryBlock blob;

        if (! options.restore.loadFileAsData (blob))
        {
            error = "cannot read " + options.restore.getFullPathName();
            return false;
        }

        if (! StateBlob::restore (plugin, blob, error))
            return false;
    }

    if (! ParameterSettings::apply (plugin, options.settings, error))
        return false;

    if (options.bypass.isNotEmpty())
    {
        auto* bypass = plugin.getBypassParameter();

        // Asking for bypass on or off is an error when the plug-in offers no such parameter, so
        // the request is not dropped unnoticed.
        if (bypass == nullptr)
        {
            error = "the plug-in has no bypass parameter";
            return false;
        }

        // Parameter values are normalised, so the two ends of the range stand for on and off.
        bypass->setValueNotifyingHost (options.bypass == "on" ? 1.0f : 0.0f);
    }

    return true;
}

// Processes the whole file in one buffer and writes that same buffer, so the output has as many
// samples as the input: latency is not compensated and no tail is added.
int processFile (HostSession& session, const Options& options)
{
    juce::AudioBuffer<float> audio;
    double fileRate = 0.0;
    juce::String error;

    if (! AudioFiles::read (options.in, options.channels, options.sampleRate, audio, fileRate, error))
        return fail (error);

    // Nothing here resamples or remixes, so a 44100 Hz file with the default --rate of 48000 is
    // refused. The comparison uses --rate and not --prepare-rate, so a file can still go through a
    // plug-in prepared at a different rate.
    if (audio.getNumChannels() != options.channels || fileRate != options.sampleRate)
        return fail ("input has " + juce::String (audio.getNumChannels()) + " channel(s) at " + juce::String (fileRate)
                     + " Hz; pass matching --channels and --rate");

    session.process (audio);
    return AudioFiles::write (options.out, audio, options.sampleRate, error) ? 0 : fail (error);
}

// Writes the bare blob from StateBlob::save, then prints the parameters, so that the text output
// shows the values next to the saved bytes.
int saveState (juce::AudioPluginInstance& plugin, const Options& options)
{
    juce::MemoryBlock blob;
    juce::String error;

    if (! StateBlob::save (plugin, blob, error))
        return fail (error);

    if (! options.save.replaceWithData (blob.getData(), blob.getSize()))
        return fail ("cannot write " + options.save.getFullPathName());

    std::cout << "state: " << blob.getSize() << " bytes\n"
              << PluginReport::describeParameters (plugin);
    return 0;
}

// Prints the measurements before judging them, so a run that fails in a later cycle or through X
// errors still shows its figures.
int probeEditor (juce::AudioPluginInstance& plugin, HostSession& session, const Options& options)
{
    const auto result = EditorProbe::run (plugin, session, { options.cycles, options.scale, options.holdWhileExists });

    if (! result.opened)
        return fail ("the plug-in opened no editor");

    for (const auto& [size, cycles] : result.cyclesPerWindowSize)
        std::cout << "window size: " << size << " in " << cycles << " cycles\n";

    for (const auto& [size, cycles] : result.cyclesPerViewSize)
        std::cout << "view size: " << size << " in " << cycles << " cycles\n";

    std::cout << "resizable: " << (result.resizable ? "yes" : "no") << "\n"
              << "cycles: " << result.cycles << "\n"
              << "audio blocks during the cycles: " << result.blocksProcessed << "\n"
              << "X errors about vanished windows: " << result.vanishedWindowErrors << "\n"
              << "other X errors: " << result.otherXErrors << "\n";

    // The first editor opened but a later one did not. With --cycles 10 and a result of 3, the
    // message says that opening failed after 3 cycles.
    if (result.cycles != options.cycles)
        return fail ("the editor failed to open after " + juce::String (result.cycles) + " cycles");

    // Errors about vanished windows are printed above but do not change the exit status; the other
    // X errors do.
    return result.otherXErrors == 0 ? 0 : fail ("X errors while the editor was open");
}

int watchEditor (juce::AudioPluginInstance& plugin, const Options& options)
{
    return EditorWatch::run (plugin, options.watchSeconds, std::cout) ? 0 : fail ("the plug-in opened no editor");
}

// Checks the command and its required files before loading, so a bad command line fails without
// running any plug-in code. After that the order is load, prepare, apply settings, process
// silence, run the command, release.
int run (const Options& options)
{
    const juce::StringArray commands { "list", "process", "state", "editor", "windows" };

    if (! commands.contains (options.command))
        return fail ("unknown command " + options.command.quoted() + "\n" + usage);

    if (options.command == "process" && (options.in == juce::File() || options.out == juce::File()))
        return fail ("process needs --in and --out");

    if (options.command == "state" && options.save == juce::File())
        return fail ("state needs --save");

    // Leaves before a plug-in is loaded here; EditorWindows is given only the rate, the block size
    // and the bundle.
    if (options.command == "windows")
        return EditorWindows (options.sampleRate, options.blockSize).run (options.bundle);

    // Declared before the plug-in so that it is destroyed after it: the format objects inside must
    // outlive the instance they created.
    PluginLoader loader;
    juce::String error;
    auto plugin = loader.load (options.bundle, options.sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return fail (error);

    HostSession session (*plugin);

    // The short circuit means settings reach only a plug-in that was prepared successfully.
    // Loading used --rate, while preparing uses --prepare-rate when it is given.
    if (! session.prepare (options.channels, options.prepareRate.value_or (options.sampleRate), options.blockSize, error)
        || ! applySettings (*plugin, options, error))
        return fail (error);

    // Must come after applySettings and before the command, so that a report, a saved state or an
    // editor sees the plug-in after it has processed once with the new values.
    session.processSilence();

    if (options.randomBlocksSeed.has_value())
        session.useRandomBlockSizes (*options.randomBlocksSeed);

    int status = 0;

    // The command was checked against the list above, so the last two branches are reached only by
    // "editor"; a watch time above 0 chooses between them.
    if (options.command == "list")
        std::cout << PluginReport::describe (*plugin);
    else if (options.command == "process")
        status = processFile (session, options);
    else if (options.command == "state")
        status = saveState (*plugin, options);
    else if (options.watchSeconds > 0)
        status = watchEditor (*plugin, options);
    else
        status = probeEditor (*plugin, session, options);

    // Balances prepareToPlay. The commands return a status instead of exiting, so this also runs
    // after a command has failed.
    plugin->releaseResources();
    return status;
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: JUCE's message manager must exist while
    // plug-ins and their editors do.
    const juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    juce::String error;

    if (! options.parse (args, error))
        return fail (error + "\n" + usage);

    return run (options);
}
