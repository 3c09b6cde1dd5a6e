#include "IsolatedHome.h"

#include <cstdlib>

namespace testSupport
{
namespace
{
juce::File& homeFolder()
{
    static juce::File folder;
    return folder;
}
} // namespace

juce::File home() { return homeFolder(); }

void IsolatedHome::SetUp()
{
    // ctest runs several test programs at once, so each gets a folder of its own.
    const auto* shared = std::getenv ("COPLAN_TEST_SHARED_HOME");
    sharedHome = shared != nullptr;
    homeFolder() = sharedHome ? juce::File (juce::String::fromUTF8 (shared))
                              : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("coplan-test-home", {}, false);
    homeFolder().createDirectory();
    ::setenv ("HOME", homeFolder().getFullPathName().toRawUTF8(), 1);

    prepare();
}

void IsolatedHome::TearDown()
{
    finish();

    if (! sharedHome)
        homeFolder().deleteRecursively();
}
} // namespace testSupport
