#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** "Save state" and "Load state": the processor's state in a file of its own, the same file
    `copper-lantern live --state` reads. A file that is not a whole state is refused with a
    message and changes nothing. */
class StateFileDialogs final
{
public:
    StateFileDialogs (juce::AudioProcessor&, juce::PropertySet& settings);

    void askToSave();
    void askToLoad();

private:
    void launch (const juce::String& title, int modeFlags, std::function<void (const juce::File&)> withFile);
    static void tellUser (const juce::String& title, const juce::String& message);

    juce::AudioProcessor& processor;
    juce::PropertySet& settings;
    std::unique_ptr<juce::FileChooser> chooser;
};
