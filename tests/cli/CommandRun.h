#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** The built copper-lantern command as a child process: its own working folder,
    its own HOME, stdout and stderr captured. */
class CommandRun
{
public:
    /** A launcher, when given, runs the command: its words come first, then the command's path
        and arguments (for example a private mount namespace around the command). */
    CommandRun (const juce::StringArray& arguments, const juce::File& workingFolder, const juce::File& home,
                const juce::StringArray& launcher = {});
    ~CommandRun();

    bool started() const { return pid > 0; }
    void signal (int signalNumber) const;

    struct Result
    {
        int exitCode = -1; // -1 when it did not end by itself in time
        juce::String out, err;
    };

    /** Waits for the exit, killing the child after a generous deadline. */
    Result wait();

private:
    pid_t pid = -1;
    juce::File outFile, errFile;
};
