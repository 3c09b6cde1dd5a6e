// copper-lantern: re-voices bass DI files with the plug-in's own processor, for
// folders of takes outside a DAW and for scripts, or live as a JACK client.
// Run with --help for usage.
#include "cli/CommandLine.h"
#include "cli/Interruption.h"
#include "cli/RenderBatch.h"
#include "live/LiveRun.h"
#include "plugin/ProductInfo.h"

#include <csignal>
#include <iostream>

namespace
{
/** Live runs with no window: the framework's GUI is never started for it. */
int runLive (const juce::StringArray& arguments)
{
    LiveCommandLine command;
    juce::String error;
    if (! command.parse (arguments, error))
    {
        std::cerr << "copper-lantern: " << error << std::endl;
        return LiveRun::usageError;
    }
    return LiveRun (command).run();
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (CommandLine::commandOf (arguments) == CommandLine::Action::live)
        return runLive (arguments);

    // The framework's graphics (the picture) and the processor's parameters expect it.
    const juce::ScopedJuceInitialiser_GUI framework;
    interruption::install();
    // Past a file-size limit a write fails and is reported, rather than killing the command mid-file.
    std::signal (SIGXFSZ, SIG_IGN);

    CommandLine command;
    juce::String error;

    if (! command.parse (arguments, error))
    {
        std::cerr << "copper-lantern: " << error << "\nTry 'copper-lantern --help'." << std::endl;
        return RenderBatch::usageError;
    }

    if (command.action == CommandLine::Action::help)
    {
        std::cout << CommandLine::usage();
        return RenderBatch::success;
    }

    if (command.action == CommandLine::Action::version)
    {
        std::cout << product::slug << " " << product::version << std::endl;
        return RenderBatch::success;
    }

    return RenderBatch (command).run();
}
