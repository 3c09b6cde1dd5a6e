/*
 * Spawns the command with its output sent to temporary files, then polls for its exit and reads
 * those files back. The pid carries the state: positive while a child is still to be reaped, -1
 * when the spawn failed or wait() has collected it, after which signal() does nothing and wait()
 * returns an empty result. With files instead of pipes, a child that prints a lot cannot block
 * while nobody reads.
 */
#include "CommandRun.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
constexpr int deadlineMs = 60000;
}

CommandRun::CommandRun (const juce::StringArray& arguments, const juce::File& workingFolder, const juce::File& home,
                        const juce::StringArray& launcher)
    : outFile (juce::File::createTempFile (".out")), errFile (juce::File::createTempFile (".err"))
{
    std::vector<std::string> argumentStrings;
    for (const auto& word : launcher)
        argumentStrings.push_back (word.toStdString());
    argumentStrings.push_back (COPPER_LANTERN_CLI);
    for (const auto& argument : arguments)
        argumentStrings.push_back (argument.toStdString());

    std::vector<std::string> environment { "HOME=" + home.getFullPathName().toStdString() };
    // The inherited HOME is dropped so that the child sees only the one given above.
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (! juce::String (*variable).startsWith ("HOME="))
            environment.emplace_back (*variable);

    // The pointers refer into the strings passed in, which must stay alive and unchanged until the
    // spawn; the closing null ends the list.
    auto pointers = [] (std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (auto& s : strings)
            result.push_back (s.data());
        result.push_back (nullptr);
        return result;
    };
    auto argv = pointers (argumentStrings);
    auto envp = pointers (environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addchdir_np (&actions, workingFolder.getFullPathName().toRawUTF8());
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

CommandRun::~CommandRun()
{
    // Reaps a child nobody waited for before its output files go.
    if (pid > 0)
        wait();
    outFile.deleteFile();
    errFile.deleteFile();
}

void CommandRun::signal (int signalNumber) const
{
    if (pid > 0)
        kill (pid, signalNumber);
}

CommandRun::Result CommandRun::wait()
{
    Result result;
    if (pid <= 0)
        return result;

    int status = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + deadlineMs;
    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // The system may reuse a reaped pid, so forgetting it keeps signal() from hitting another
    // process.
    pid = -1;

    // A child ended by a signal, or killed at the deadline, leaves exitCode at -1.
    if (status != -1 && WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    result.out = outFile.loadFileAsString();
    result.err = errFile.loadFileAsString();
    return result;
}
