#include "EditorWindow.h"

#include "X11ErrorPolicy.h"

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

EditorWindow::Window::Window (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colours::black, juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
}

EditorWindow::EditorWindow (juce::AudioPluginInstance& plugin)
    : editor (plugin.createEditorIfNeeded()), window (plugin.getName())
{
    if (editor == nullptr)
        return;

    window.setContentNonOwned (editor.get(), true);
    window.setResizable (editor->isResizable(), false);
    window.setVisible (true);
    // Opening the first editor starts the plug-in's own window system, which
    // replaces the process's X error handler.
    X11ErrorPolicy::install();
}

EditorWindow::~EditorWindow()
{
    if (editor == nullptr)
        return;

    // The framework's X11 embedding (used for LV2 editors) answers window events
    // with deferred calls that hold a raw pointer to the embedding component, so
    // every step that moves the embedded window is followed by a pump that runs
    // those calls while the component still exists.
    window.setVisible (false);
    pumpMessages (20);
    window.clearContentComponent();
    pumpMessages (20);
    editor.reset();
}
