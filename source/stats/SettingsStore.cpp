#include "stats/SettingsStore.h"

#include "stats/DamagedSettings.h"
#include "stats/FolderSync.h"
#include "stats/Tuning.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace kswStats
{
namespace
{
constexpr int LOCK_WAIT_MS = 2000;
constexpr int LOCK_RETRY_MS = 2;

/** What identifies one version of a file: every write moves a new file into place, which
    changes the inode and the change time even when size and content stay the same. */
struct FileStamp
{
    bool exists = false;
    dev_t device {};
    ino_t inode {};
    off_t size {};
    timespec modified {}, changed {};

    static FileStamp of (const juce::File& file)
    {
        struct stat info
        {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        return { true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim };
    }

    bool operator== (const FileStamp& other) const
    {
        const auto same = [] (const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
               && same (modified, other.modified) && same (changed, other.changed);
    }

    bool operator!= (const FileStamp& other) const { return ! operator== (other); }
};

struct LockState
{
    std::recursive_mutex mutex;
    int depth = 0;
    int descriptor = -1;
};

LockState& lockState()
{
    static LockState state;
    return state;
}

/** flock() belongs to one open file, not to the process, so the other module format loaded
    in the same process (with its own copy of this code) is excluded as well. */
int openAndLock (const juce::File& lockFile)
{
    lockFile.getParentDirectory().createDirectory();
    const auto descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return descriptor;

    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (LOCK_WAIT_MS);

    while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (LOCK_RETRY_MS);

    return descriptor;
}

/** A change this process made that is not on disk yet, with the value it replaced there.
    When the key on disk no longer holds that value, another writer has changed it since,
    and its newer value wins: the change is dropped. */
class UnsavedChanges
{
public:
    void add (const juce::PropertiesFile& onDisk, const juce::String& key, const juce::String& value)
    {
        changes.erase (std::remove_if (changes.begin(), changes.end(), [&] (const Change& c) { return c.key == key; }),
                       changes.end());
        changes.push_back ({ key, value, valueIn (onDisk, key) });
    }

    /** Lays the changes still current over a store just read from disk; drops the others. */
    void applyTo (juce::PropertiesFile& onDisk)
    {
        changes.erase (std::remove_if (changes.begin(), changes.end(),
                                       [&] (const Change& c) { return valueIn (onDisk, c.key) != c.replaced; }),
                       changes.end());

        for (const auto& change : changes)
            onDisk.setValue (change.key, change.value);
    }

    bool isEmpty() const { return changes.empty(); }
    void clear() { changes.clear(); }

private:
    struct Change
    {
        juce::String key, value;
        std::optional<juce::String> replaced;
    };

    static std::optional<juce::String> valueIn (const juce::PropertiesFile& store, const juce::String& key)
    {
        if (! store.containsKey (key))
            return std::nullopt;

        return store.getValue (key);
    }

    std::vector<Change> changes;
};

/** Options for a store that is only ever read: the framework's own saving (after a delay, and
    when the object is destroyed) would write a whole old copy over other processes' changes. */
juce::PropertiesFile::Options readOnlyOptions()
{
    auto options = settingsOptions();
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** Options for one fresh read that is changed and written at once, and never saved otherwise. */
juce::PropertiesFile::Options writeOnceOptions()
{
    auto options = settingsOptions();
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** Adds what can still be read of a damaged file to a store just read; true when it was damaged. */
bool recoverIfDamaged (juce::PropertiesFile& store)
{
    const auto damaged = damagedSettings::isDamaged (store);

    if (damaged)
        damagedSettings::recoverInto (store);

    return damaged;
}

/** The module's view of the settings and its changes not yet written. */
class ModuleSettings
{
public:
    // The lock's state is made first, so it is still there when this retries at unload.
    ModuleSettings() { lockState(); }

    /** The last try of a change that could not be written: on a fresh read, and only this
        process's own keys, so nothing written elsewhere meanwhile is undone. */
    ~ModuleSettings()
    {
        if (unsaved.isEmpty())
            return;

        const SharedFilesLock lock;
        const juce::ScopedLock guard (accessLock);
        writeUnsaved();
    }

    juce::PropertiesFile& current()
    {
        const juce::ScopedLock guard (accessLock);
        const auto now = FileStamp::of (view.getFile());

        // Stamped before reading, so a write that lands during the read is seen next time.
        if (now != seen || viewOutdated)
        {
            seen = now;
            viewOutdated = false;
            view.clear();
            view.reload();
            recoverIfDamaged (view);
            unsaved.applyTo (view);
        }

        return view;
    }

    /** The caller holds the shared-files lock. */
    bool write (const juce::String& key, const juce::var& value)
    {
        const juce::ScopedLock guard (accessLock);
        juce::PropertiesFile onDisk (view.getFile(), writeOnceOptions());
        const auto damaged = recoverIfDamaged (onDisk);
        unsaved.add (onDisk, key, value.toString());
        return writeUnsaved (onDisk, damaged);
    }

    bool allWritten() const
    {
        const juce::ScopedLock guard (accessLock);
        return unsaved.isEmpty();
    }

private:
    bool writeUnsaved()
    {
        juce::PropertiesFile onDisk (view.getFile(), writeOnceOptions());
        const auto damaged = recoverIfDamaged (onDisk);
        return writeUnsaved (onDisk, damaged);
    }

    bool writeUnsaved (juce::PropertiesFile& onDisk, bool damaged)
    {
        viewOutdated = true;
        unsaved.applyTo (onDisk);

        const auto written = (! damaged || damagedSettings::keepCopy (onDisk.getFile())) && onDisk.save();
        onDisk.setNeedsToBeSaved (false);

        if (written)
        {
            syncFolderOf (onDisk.getFile());
            unsaved.clear();
        }

        return written;
    }

    juce::PropertiesFile view { readOnlyOptions() };
    FileStamp seen;
    bool viewOutdated = true;
    UnsavedChanges unsaved;
    juce::CriticalSection accessLock;
};

ModuleSettings& moduleSettings()
{
    static ModuleSettings settings;
    return settings;
}
} // namespace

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
    return moduleSettings().current();
}

juce::String readSetting (const juce::String& key, const juce::String& fallback)
{
    return props().getValue (key, fallback);
}

bool writeSetting (const juce::String& key, const juce::var& value)
{
    const SharedFilesLock lock;
    return moduleSettings().write (key, value);
}

bool allSettingsWritten()
{
    return moduleSettings().allWritten();
}

juce::String obtainInstallId()
{
    const SharedFilesLock lock;
    auto id = readSetting (settingKeys::installId);

    if (id.isEmpty())
    {
        id = juce::Uuid().toDashedString();
        if (! props().containsKey (settingKeys::delivered))
            writeSetting (settingKeys::delivered, false);

        writeSetting (settingKeys::installId, id);
    }

    return id;
}

SharedFilesLock::SharedFilesLock()
{
    auto& state = lockState();
    state.mutex.lock();

    if (state.depth++ == 0)
        state.descriptor = openAndLock (settingsOptions().getDefaultFile().getSiblingFile ("Deep Ledger.settings.lock"));
}

SharedFilesLock::~SharedFilesLock()
{
    auto& state = lockState();

    // Closing the file releases the lock.
    if (--state.depth == 0 && state.descriptor >= 0)
    {
        ::close (state.descriptor);
        state.descriptor = -1;
    }

    state.mutex.unlock();
}
} // namespace kswStats
