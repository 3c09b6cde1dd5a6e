#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace testSupport
{
/** The test run's home folder; HOME points here before anything touches the settings store. */
juce::File home();

/** Keeps a whole test program away from the real home folder: HOME points at a fresh folder
    before the first test and the folder is removed after the last. A child started by a test
    with COPLAN_TEST_SHARED_HOME set uses that folder instead, and leaves it to its parent.
    Each program registers one, through a subclass that adds the settings of its suites. */
class IsolatedHome : public testing::Environment
{
public:
    void SetUp() final;
    void TearDown() final;

protected:
    /** After HOME is set: the suites' own environment and timings. */
    virtual void prepare() {}

    /** Before the folder goes: whatever must finish while it still exists. */
    virtual void finish() {}

private:
    bool sharedHome = false;
};
} // namespace testSupport
