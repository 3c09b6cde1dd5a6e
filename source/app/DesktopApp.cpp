// The desktop app: the plug-in's processor and editor on the computer's own audio, through the
// framework's standalone holder (device handling, settings dialog, last state kept between runs).
#include "app/AudioBackend.h"
#include "app/DesktopWindow.h"
#include "plugin/ProductInfo.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
const char* const audioSetupKey = "audioSetup";
const char* const muteInputKey = "shouldMuteInput";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "desktop-app";
    options.folderName = "~/.config/copper-lantern";
    options.filenameSuffix = ".settings";
    return options;
}
} // namespace

class DesktopApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return product::version; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        settings = std::make_unique<juce::PropertiesFile> (settingsOptions());
        // A bass goes in through a DI or an interface, not a microphone: the input is live unless the
        // user mutes it in the audio settings.
        defaults.setValue (muteInputKey, false);
        settings->setFallbackPropertySet (&defaults);

        const auto wanted = audioBackend::jackServerRuns() ? audioBackend::jack : audioBackend::alsa;
        const auto saved = settings->getXmlValue (audioSetupKey);
        settings->setValue (audioSetupKey, audioBackend::setupForLaunch (saved.get(), wanted).get());

        holder = std::make_unique<juce::StandalonePluginHolder> (settings.get(), false);
        // A setup that names no device (the first launch on this system) opens the system's default.
        if (holder->deviceManager.getCurrentAudioDevice() == nullptr)
            audioBackend::openDefaultDevices (holder->deviceManager);
        stateDialogs = std::make_unique<StateFileDialogs> (*holder->processor, *settings);
        window = std::make_unique<DesktopWindow> (
            getApplicationName(), *holder->processor,
            DesktopWindow::Actions { [this] { holder->showAudioSettingsDialog(); },
                                     [this] { stateDialogs->askToSave(); },
                                     [this] { stateDialogs->askToLoad(); } });
    }

    void shutdown() override
    {
        // The last state and audio setup are there at the next launch.
        holder->savePluginState();
        window = nullptr;
        stateDialogs = nullptr;
        holder = nullptr;
        settings->saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
        else
            quit();
    }

private:
    juce::PropertySet defaults;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    std::unique_ptr<StateFileDialogs> stateDialogs;
    std::unique_ptr<DesktopWindow> window;
};

START_JUCE_APPLICATION (DesktopApp)
