/*
 * Turns the arguments of render into files, flags and settings, and holds the help text for both
 * commands. parse first asks commandOf what is wanted; help and version succeed there with nothing
 * more read. It refuses any first word but render, live included, so a caller has to pick out live
 * with commandOf before calling it. A loop then sorts the arguments one by one, and the checks
 * that need the whole line, such as one output for one input, run after it.
 */
#include "cli/CommandLine.h"

#include "cli/OptionReader.h"

namespace
{
// Plain text, tied to nothing: the defaults, ranges and option names in it have to be changed by
// hand when the settings or the option lists below change.
const char* const USAGE =
    "usage: copper-lantern render IN... (-o OUT | --out-dir DIR) [options]\n"
    "       copper-lantern live [options]\n"
    "       copper-lantern --help | --version\n"
    "\n"
    "render: renders bass DI files through Copper Lantern with exactly the plug-in's\n"
    "sound. Reads WAV, AIFF and FLAC, mono or stereo; writes the input's format, rate,\n"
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
    "complete. Exit status: 0 done, 1 a file failed, 2 a usage error, 130 interrupted.\n"
    "\n"
    "live: the same sound as a JACK client with no window, zero latency, until\n"
    "Ctrl-C or SIGTERM. Ports in_1, in_2, out_1, out_2 and midi_in. Takes the\n"
    "plug-in settings above, and:\n"
    "  --state FILE          start from a saved state (the settings given override it)\n"
    "  --name NAME           the JACK client's name (copper-lantern)\n"
    "  --in PORT             the source of in_1, then of in_2; one feeds both\n"
    "  --out PORT            where out_1 goes, then out_2\n"
    "  --midi-in PORT        a MIDI source of midi_in (repeatable)\n"
    "                        (default: the first capture port into both inputs, the\n"
    "                        outputs to the first two playback ports, every physical\n"
    "                        MIDI source into midi_in)\n"
    "  --no-connect          connect nothing; leave routing to a patchbay\n"
    "  --cc CONTROL=NUMBER   a MIDI control change moves a control, for example\n"
    "                        --cc tone=74; controls are the settings' names\n"
    "  --midi-channel N      follow MIDI channel N (1 to 16) only; default all\n"
    "  --wait                wait for a JACK server instead of exiting without one\n"
    "  -q, --quiet           no status line\n"
    "\n"
    "A control change moves in-level, bite, attack, tone and out-level over their\n"
    "range (0 to 127). bypass and voice take a footswitch, momentary or latching:\n"
    "a press (64 or more) switches bypass, or steps the voice off, pick, fingers;\n"
    "a release switches too when it comes half a second or more after the press,\n"
    "which is a latching switch's next press (so press it at most twice a second),\n"
    "or a momentary switch held down, which then acts only while held.\n"
    "\n"
    "The connections are kept: those lost when a port's program or the JACK server\n"
    "stops are made again when it is back; a new rate or buffer size is taken as it\n"
    "comes. live records and sends no usage data. Exit status: 0 stopped by a\n"
    "signal, 1 no JACK server (without --wait) or the client refused, 2 a usage\n"
    "error.\n";

/** Options with a value, other than the plug-in settings. */
const juce::StringArray VALUE_OPTIONS { "-o", "--output", "--out-dir", "--plot" };
/** Options without a value, other than the plug-in's switches. */
const juce::StringArray FLAG_OPTIONS { "--float", "--force", "-q", "--quiet" };

// An absolute path is kept as it is and a relative one is resolved against the working directory:
// take.wav typed in /music becomes /music/take.wav. The result is therefore not the empty
// juce::File that parse reads as "not given".
juce::File fileFromArgument (const juce::String& text) { return juce::File::getCurrentWorkingDirectory().getChildFile (text); }
} // namespace

const char* CommandLine::usage() { return USAGE; }

// A request for help wins wherever it stands, so "render take.wav --help" shows the help, while
// --version counts only as the sole argument. An empty list can be indexed, because StringArray
// gives an empty string for an index out of range; it comes out as render, and parse then reports
// the missing command.
CommandLine::Action CommandLine::commandOf (const juce::StringArray& arguments)
{
    if (arguments.contains ("--help") || arguments.contains ("-h"))
        return Action::help;
    if (arguments.size() == 1 && arguments[0] == "--version")
        return Action::version;
    return arguments[0] == "live" ? Action::live : Action::render;
}

// Fields are filled in as the arguments are read and are not put back on failure, so after false
// they hold only part of the request. Inputs are appended, so each command line needs a new
// object. error must be empty on entry, since both the check after the loop and the final result
// depend on it.
bool CommandLine::parse (const juce::StringArray& arguments, juce::String& error)
{
    action = commandOf (arguments);
    if (action == Action::help || action == Action::version)
        return true;

    if (arguments.isEmpty() || arguments[0] != "render")
    {
        error = arguments.isEmpty() ? juce::String ("missing command") : "unknown command " + arguments[0].quoted();
        return false;
    }

    // Reading starts at index 1, past the word render. The two lists tell the reader which options
    // take the next argument as their value and which stand alone, so a new option needs an entry
    // there as well as a branch in the loop.
    OptionReader reader (arguments, 1, VALUE_OPTIONS, FLAG_OPTIONS);
    OptionReader::Item item;
    while (reader.next (item, error))
    {
        // An argument without an option is an input file. Both lists grow together, so index i
        // names the same input in each. Inputs add up, whereas a repeated -o, --out-dir or --plot
        // keeps the last value given.
        if (item.option.isEmpty())
        {
            inputs.add (fileFromArgument (item.value));
            inputNames.add (item.value);
        }
        else if (RenderSettings::isSettingOption (item.option))
        {
            if (! settings.add (item.option, item.value, error))
                return false;
        }
        else if (item.option == "--float")
            floatWav = true;
        else if (item.option == "--force")
            force = true;
        else if (item.option == "-q" || item.option == "--quiet")
            quiet = true;
        else if (item.option == "-o" || item.option == "--output")
            output = fileFromArgument (item.value);
        else if (item.option == "--out-dir")
            outDir = fileFromArgument (item.value);
        else if (item.option == "--plot")
            plot = fileFromArgument (item.value);
    }
    // The loop ends in the same way when the arguments run out and when the reader meets a bad
    // one; the message is what tells the two apart.
    if (error.isNotEmpty())
        return false;

    // The first check that fails gives the message, and later ones build on earlier ones. Once the
    // first three have passed, exactly one of output and outDir is set, so the next two can each
    // look at a single option. An output file that already exists is not looked for here.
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
