#include "StatsTestSupport.h"

#include <algorithm>

// A rename or a removal is a change to its folder, which a power cut can undo unless the
// folder itself is synced. A traced process writes the settings and fills and empties the
// queue; every rename into place and every removal must be followed by a sync of that folder
// before the next one.

using namespace statsTest;

TEST (DurableWriteChild, DISABLED_WritesTheSettingsAndFillsAndEmptiesTheQueue)
{
    kswStats::queueFile().getParentDirectory().createDirectory();
    answerNoticeWithOk();
    kswStats::saveQueue (records (0, 2));
    kswStats::saveQueue (records (0, 3));
    kswStats::saveQueue ({});

    EXPECT_TRUE (storedOnDisk (kswStats::settingKeys::noticeAcknowledged) != "<absent>");
    EXPECT_FALSE (kswStats::queueFile().exists());
}

namespace
{
/** Reads a trace of one process's renames, removals and syncs in one folder, and lists each
    rename or removal of the watched files that broke the order: the file's bytes synced, then
    the rename, then the folder synced before anything else changes in it. */
class FolderTrace
{
public:
    FolderTrace (const juce::File& traced, const juce::StringArray& watchedNames) : folder (traced.getFullPathName())
    {
        for (const auto& name : watchedNames)
            watched.add ("\"" + traced.getChildFile (name).getFullPathName() + "\"");
    }

    void read (const juce::StringArray& lines)
    {
        for (const auto& line : lines)
            if (line.trimEnd().endsWith ("= 0"))
                readCall (line);

        if (pending.isNotEmpty())
            faults.add ("folder never synced after: " + pending);
    }

    int changes = 0;
    juce::StringArray faults;

private:
    void readCall (const juce::String& line)
    {
        const auto path = line.fromFirstOccurrenceOf ("<", false, false).upToLastOccurrenceOf (">", false, false);

        if (line.contains ("fsync(") && path == folder)
        {
            pending.clear();
            return;
        }

        if (line.contains ("fsync("))
        {
            syncedFiles.add (path);
            return;
        }

        const auto isRename = line.contains ("rename");

        const auto namesWatched = std::any_of (watched.begin(), watched.end(), [&] (const juce::String& name) { return line.contains (name); });

        if (! (isRename || line.contains ("unlink")) || ! namesWatched)
            return;

        ++changes;

        if (pending.isNotEmpty())
            faults.add ("folder not synced before the next change: " + pending);

        if (isRename && ! syncedFiles.contains (line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false)))
            faults.add ("renamed before its bytes were synced: " + line);

        pending = line;
    }

    const juce::String folder;
    juce::StringArray watched, syncedFiles;
    juce::String pending;
};
} // namespace

TEST (DurableWrite, EachRenameAndRemovalIsFollowedBySyncingTheFolder)
{
    const auto childHome = home().getChildFile ("durable-child");
    const auto trace = home().getChildFile ("durable.trace");
    ASSERT_TRUE (childHome.createDirectory());

    juce::StringArray command { "strace", "-f", "-y", "-qq", "-e", "signal=none", "-e", "trace=rename,renameat,renameat2,unlink,unlinkat,fsync,fdatasync",
                                "-o", trace.getFullPathName() };
    command.addArray (childTestCommand ("DurableWriteChild.DISABLED_WritesTheSettingsAndFillsAndEmptiesTheQueue"));
    setEnv ("COPLAN_TEST_SHARED_HOME", childHome.getFullPathName());
    // An instrumented child's leak check refuses to run under a tracer, and fails the child.
    const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
    setEnv ("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") + "detect_leaks=0");
    int status = -1;
    const auto output = run (command, &status);
    setEnv ("ASAN_OPTIONS", asanOptions);
    unsetEnv ("COPLAN_TEST_SHARED_HOME");
    ASSERT_EQ (status, 0) << output;
    ASSERT_TRUE (ranOneTestAndPassed (output)) << output;

    // Where the child's settings and queue live: the same layout under its own home.
    const auto folder = childHome.getChildFile (kswStats::queueFile().getParentDirectory().getRelativePathFrom (home()));
    juce::StringArray lines;
    lines.addLines (trace.loadFileAsString());
    FolderTrace folderTrace (folder, { kswStats::queueFile().getFileName(), kswStats::settingsOptions().getDefaultFile().getFileName() });
    folderTrace.read (lines);

    EXPECT_TRUE (folderTrace.faults.isEmpty()) << folderTrace.faults.joinIntoString ("\n");
    // The settings written at least once, the queue twice, and its removal.
    EXPECT_GE (folderTrace.changes, 4) << lines.joinIntoString ("\n");
    childHome.deleteRecursively();
}
