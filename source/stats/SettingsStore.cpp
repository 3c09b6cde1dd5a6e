#include "stats/SettingsStore.h"

#include "stats/Tuning.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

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

/** The module's copy of the settings, read again whenever the file changed on disk. */
class FreshSettings
{
public:
    juce::PropertiesFile& current()
    {
        const juce::ScopedLock lock (reloadLock);
        const auto now = FileStamp::of (store.getFile());

        // Stamped before reading, so a write that lands during the read is seen next time.
        if (now != seen)
        {
            seen = now;
            store.clear();
            store.reload();
            store.setNeedsToBeSaved (false);
        }

        return store;
    }

private:
    FileStamp seen = FileStamp::of (settingsOptions().getDefaultFile());
    juce::PropertiesFile store { settingsOptions() };
    juce::CriticalSection reloadLock;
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
    static FreshSettings settings;
    return settings.current();
}

juce::String readSetting (const juce::String& key, const juce::String& fallback)
{
    return props().getValue (key, fallback);
}

void writeSetting (const juce::String& key, const juce::var& value)
{
    const SharedFilesLock lock;
    auto& store = props();
    store.setValue (key, value);
    store.save();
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
