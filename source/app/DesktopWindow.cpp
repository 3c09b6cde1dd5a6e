/*
 * Builds the app's window around the processor's editor, with a row of three buttons on top. The
 * window owns a Content component, which owns the editor and forwards button clicks to the
 * callbacks passed in as Actions. Content takes its size from the editor, and the window takes its
 * size from Content. The processor is only referenced, so it must outlive the window.
 */
#include "app/DesktopWindow.h"

#include "gui/Theme.h"

namespace
{
constexpr int buttonWidth = 132;
constexpr int buttonGap = 8;
constexpr int barPadding = 4;
} // namespace

class DesktopWindow::Content final : public juce::Component
{
public:
    Content (juce::AudioProcessor& processor, Actions actions)
        : editor (processor.createEditorIfNeeded())
    {
        const std::pair<juce::TextButton*, std::function<void()>> wiring[] = {
            { &audioSettings, std::move (actions.showAudioSettings) },
            { &saveState, std::move (actions.saveState) },
            { &loadState, std::move (actions.loadState) },
        };
        for (const auto& [button, action] : wiring)
        {
            button->onClick = action;
            button->setColour (juce::TextButton::buttonColourId, gui::ksw::ink3);
            button->setColour (juce::TextButton::textColourOffId, gui::ksw::bone);
            addAndMakeVisible (*button);
        }
        addAndMakeVisible (*editor);
        // Setting the size also triggers resized(), so the buttons and editor must already be set
        // up here.
        setSize (editor->getWidth(), editor->getHeight() + barHeight);
    }

    ~Content() override
    {
        // The processor outlives its editor, and must be told the editor has gone.
        editor->processor.editorBeingDeleted (editor.get());
    }

    void paint (juce::Graphics& g) override { g.fillAll (gui::ksw::ink2); }

    void resized() override
    {
        // The 32-pixel bar less 4 on each side leaves buttons 24 high, starting at x = 4, 144 and
        // 284.
        auto bar = getLocalBounds().removeFromTop (barHeight).reduced (barPadding);
        for (auto* button : { &audioSettings, &saveState, &loadState })
        {
            button->setBounds (bar.removeFromLeft (buttonWidth));
            bar.removeFromLeft (buttonGap);
        }
        editor->setTopLeftPosition (0, barHeight);
    }

private:
    juce::TextButton audioSettings { "Audio settings" };
    juce::TextButton saveState { "Save state" };
    juce::TextButton loadState { "Load state" };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

DesktopWindow::DesktopWindow (const juce::String& title, juce::AudioProcessor& processor, Actions actions)
    : juce::DocumentWindow (title, gui::ksw::ink, juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton,
                            false)
{
    setUsingNativeTitleBar (true);
    // Passing true makes the window follow the content's size, so centring below works with the
    // final dimensions.
    setContentOwned (new Content (processor, std::move (actions)), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    // Only now on the desktop: a window made at the default size and resized before the window
    // manager mapped it now and then kept the default 128 x 128.
    addToDesktop();
    setVisible (true);
}

DesktopWindow::~DesktopWindow()
{
    // Deletes Content, and the editor with it, while the processor is still alive to be notified.
    clearContentComponent();
}

void DesktopWindow::closeButtonPressed()
{
    // The window doesn't delete itself: the app closes open dialogs first, then quits and destroys
    // it.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
