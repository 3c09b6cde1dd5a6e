/*
 * Gives the usage statistics tests a clean start, child processes and control over deliveries. A
 * global environment sets the module's timings, and the fixtures delete the flusher and the stored
 * settings before a test so that it doesn't inherit them. Cases that span processes run this same
 * program again with one disabled test selected, and the processes report their progress through
 * marker files in a common folder.
 */
#include "StatsTestSupport.h"

#include "stats/SettingsStore.h"

#include <cstdlib>

namespace statsTest
{
namespace
{
/** Test timings short enough for a run of seconds; no delivery starts unless a test asks. */
class StatsHome : public testSupport::IsolatedHome
{
    void prepare() override
    {
        auto& tuning = kswStats::tuning();
        tuning.firstDeliveryMs = 3600000;
        tuning.deliveryPeriodMs = 3600000;
        tuning.connectionTimeoutMs = 2000;
        tuning.requestTimeLimitMs = 4000;
        tuning.settingsSaveDelayMs = 100;
    }

    void finish() override { deleteFlusher(); }
};

// GoogleTest takes ownership of a registered environment, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment (new StatsHome());
} // namespace

juce::String run (const juce::StringArray& command, int* exitCode)
{
    juce::ChildProcess process;

    // A failed start leaves exitCode untouched, so a caller has to preset it to a value that can't
    // pass for success.
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    // Read before waiting: a child that fills the pipe would block on its output and never exit.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);

    if (exitCode != nullptr)
        *exitCode = static_cast<int> (process.getExitCode());

    return output;
}

juce::StringArray childTestCommand (const juce::String& disabledTest)
{
    return { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
             "--gtest_also_run_disabled_tests", "--gtest_filter=" + disabledTest };
}

juce::String storedOnDisk (const juce::String& key)
{
    // A fresh PropertiesFile loads from disk, so values that the module holds only in memory don't
    // show.
    return juce::PropertiesFile (kswStats::settingsOptions()).getValue (key, "<absent>");
}

bool ranOneTestAndPassed (const juce::String& output)
{
    // A filter that matches nothing can also exit with 0, so the count matters. "[  PASSED  ] 11
    // tests" doesn't match, because a space must follow the first 1.
    return output.contains ("[  PASSED  ] 1 test");
}

void announceStep (const juce::File& folder, const juce::String& step)
{
    folder.getChildFile ("step-" + step).create();
}

bool stepReached (const juce::File& folder, const juce::String& step, int maxMs)
{
    return pumpUntil ([&] { return folder.getChildFile ("step-" + step).exists(); }, maxMs);
}

void clearSteps (const juce::File& folder)
{
    for (const auto& step : folder.findChildFiles (juce::File::findFiles, false, "step-*"))
        step.deleteFile();
}

testing::AssertionResult passesAsManifestGenerator (const char* disabledTest)
{
    // TemporaryFile only picks an unused path, so the directory is created here; deleteRecursively
    // below removes it with the copy inside.
    const juce::TemporaryFile folder;
    if (! folder.getFile().createDirectory())
        return testing::AssertionFailure() << "no temporary folder";

    const auto generator = folder.getFile().getChildFile ("juce_lv2_helper");
    if (! juce::File::getSpecialLocation (juce::File::currentExecutableFile).copyFileTo (generator))
        return testing::AssertionFailure() << "cannot copy the test program";
    generator.setExecutePermission (true);

    int status = -1;
    const auto output = run ({ generator.getFullPathName(), "--gtest_also_run_disabled_tests",
                               juce::String ("--gtest_filter=") + disabledTest },
                             &status);
    folder.getFile().deleteRecursively();

    if (status == 0 && ranOneTestAndPassed (output))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << output;
}

void setEnv (const char* name, const juce::String& value)
{
    ::setenv (name, value.toRawUTF8(), 1);
}

void unsetEnv (const char* name)
{
    ::unsetenv (name);
}

juce::var record (int number)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("event", "test_" + juce::String (number));
    object->setProperty ("n", number);
    return juce::var (object);
}

juce::Array<juce::var> records (int first, int count)
{
    juce::Array<juce::var> queue;

    // records (3, 2) gives test_3 and test_4; a count of 0 gives an empty queue.
    for (int i = first; i < first + count; ++i)
        queue.add (record (i));

    return queue;
}

juce::StringArray jsonTexts (const juce::Array<juce::var>& queue)
{
    juce::StringArray texts;

    // Vars that hold objects compare by pointer, so separately built records match only as text.
    for (const auto& item : queue)
        texts.add (juce::JSON::toString (item, true));

    return texts;
}

bool waitUntilIdle()
{
    return pumpUntil ([] { return ! kswStats::Flusher::get().inFlight; });
}

bool deliverAndWait()
{
    kswStats::Flusher::get().flushNow();
    // True means that no batch is left in flight, whether or not the server accepted one.
    return waitUntilIdle();
}

void answerNoticeWithOk()
{
    kswStats::writeSetting (kswStats::settingKeys::noticeAcknowledged, true);
}

void deleteFlusher()
{
    delete &kswStats::Flusher::get();
}

void StatsTest::SetUp()
{
    deleteFlusher();
    unsetEnv ("KSW_STATS_OFF");
    unsetEnv ("KSW_EVENTS_URL");
    unsetEnv ("KSW_FORCE_CONSENT");
    trustCaFile ({});

    // Each module reads the settings afresh once the file has changed, so removing it is enough.
    home().getChildFile ("Kestrel Works").deleteRecursively();
    kswStats::queueFile().getParentDirectory().createDirectory();
}

void StatsTest::TearDown()
{
    deleteFlusher();
}

void SharedHomeTest::SetUp()
{
    // The base clears KSW_EVENTS_URL, so it has to run before the URL is set below.
    StatsTest::SetUp();
    ASSERT_TRUE (server.isRunning());
    ASSERT_TRUE (sharedHome.createDirectory());
    setEnv ("KSW_EVENTS_URL", server.eventsUrl());
    setEnv ("COPLAN_TEST_SHARED_HOME", sharedHome.getFullPathName());
}

void SharedHomeTest::TearDown()
{
    unsetEnv ("COPLAN_TEST_SHARED_HOME");
    sharedHome.deleteRecursively();
    StatsTest::TearDown();
}
} // namespace statsTest
