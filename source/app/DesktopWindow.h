#pragma once

#include "app/StateFileDialogs.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The desktop app's one window: a bar with the audio settings and the state files above the
    plug-in's own editor, at the editor's fixed size. Closing it quits the app. */
class DesktopWindow final : public juce::DocumentWindow
{
public:
    struct Actions
    {
        std::function<void()> showAudioSettings;
        std::function<void()> saveState;
        std::function<void()> loadState;
    };

    DesktopWindow (const juce::String& title, juce::AudioProcessor&, Actions);
    ~DesktopWindow() override;

    void closeButtonPressed() override;

    static constexpr int barHeight = 32;

private:
    class Content;
};
