#pragma once

#include "EventServer.h"
#include "IsolatedHome.h"
#include "MessagePump.h"
#include "stats/Flusher.h"
#include "stats/QueueFile.h"
#include "stats/SettingsStore.h"
#include "stats/Tuning.h"
#include "stats/UsageStats.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <ostream>

namespace juce
{
// Readable failure messages for the framework's containers.
inline void PrintTo (const StringArray& texts, std::ostream* out) { *out << "[" << texts.joinIntoString (", ") << "]"; }

inline void PrintTo (const Array<int>& numbers, std::ostream* out)
{
    *out << "[";

    for (auto n : numbers)
        *out << n << " ";

    *out << "]";
}
} // namespace juce

namespace statsTest
{
using testSupport::home;
using testSupport::pumpUntil;
using testSupport::waitUntil;

/** Runs a command to its end and returns its standard output; exitCode receives its status. */
juce::String run (const juce::StringArray& command, int* exitCode = nullptr);

/** The command that runs one disabled test ("Suite.DISABLED_Name") of this program as a child. */
juce::StringArray childTestCommand (const juce::String& disabledTest);

/** One key of the settings as another program reads them from disk; "<absent>" when missing. */
juce::String storedOnDisk (const juce::String& key);

/** Whether a child test run's output says that exactly one test ran and passed. */
bool ranOneTestAndPassed (const juce::String& output);

/** The steps of a case that spans processes, told through files "step-<name>" in a folder
    every process sees. */
void announceStep (const juce::File& folder, const juce::String& step);
/** Pumps the message loop until the step is announced in the folder; false after maxMs. */
bool stepReached (const juce::File& folder, const juce::String& step, int maxMs = 30000);
/** Removes every step announced in the folder, for the next case. */
void clearSteps (const juce::File& folder);

/** Runs one disabled test of this program in a copy named like the framework's LV2
    build step ("juce_lv2_helper"); returns whether exactly that test ran and passed. */
testing::AssertionResult passesAsManifestGenerator (const char* disabledTest);

void setEnv (const char* name, const juce::String& value);
void unsetEnv (const char* name);

/** A distinguishable queue record. */
juce::var record (int number);
juce::Array<juce::var> records (int first, int count);

/** Records as JSON texts, to compare queues and request bodies. */
juce::StringArray jsonTexts (const juce::Array<juce::var>& queue);

/** Pumps the message loop until the module's flusher has no batch in flight. */
bool waitUntilIdle();

/** Starts a delivery and waits until it and any batches after it are done. */
bool deliverAndWait();

/** Stores OK as the notice's answer, as from a user who answered it earlier; until then
    nothing is delivered. */
void answerNoticeWithOk();

/** Deletes the module's flusher the way the framework's shutdown does. */
void deleteFlusher();

/** Starts every test from a clean home: no settings, no queue, no flusher, variables unset. */
class StatsTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

/** Child processes of this program on one home folder of their own, sending to one local
    events server: the home is handed to each child through COPLAN_TEST_SHARED_HOME. */
class SharedHomeTest : public StatsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    EventServer server;
    const juce::File sharedHome = home().getChildFile ("shared-home");
};

/** CA bundle that the tests' libcurl hook adds to every connection; empty for none. */
void trustCaFile (const juce::File& caFile);
} // namespace statsTest
