#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kswStats
{
/** The keys of the settings file that the usage statistics own. */
namespace settingKeys
{
inline constexpr const char* shareUsage = "shareUsageStats";
inline constexpr const char* noticeAcknowledged = "privacyNoticeAcknowledged";
inline constexpr const char* installId = "installId";
/** Whether a request carrying this install's records ever left: an opt-out with nothing
    delivered has nothing to withdraw. Stored false with a new install id, so an id without it
    comes from a release that did not keep it, and may have delivered. */
inline constexpr const char* delivered = "usageDataDelivered";
} // namespace settingKeys

/** The per-user settings as this module sees them: the file as it is on disk now (read again
    whenever it changed, with what can still be read of a damaged one), with this process's own
    changes that could not be written yet laid over it. It never writes the file: change keys
    through writeSetting, never with setValue here. */
juce::PropertiesFile& props();

/** Where and how the per-user settings file is kept (shared with the maker's "Deep Ledger"). */
juce::PropertiesFile::Options settingsOptions();

/** One key of the settings as props() sees them. */
juce::String readSetting (const juce::String& key, const juce::String& fallback = {});

/** Stores one key: under the shared-files lock, reads the file as it is now, changes only this
    process's own keys and writes the file at once (a temporary file moved into place). A file
    that does not parse is copied aside first, and its readable keys carried over. Returns false
    when the write failed: the change then holds in this process and is written with its next
    write, or when the module unloads, unless another writer has changed that key meanwhile. */
bool writeSetting (const juce::String& key, const juce::var& value);

/** False while a change of this process waits to be written. */
bool allSettingsWritten();

/** The install id from the store; creates, stores and saves one when there is none yet,
    together with "nothing delivered yet". A stored id is used as it is, whatever its form. */
juce::String obtainInstallId();

/** Excludes every other holder, in this module, in the other module format loaded beside it
    and in other processes, from the settings and queue files while a read-modify-write cycle
    runs. Nests within one module. A holder that keeps it longer than two seconds is not
    waited for any further: the cycle then runs unguarded rather than freezing the caller. */
class SharedFilesLock
{
public:
    SharedFilesLock();
    ~SharedFilesLock();

private:
    JUCE_DECLARE_NON_COPYABLE (SharedFilesLock)
};
} // namespace kswStats
