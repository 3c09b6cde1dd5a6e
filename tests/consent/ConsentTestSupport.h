#pragma once

#include "EventServer.h"
#include "MouseEvents.h"
#include "StatsTestSupport.h"
#include "gui/ConsentPanel.h"
#include "gui/DesktopServices.h"
#include "gui/SystemPanel.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <map>
#include <memory>
#include <optional>

namespace consentTest
{
/** The reveal delay the tests use instead of the product's 3000 ms. */
constexpr int REVEAL_DELAY_MS = 150;

/** One plug-in instance with its window open, as a host shows it. */
struct Window
{
    Window();

    /** The notice panel, if this editor made one. */
    gui::ConsentPanel* consentPanel() const;

    /** The editor's button with this text (searched in the whole window). */
    juce::Button& button (const juce::String& text) const;

    /** Clicks the button with this text through the window's hit-testing;
        false when something else took the click. */
    bool click (const juce::String& text) const;

    /** Opens the system panel if needed, then clicks the usage toggle. */
    bool clickUsageToggle() const;
    bool usageToggleOn() const;

    /** Closes the window, as a host does, and opens a new one on the same instance. */
    void reopen();

    CopperLanternAudioProcessor processor;
    std::unique_ptr<CopperLanternEditor> editor;
};

using Settings = std::map<juce::String, juce::String>;

/** The settings file as it is on disk: key to stored text. */
Settings settingsOnDisk();

/** Writes the settings file with these keys, as another program would. */
void storeSettingsOnDisk (const Settings& values);

/** Event names of the queue file, oldest first. */
juce::StringArray queuedEvents();

/** Event names of each request the local server received, in arrival order. */
std::vector<juce::StringArray> deliveredBatches (const statsTest::EventServer& server);

/** A clean home, the environment variables unset, deliveries to a local server started
    once for the suite, and a browser that only records what it was asked to open. */
class ConsentTest : public statsTest::StatsTest
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static statsTest::EventServer& server();

    juce::StringArray openedUrls;

private:
    gui::DesktopServices savedServices;
};
} // namespace consentTest
