#include "StatsTestSupport.h"

#include "stats/Consent.h"
#include "stats/SettingsStore.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

// A write of the settings that fails (a full disk) must not come back later as a whole old
// copy over what other processes stored meanwhile. The settings folder is a small file system
// of its own, in a private mount namespace, so the disk really fills and frees again.

using namespace statsTest;

namespace
{
constexpr const char* SMALL_DISK_SIZE = "64k";
constexpr size_t FILL_CHUNK = 1024;

juce::File settingsFolder() { return kswStats::props().getFile().getParentDirectory(); }

/** Writes a file in the settings folder until the disk refuses another byte. */
void fillTheDisk()
{
    const auto filler = settingsFolder().getChildFile ("filler");
    std::unique_ptr<FILE, int (*) (FILE*)> out (std::fopen (filler.getFullPathName().toRawUTF8(), "wb"), &std::fclose);
    ASSERT_NE (out, nullptr);
    const std::vector<char> chunk (FILL_CHUNK, 'x');

    while (std::fwrite (chunk.data(), 1, chunk.size(), out.get()) == chunk.size() && std::fflush (out.get()) == 0)
    {
    }
}

void freeTheDisk() { settingsFolder().getChildFile ("filler").deleteFile(); }

} // namespace

// Process A: notice answered OK, its launch recorded; then its note that data is about to leave
// cannot be written. It holds the change itself, and at unload writes that change alone.
TEST (FailedWriteChild, DISABLED_ProcessWhoseWriteFails)
{
    answerNoticeWithOk();
    kswStats::send ("plugin_launched");
    announceStep (home(), "a-running");

    ASSERT_TRUE (stepReached (home(), "disk-full"));
    EXPECT_FALSE (kswStats::noteDelivery()) << "a write on a full disk reported success";
    EXPECT_TRUE (kswStats::anythingDelivered()) << "the change does not hold in this process";
    announceStep (home(), "a-write-failed");

    ASSERT_TRUE (stepReached (home(), "changed-elsewhere"));
    // Unloads as a host does: the framework's shutdown now, the module's own objects at exit.
    juce::DeletedAtShutdown::deleteAll();
}

// Process B: the notice forced open again, and answered OPT OUT.
TEST (FailedWriteChild, DISABLED_ProcessThatOptsOut)
{
    kswStats::optOut();
    EXPECT_EQ (storedOnDisk ("shareUsageStats"), "0");
}

// Runs inside the private mount namespace, with the small file system on the settings folder.
TEST (FailedWriteChild, DISABLED_TwoProcessesOnASmallDisk)
{
    const struct
    {
        const char* what;
        std::function<void()> turnSharingOff;
    } elsewhere[] = {
        { "another process opts out", [] {
             juce::ChildProcess b;
             setEnv ("KSW_FORCE_CONSENT", "1");
             ASSERT_TRUE (b.start (childTestCommand ("FailedWriteChild.DISABLED_ProcessThatOptsOut")));
             unsetEnv ("KSW_FORCE_CONSENT");
             const auto output = b.readAllProcessOutput();
             EXPECT_TRUE (ranOneTestAndPassed (output)) << output;
         } },
        { "another program replaces the file", [] {
             juce::PropertiesFile otherProgram (kswStats::settingsOptions());
             otherProgram.setValue ("shareUsageStats", false);
             EXPECT_TRUE (otherProgram.save());
         } },
    };

    for (const auto& c : elsewhere)
    {
        // The settings folder is the mount point: empty it, keep it.
        for (const auto& file : settingsFolder().findChildFiles (juce::File::findFiles, false))
            file.deleteFile();

        clearSteps (home());

        juce::ChildProcess a;
        ASSERT_TRUE (a.start (childTestCommand ("FailedWriteChild.DISABLED_ProcessWhoseWriteFails")));
        ASSERT_TRUE (stepReached (home(), "a-running")) << c.what;
        const auto installId = storedOnDisk ("installId");

        fillTheDisk();
        announceStep (home(), "disk-full");
        ASSERT_TRUE (stepReached (home(), "a-write-failed")) << c.what;

        freeTheDisk();
        c.turnSharingOff();
        ASSERT_EQ (storedOnDisk ("shareUsageStats"), "0") << c.what;
        announceStep (home(), "changed-elsewhere");

        const auto output = a.readAllProcessOutput();
        EXPECT_TRUE (ranOneTestAndPassed (output)) << c.what << "\n"
                                                   << output;

        // The choice made elsewhere holds; A's own change arrived beside it, and nothing else of A's.
        EXPECT_EQ (storedOnDisk ("shareUsageStats"), "0") << c.what;
        EXPECT_EQ (storedOnDisk ("privacyNoticeAcknowledged"), "1") << c.what;
        EXPECT_EQ (storedOnDisk ("usageDataDelivered"), "1") << c.what;
        EXPECT_EQ (storedOnDisk ("installId"), installId) << c.what;
    }
}

TEST (FailedWrite, AChoiceMadeElsewhereSurvivesAProcessWhoseWriteFailed)
{
    int namespaceStatus = -1;
    run ({ "unshare", "-m", "true" }, &namespaceStatus);

    if (::geteuid() != 0 || namespaceStatus != 0)
        GTEST_SKIP() << "a private mount namespace needs root";

    const auto sharedHome = home().getChildFile ("small-disk-home");
    const auto folder = sharedHome.getChildFile ("Kestrel Works/Deep Ledger");
    ASSERT_TRUE (folder.createDirectory());

    // The mount lives and dies with the namespace, so nothing is left mounted after a crash.
    auto command = juce::StringArray { "unshare", "-m", "--propagation", "private", "sh", "-c",
                                       "mount -t tmpfs -o size=" + juce::String (SMALL_DISK_SIZE) + " tmpfs \"$0\" && exec \"$@\"",
                                       folder.getFullPathName() };
    command.addArray (childTestCommand ("FailedWriteChild.DISABLED_TwoProcessesOnASmallDisk"));

    setEnv ("COPLAN_TEST_SHARED_HOME", sharedHome.getFullPathName());
    int status = -1;
    const auto output = run (command, &status);
    unsetEnv ("COPLAN_TEST_SHARED_HOME");
    sharedHome.deleteRecursively();

    EXPECT_EQ (status, 0) << output;
    EXPECT_TRUE (ranOneTestAndPassed (output)) << output;
}
