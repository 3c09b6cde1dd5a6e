#include "cli/CommandLine.h"

namespace
{
const char* const USAGE =
    "usage: copper-lantern render IN... (-o OUT | --out-dir DIR) [options]\n"
    "       copper-lantern --help | --version\n"
    "\n"
    "Renders bass DI files through Copper Lantern with exactly the plug-in's sound.\n"
    "Reads WAV, AIFF and FLAC, mono or stereo; writes the input's format, rate,\n"
    "channels and bit depth, at the input's length.\n"
    "\n"
    "output:\n"
    "  -o, --output OUT   the output file (one input)\n"
    "  --out-dir DIR      an existing folder; each output keeps its input's name\n"
    "  --float            write 32-bit float WAV (.wav) instead\n"
    "  --force            replace existing outputs\n"
    "  --plot FILE.png    draw the long-term spectra of input and output\n"
    "  -q, --quiet        no progress bar\n"
    "\n"
    "plug-in settings, typed as in a host (defaults are the plug-in's):\n"
    "  --voice off|pick|fingers   (pick)\n"
    "  --in-level DB              -24 to +24 (0)\n"
    "  --bite PCT                 0 to 100 (0)\n"
    "  --attack DB                0 to 6 (2.39)\n"
    "  --tone DB                  -6 to +6 (0)\n"
    "  --out-level DB             -24 to +24 (0)\n"
    "  --bypass                   pass the input through\n"
    "\n"
    "example: copper-lantern render take.wav -o take-pick.wav --voice pick --bite 20\n"
    "\n"
    "Outputs are written to a hidden file beside them and moved into place when\n"
    "complete. Exit status: 0 done, 1 a file failed, 2 a usage error, 130 interrupted.\n";

/** Options with a value, other than the plug-in settings. */
const juce::StringArray FILE_OPTIONS { "-o", "--output", "--out-dir", "--plot" };
/** Options without a value, other than the plug-in's switches. */
const juce::StringArray FLAG_OPTIONS { "--float", "--force", "-q", "--quiet" };

juce::File fileFromArgument (const juce::String& text) { return juce::File::getCurrentWorkingDirectory().getChildFile (text); }
} // namespace

const char* CommandLine::usage() { return USAGE; }

bool CommandLine::parse (const juce::StringArray& arguments, juce::String& error)
{
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        action = Action::help;
        return true;
    }

    if (arguments.size() == 1 && arguments[0] == "--version")
    {
        action = Action::version;
        return true;
    }

    if (arguments.isEmpty() || arguments[0] != "render")
    {
        error = arguments.isEmpty() ? juce::String ("missing command") : "unknown command " + arguments[0].quoted();
        return false;
    }

    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            inputs.add (fileFromArgument (argument));
            inputNames.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--tone=+2" and "--tone +2" mean the same.
        const bool inlineValue = argument.startsWith ("--") && argument.containsChar ('=');
        const auto option = inlineValue ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;

        if (FLAG_OPTIONS.contains (option) || RenderSettings::isSwitch (option))
        {
            if (inlineValue)
            {
                error = option + " takes no value";
                return false;
            }
            if (option == "--float")
                floatWav = true;
            else if (option == "--force")
                force = true;
            else if (option == "-q" || option == "--quiet")
                quiet = true;
            else if (! settings.add (option, "on", error))
                return false;
            continue;
        }

        if (! FILE_OPTIONS.contains (option) && ! RenderSettings::isSettingOption (option))
        {
            error = "unknown option " + option;
            return false;
        }

        juce::String value;
        if (inlineValue)
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < arguments.size() && ! arguments[i + 1].startsWith ("--"))
            value = arguments[++i];
        else
        {
            error = "option " + option + " needs a value";
            return false;
        }

        if (value.isEmpty())
        {
            error = "option " + option + " needs a value";
            return false;
        }

        if (option == "-o" || option == "--output")
            output = fileFromArgument (value);
        else if (option == "--out-dir")
            outDir = fileFromArgument (value);
        else if (option == "--plot")
            plot = fileFromArgument (value);
        else if (! settings.add (option, value, error))
            return false;
    }

    if (inputs.isEmpty())
        error = "render needs at least one input file";
    else if (output == juce::File() && outDir == juce::File())
        error = "render needs -o OUT or --out-dir DIR";
    else if (output != juce::File() && outDir != juce::File())
        error = "give either -o or --out-dir, not both";
    else if (output != juce::File() && inputs.size() > 1)
        error = "-o takes one input; use --out-dir DIR for several";
    else if (outDir != juce::File() && ! outDir.isDirectory())
        error = "--out-dir " + outDir.getFullPathName() + ": no such folder";
    else if (plot != juce::File() && ! plot.hasFileExtension ("png"))
        error = "--plot " + plot.getFileName() + ": the picture is a PNG; name it .png";

    return error.isEmpty();
}
