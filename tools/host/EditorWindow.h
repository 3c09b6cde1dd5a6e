#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's editor shown in a desktop window of the host, closed again when this
    goes away. */
class EditorWindow
{
public:
    explicit EditorWindow (juce::AudioPluginInstance&);
    ~EditorWindow();

    /** Null when the plug-in opened no editor. */
    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }
    juce::DocumentWindow& getWindow() { return window; }

    /** True once the user asked the window to close (its close button or the window
        manager's close key). */
    bool closeRequested() const { return window.closeRequested; }

private:
    struct Window : juce::DocumentWindow
    {
        explicit Window (const juce::String& name);
        void closeButtonPressed() override { closeRequested = true; }
        bool closeRequested = false;
    };

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Window window;

    JUCE_DECLARE_NON_COPYABLE (EditorWindow)
};

/** Runs the host's message loop for a while. */
void pumpMessages (int milliseconds);
