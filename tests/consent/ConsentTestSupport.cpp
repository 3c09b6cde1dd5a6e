/*
 * Drives a real plug-in window for the consent tests and reads back what it left behind. Window
 * clicks buttons found by their text, while the free functions turn the settings file, the queue
 * file and the server's received requests into plain maps and name lists that a test can compare.
 * ConsentTest sets up the surroundings first: one event server shared by the suite, reset for each
 * test, and a browser launcher that only records.
 */
#include "ConsentTestSupport.h"

#include "stats/Tuning.h"

#include <gtest/gtest.h>

namespace consentTest
{
namespace
{
// Returns the pointer itself by reference, so the suite's set-up can fill it and its tear-down
// empty it; server() may be called only in between.
std::unique_ptr<statsTest::EventServer>& sharedServer()
{
    static std::unique_ptr<statsTest::EventServer> instance;
    return instance;
}
} // namespace

Window::Window() : editor (static_cast<CopperLanternEditor*> (processor.createEditor()))
{
    editor->setVisible (true);
}

void Window::reopen()
{
    // Destroys the old editor before the new one is created, so the two never exist together on
    // one processor.
    editor.reset();
    editor.reset (static_cast<CopperLanternEditor*> (processor.createEditor()));
    editor->setVisible (true);
}

gui::ConsentPanel* Window::consentPanel() const
{
    return mouseTest::find<gui::ConsentPanel> (*editor);
}

juce::Button& Window::button (const juce::String& text) const
{
    auto* found = mouseTest::find<juce::Button> (*editor, [&] (juce::Button& b) { return b.getButtonText() == text; });
    jassert (found != nullptr);
    return *found;
}

bool Window::click (const juce::String& text) const
{
    return mouseTest::clickThrough (*editor, button (text));
}

bool Window::clickUsageToggle() const
{
    // SYS already on counts as the panel being open, so it is not clicked again.
    if (! button ("SYS").getToggleState() && ! click ("SYS"))
        return false;

    return mouseTest::clickThrough (*editor, button ("Send anonymous usage data"));
}

bool Window::usageToggleOn() const
{
    return button ("Send anonymous usage data").getToggleState();
}

Settings settingsOnDisk()
{
    Settings values;

    // A missing or unparsable file gives a null document and so an empty map.
    if (const auto xml = juce::parseXML (kswStats::props().getFile()))
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            values[value->getStringAttribute ("name")] = value->getStringAttribute ("val");

    return values;
}

void storeSettingsOnDisk (const Settings& values)
{
    juce::XmlElement root ("PROPERTIES");

    for (const auto& [name, text] : values)
    {
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", name);
        value->setAttribute ("val", text);
    }

    const auto file = kswStats::props().getFile();
    file.getParentDirectory().createDirectory();
    root.writeTo (file);
}

juce::StringArray queuedEvents()
{
    juce::StringArray names;

    for (const auto& record : kswStats::loadQueue())
        names.add (record["event"].toString());

    return names;
}

std::vector<juce::StringArray> deliveredBatches (const statsTest::EventServer& server)
{
    std::vector<juce::StringArray> batches;

    for (const auto& batch : server.postedBatches())
    {
        juce::StringArray names;

        for (const auto& record : batch)
            names.add (record["event"].toString());

        // One list per request, so two requests of one event differ from one request of two.
        batches.push_back (names);
    }

    return batches;
}

void ConsentTest::SetUpTestSuite()
{
    sharedServer() = std::make_unique<statsTest::EventServer>();
}

void ConsentTest::TearDownTestSuite()
{
    sharedServer().reset();
}

statsTest::EventServer& ConsentTest::server()
{
    return *sharedServer();
}

void ConsentTest::SetUp()
{
    StatsTest::SetUp();
    ASSERT_TRUE (server().isRunning());
    server().reset();
    statsTest::setEnv ("KSW_EVENTS_URL", server().eventsUrl());
    kswStats::tuning().consentRevealDelayMs = REVEAL_DELAY_MS;

    // Copied before launchBrowser is replaced; TearDown must put it back, since the lambda
    // captures this fixture.
    savedServices = gui::desktopServices();
    gui::desktopServices().launchBrowser = [this] (const juce::URL& url) {
        openedUrls.add (url.toString (true));
        return true;
    };
}

void ConsentTest::TearDown()
{
    gui::desktopServices() = savedServices;
    StatsTest::TearDown();
}
} // namespace consentTest
