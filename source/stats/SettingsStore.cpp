#include "stats/SettingsStore.h"

#include "stats/Tuning.h"
#include "stats/UsageStats.h"

namespace kswStats
{
namespace
{
const char* const INSTALL_ID_KEY = "installId";
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Deep Ledger";
    options.folderName = "Kestrel Works/Deep Ledger";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = tuning().settingsSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::PropertiesFile& props()
{
    static juce::PropertiesFile store (settingsOptions());
    return store;
}

juce::String obtainInstallId()
{
    auto& store = props();
    auto id = store.getValue (INSTALL_ID_KEY, {});

    if (id.isEmpty())
    {
        id = juce::Uuid().toDashedString();
        store.setValue (INSTALL_ID_KEY, id);
        store.saveIfNeeded();
    }

    return id;
}
} // namespace kswStats
