/*
 * Reads the arguments into the struct's fields in one pass, then checks what depends on several
 * options or on libjack's limits. The first error ends the parse, so a message always concerns one
 * problem. The state file is only remembered during the pass and read at the very end, after the
 * other checks have passed.
 */
#include "live/LiveCommandLine.h"

#include "cli/OptionReader.h"
#include "plugin/StateFile.h"

#include <jack/jack.h>

namespace
{
const juce::StringArray VALUE_OPTIONS { "--name", "--state", "--in", "--out", "--midi-in", "--cc", "--midi-channel" };
const juce::StringArray SWITCHES { "--no-connect", "--wait", "-q", "--quiet" };
} // namespace

bool LiveCommandLine::parse (const juce::StringArray& arguments, juce::String& error)
{
    // Reading starts at index 1, past the word "live".
    OptionReader reader (arguments, 1, VALUE_OPTIONS, SWITCHES);
    OptionReader::Item item;
    juce::File stateToRead;

    while (reader.next (item, error))
    {
        // The chain has no final else: an option the reader returns without a branch here would be
        // dropped without a message. A repeated --name or --state replaces the earlier one, while
        // --in, --out and --midi-in collect.
        const auto& value = item.value;
        if (item.option.isEmpty())
            error = "live takes no file; " + value.quoted() + " is not an option";
        else if (RenderSettings::isSettingOption (item.option))
            settings.add (item.option, value, error);
        else if (item.option == "--name")
            clientName = value;
        else if (item.option == "--state")
            stateToRead = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (item.option == "--in")
            inputs.add (value);
        else if (item.option == "--out")
            outputs.add (value);
        else if (item.option == "--midi-in")
            midiSources.add (value);
        else if (item.option == "--cc")
            controls.add (value, error);
        else if (item.option == "--midi-channel")
        {
            // Text that is not one or two digits becomes 0, which the range check then refuses.
            // That check also keeps a typed 0 from passing as allChannels, which has the same
            // value: "16" is taken, "0", "17" and "016" are not.
            midiChannel = value.containsOnly ("0123456789") && value.length() <= 2 ? value.getIntValue() : 0;
            if (midiChannel < 1 || midiChannel > highestChannel)
                error = "--midi-channel " + value + " is out of range; channels are 1 to " + juce::String (highestChannel);
        }
        else if (item.option == "--no-connect")
            connect = false;
        else if (item.option == "--wait")
            wait = true;
        else if (item.option == "-q" || item.option == "--quiet")
            quiet = true;

        if (error.isNotEmpty())
            return false;
    }
    // The loop also ends when the reader itself fails, and that error has not been looked at yet.
    if (error.isNotEmpty())
        return false;

    // JACK counts the terminating zero in its size.
    if (clientName.getNumBytesAsUTF8() >= static_cast<std::size_t> (jack_client_name_size()) || clientName.containsChar (':'))
        error = "--name " + clientName.quoted() + ": a JACK client name has no colon and at most "
                + juce::String (jack_client_name_size() - 1) + " bytes";
    else if (inputs.size() > mostPortsPerSide || outputs.size() > mostPortsPerSide)
        error = "give --in and --out at most twice each: once for in_1/out_1, once for in_2/out_2";
    else if (! connect && (! inputs.isEmpty() || ! outputs.isEmpty() || ! midiSources.isEmpty()))
        error = "--no-connect leaves every port unconnected; give it without --in, --out or --midi-in";
    else if (stateToRead != juce::File() && ! stateFile::read (stateToRead, state, error))
        error = "--state " + error;

    return error.isEmpty();
}
