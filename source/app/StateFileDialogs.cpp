/*
 * Saves the processor's state to a file the user picks, and restores it from one. Both requests go
 * through launch, which shows an asynchronous chooser and returns at once; the work happens later
 * in the callback. The callbacks use this object, the processor and the settings, so all must
 * still exist when the user answers. The last chosen path is shared by both dialogs through the
 * settings.
 */
#include "app/StateFileDialogs.h"

#include "plugin/StateFile.h"

namespace
{
const char* const lastFileKey = "lastStateFile";
const char* const saveTitle = "Save state";
const char* const saveFailedTitle = "Could not save the state";
const char* const loadTitle = "Load state";
const char* const loadFailedTitle = "Could not load the state";
} // namespace

StateFileDialogs::StateFileDialogs (juce::AudioProcessor& processorToUse, juce::PropertySet& settingsToUse)
    : processor (processorToUse), settings (settingsToUse)
{
}

void StateFileDialogs::askToSave()
{
    launch (saveTitle, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
            [this] (const juce::File& file) {
                // The state is taken once a file is chosen, so changes made while the dialog was
                // open are included.
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                juce::String error;
                if (! stateFile::write (file, state, error))
                    tellUser (saveFailedTitle, error);
            });
}

void StateFileDialogs::askToLoad()
{
    launch (loadTitle, juce::FileBrowserComponent::openMode, [this] (const juce::File& file) {
        juce::MemoryBlock state;
        juce::String error;
        // The processor is touched only after a successful read; on failure it keeps its current
        // state.
        if (stateFile::read (file, state, error))
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        else
            tellUser (loadFailedTitle, error);
    });
}

void StateFileDialogs::launch (const juce::String& title, int modeFlags, std::function<void (const juce::File&)> withFile)
{
    // Empty until a first file has been chosen, in which case browsing starts in the home
    // directory.
    const juce::File last (settings.getValue (lastFileKey));
    const auto start = last.getFullPathName().isEmpty()
                           ? juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                           : last;
    // The framework's own chooser, the same on every desktop.
    chooser = std::make_unique<juce::FileChooser> (title, start, "*", false);
    // The chooser is kept in a member because it has to outlive this call while the dialog is
    // open.
    chooser->launchAsync (modeFlags | juce::FileBrowserComponent::canSelectFiles,
                          [this, withFile = std::move (withFile)] (const juce::FileChooser& finished) {
                              const auto file = finished.getResult();
                              // Cancelling yields an empty file, so the remembered path stays as
                              // it was.
                              if (file == juce::File())
                                  return;
                              // Stored before the action runs, so a failed save or load still
                              // moves the next starting point.
                              settings.setValue (lastFileKey, file.getFullPathName());
                              withFile (file);
                          });
}

void StateFileDialogs::tellUser (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
