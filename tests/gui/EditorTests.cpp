/*
 * Drives the plug-in window through clicks and host-side parameter changes, and checks the layout,
 * the voice selector, the SYS panel, the footer links and the recording of launches. The fixture
 * builds a processor, asks it for its editor, makes that visible and finds controls by the text
 * they carry. Link tests swap the browser for a recorder and read the usage-event queue; earlier
 * tests may have left events there, so counts are compared before and after a step. The last test
 * runs audio on a second thread while editors open and close.
 */
#include "GuiTestSupport.h"
#include "gui/SystemPanel.h"
#include "gui/Knob.h"
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "stats/QueueFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** The host name the window shows for the maker's site, worked out from the build setting
    here rather than through the code under test. */
const juce::String siteHost = juce::String (COPPER_LANTERN_SITE).fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);

struct EditorFixture : testing::Test
{
    // Declared before the editor so that it is destroyed after it: members go in reverse order,
    // and the editor works on this processor's parameters.
    CopperLanternAudioProcessor processor;
    std::unique_ptr<CopperLanternEditor> editor { static_cast<CopperLanternEditor*> (processor.createEditor()) };

    juce::Component& knob (const juce::String& caption)
    {
        auto* found = guitest::find<gui::Knob> (*editor, [&] (gui::Knob& k) {
            return guitest::find<juce::Label> (k, [&] (juce::Label& l) { return l.getText() == caption; }) != nullptr;
        });
        EXPECT_NE (found, nullptr) << caption;
        return *found;
    }

    juce::Button& button (const juce::String& text)
    {
        auto* found = guitest::buttonWithText (*editor, text);
        EXPECT_NE (found, nullptr) << text;
        return *found;
    }

    // The panel exists from the start and is shown or hidden by SYS, so this finds it while it is
    // closed as well.
    gui::SystemPanel& panel() { return *guitest::find<gui::SystemPanel> (*editor); }

    // A host shows the window; hit-testing and clicks need it visible.
    void SetUp() override { editor->setVisible (true); }
};

// Counts for the processor as a whole: the parameter index is ignored, so a gesture on another
// parameter would be counted too.
struct GestureCounter : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};
} // namespace

TEST_F (EditorFixture, OpensAtFixedSizeAndCannotBeResized)
{
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 280);
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorFixture, EveryControlSitsWhereTheLayoutPutsIt)
{
    struct Row
    {
        juce::String what;
        juce::Component* component;
        juce::Rectangle<int> bounds; // in the parent's coordinates
    };

    auto* voiceLabel = guitest::find<juce::Label> (*editor, [] (juce::Label& l) { return l.getText() == "VOICE"; });
    auto& info = panel();

    // The upper row has six columns, 92 wide and 102 apart, from x = 19 to 621, which leaves 19 on
    // either side. The voice buttons are 78 wide and centred in the second column: 121 + (92 - 78)
    // / 2 = 128. Footer icons are 18 wide and 24 apart. Children of the panel count from its
    // corner, so COPY at (256, 11) lies at (548, 45) in the window.
    const Row rows[] = {
        { "IN", &knob ("IN"), { 19, 96, 92, 112 } },
        { "BITE", &knob ("BITE"), { 223, 96, 92, 112 } },
        { "ATTACK", &knob ("ATTACK"), { 325, 96, 92, 112 } },
        { "TONE", &knob ("TONE"), { 427, 96, 92, 112 } },
        { "OUT", &knob ("OUT"), { 529, 96, 92, 112 } },
        { "VOICE", voiceLabel, { 121, 96, 92, 14 } },
        { "OFF", &button ("OFF"), { 128, 115, 78, 24 } },
        { "PICK", &button ("PICK"), { 128, 147, 78, 24 } },
        { "FINGERS", &button ("FINGERS"), { 128, 179, 78, 24 } },
        { "SYS", &button ("SYS"), { 602, 16, 26, 26 } },
        { "panel", &info, { 292, 34, 336, 238 } },
        { "Instagram", &button ("Instagram"), { 407, 254, 18, 18 } },
        { "TikTok", &button ("TikTok"), { 431, 254, 18, 18 } },
        { "YouTube", &button ("YouTube"), { 455, 254, 18, 18 } },
        { "Spotify", &button ("Spotify"), { 479, 254, 18, 18 } },
        { "Apple Music", &button ("Apple Music"), { 503, 254, 18, 18 } },
        { "site", &button (siteHost), { 527, 254, 18, 18 } },
        { "DONATE", &button ("DONATE"), { 556, 253, 72, 20 } },
        { "COPY", guitest::buttonWithText (info, "COPY"), { 256, 11, 64, 20 } },
        { "toggle", &info.getUsageToggle(), { 12, 205, 230, 24 } },
        { "PRIVACY", guitest::buttonWithText (info, "PRIVACY"), { 248, 207, 74, 20 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what.toStdString());
        ASSERT_NE (row.component, nullptr);
        EXPECT_EQ (row.component->getBounds(), row.bounds);
    }
}

TEST_F (EditorFixture, FooterIconsCarryTheirLabelsAsTooltips)
{
    for (const auto& label : { juce::String ("Instagram"), juce::String ("TikTok"), juce::String ("YouTube"),
                               juce::String ("Spotify"), juce::String ("Apple Music"), siteHost })
        EXPECT_EQ (button (label).getTooltip(), label);
}

TEST_F (EditorFixture, VoiceSelectorFollowsTheParameter)
{
    // One digit per button in the order OFF, PICK, FINGERS, so two buttons lit at once, or none,
    // would show as well.
    const auto onStates = [this] {
        return juce::String (button ("OFF").getToggleState() ? "1" : "0") + (button ("PICK").getToggleState() ? "1" : "0")
               + (button ("FINGERS").getToggleState() ? "1" : "0");
    };

    EXPECT_EQ (onStates(), "010");

    // The three choices sit at 0, 0.5 and 1 in the host's normalised range, so 1.0 is FINGERS. No
    // messages are pumped before the check: the buttons must follow within the call.
    processor.voiceParam->setValueNotifyingHost (1.0f);
    EXPECT_EQ (onStates(), "001");

    processor.voiceParam->setValueNotifyingHost (0.0f);
    EXPECT_EQ (onStates(), "100");
}

TEST_F (EditorFixture, VoiceClicksSendOneGesturePerChangeAndNoneWhenAlreadySelected)
{
    GestureCounter counter;
    processor.addListener (&counter);

    // PICK is the default, so this click changes nothing. It must stay silent, or a host recording
    // automation would write a change that did not happen.
    guitest::click (button ("PICK"));
    EXPECT_EQ (counter.begins, 0);
    EXPECT_EQ (counter.changes, 0);

    guitest::click (button ("FINGERS"));
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (processor.voiceParam->getIndex(), 2);
    EXPECT_TRUE (button ("FINGERS").getToggleState());
    EXPECT_FALSE (button ("PICK").getToggleState());

    guitest::click (button ("OFF"));
    EXPECT_EQ (counter.begins, 2);
    EXPECT_EQ (counter.ends, 2);
    EXPECT_EQ (processor.voiceParam->getIndex(), 0);

    // The processor outlives this local counter, so the counter has to leave the listener list
    // before the test returns.
    processor.removeListener (&counter);
}

TEST_F (EditorFixture, SysButtonShowsAndHidesThePanelAboveTheControls)
{
    auto& sys = button ("SYS");
    EXPECT_FALSE (panel().isVisible());

    guitest::click (sys);
    EXPECT_TRUE (sys.getToggleState());
    EXPECT_TRUE (panel().isVisible());

    // The open panel takes the clicks over ATTACK, the footer icons, DONATE and the foot of SYS.
    for (const auto point : { juce::Point<int> (370, 150), juce::Point<int> (536, 262), juce::Point<int> (590, 262),
                              juce::Point<int> (615, 38), juce::Point<int> (300, 150) })
    {
        auto* hit = editor->getComponentAt (point);
        EXPECT_TRUE (hit == &panel() || panel().isParentOf (hit)) << point.toString();
    }
    // The panel starts at y = 34 and SYS spans y = 16 to 41, so its foot is covered. The part
    // above must stay clickable, because a second click on SYS closes the panel.
    EXPECT_EQ (editor->getComponentAt (juce::Point<int> (615, 20)), &sys);

    guitest::click (sys);
    EXPECT_FALSE (sys.getToggleState());
    EXPECT_FALSE (panel().isVisible());
}

TEST_F (EditorFixture, ClickOnPanelBackgroundClosesItAndTurnsSysOff)
{
    auto& sys = button ("SYS");
    guitest::click (sys);
    ASSERT_TRUE (panel().isVisible());

    // Buttons and toggle take their own clicks; the space between the rows belongs to the panel.
    auto& info = panel();
    for (auto* child : { guitest::buttonWithText (info, "COPY"), guitest::buttonWithText (info, "PRIVACY"),
                         static_cast<juce::Button*> (&info.getUsageToggle()) })
        EXPECT_EQ (info.getComponentAt (child->getBounds().getCentre()), child);

    // In panel coordinates: below COPY, which ends at y = 31, and above the toggle, which starts
    // at 205. The assertion makes sure a real click there would reach the panel before the event
    // is handed to it directly.
    const juce::Point<int> betweenRows (150, 100);
    ASSERT_EQ (info.getComponentAt (betweenRows), &info);
    info.mouseDown (guitest::mouseAt (info, betweenRows.toFloat()));

    EXPECT_FALSE (info.isVisible());
    EXPECT_FALSE (sys.getToggleState());
}

TEST_F (EditorFixture, OpeningThePanelShowsCurrentFiguresAtOnce)
{
    processor.cpuLoad = 0.5;
    processor.xrunCount = 3;
    processor.hostBlockSize = 256;
    processor.setRateAndBufferSizeDetails (48000.0, 256);

    // The figures were set before the click and no time passes after it, so opening must fill the
    // rows itself rather than leave that to a later update.
    guitest::click (button ("SYS"));
    const auto& rows = panel().getRows();
    ASSERT_EQ (rows.size(), 10);
    EXPECT_EQ (rows[5], "SAMPLE RATE|48000 Hz");
    EXPECT_EQ (rows[6], "BLOCK|256 smp (host)");
    EXPECT_EQ (rows[8], "CPU|50.0 % of one core");
    EXPECT_EQ (rows[9], "XRUNS|3 (callbacks over budget)");
}

TEST_F (EditorFixture, CpuFigureNeverShowsMoreThanOneCore)
{
    processor.cpuLoad = 3.7;
    guitest::click (button ("SYS"));
    EXPECT_EQ (panel().getRows()[8], "CPU|100.0 % of one core");
}

TEST_F (EditorFixture, FooterLinksOpenTheSiteAndRecordTheirTarget)
{
    struct Row
    {
        juce::String label;
        const char* pathAndQuery;
        const char* target;
    };

    const Row rows[] = {
        { "Instagram", "/instagram?src=plugin", "instagram" },
        { "TikTok", "/tiktok?src=plugin", "tiktok" },
        { "YouTube", "/youtube?src=plugin", "youtube" },
        { "Spotify", "/spotify?src=plugin", "spotify" },
        { "Apple Music", "/apple?src=plugin", "apple" },
        { siteHost, "/?utm_source=coplan&utm_medium=plugin", "site" },
        { "DONATE", "/kofi?src=plugin", "kofi" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label.toStdString());
        // Created anew for each row, so the list holds this row's address alone; leaving the scope
        // puts the former services back.
        guitest::RecordingServices services;
        const auto before = guitest::queuedEvents ("link_click", row.target);

        guitest::click (button (row.label));

        EXPECT_EQ (services.openedUrls, juce::StringArray (juce::String (COPPER_LANTERN_SITE) + row.pathAndQuery));
        EXPECT_EQ (guitest::queuedEvents ("link_click", row.target), before + 1);
        EXPECT_FALSE (button (row.label).getToggleState());
    }
}

TEST_F (EditorFixture, PrivacyOpensThePrivacyPageWithoutAnEvent)
{
    guitest::RecordingServices services;
    // The size of the whole queue is compared, so an added event under any name would be noticed.
    const auto before = kswStats::loadQueue().size();

    // The panel is still closed here. click() hands the mouse events straight to the button, so
    // the panel need not be on screen.
    guitest::click (*guitest::buttonWithText (panel(), "PRIVACY"));

    EXPECT_EQ (services.openedUrls, juce::StringArray (juce::String (COPPER_LANTERN_SITE) + "/privacy?src=plugin"));
    EXPECT_EQ (kswStats::loadQueue().size(), before);
    EXPECT_EQ (guitest::buttonWithText (panel(), "PRIVACY")->getTooltip(),
               "What the usage stats contain and how they are handled - " + siteHost + "/privacy");
}

// The launched flag belongs to the processor, so it outlives each window. Two windows on the first
// processor add one event, and the first window of the second processor adds another.
TEST (EditorLaunch, RecordedOncePerProcessorInstance)
{
    const auto before = guitest::queuedEvents ("plugin_launched");

    CopperLanternAudioProcessor first;
    EXPECT_FALSE (first.launched.load());
    std::unique_ptr<juce::AudioProcessorEditor> (first.createEditor()).reset();
    EXPECT_TRUE (first.launched.load());
    std::unique_ptr<juce::AudioProcessorEditor> (first.createEditor()).reset();
    EXPECT_EQ (guitest::queuedEvents ("plugin_launched"), before + 1);

    CopperLanternAudioProcessor second;
    std::unique_ptr<juce::AudioProcessorEditor> (second.createEditor()).reset();
    EXPECT_EQ (guitest::queuedEvents ("plugin_launched"), before + 2);
}

TEST (EditorLifecycle, OpeningAndClosingFiftyTimesWhileAudioRuns)
{
    CopperLanternAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // The thread captures locals of this test by reference, so it must be joined before they go.
    // Up to the join the test uses EXPECT checks, not ASSERT: an early return would destroy a
    // joinable thread, which terminates the program.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    while (blocks == 0)
        std::this_thread::yield();
    const auto blocksBeforeEditors = blocks.load();

    const auto before = guitest::queuedEvents ("plugin_launched");
    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setVisible (true);
        guitest::click (*guitest::buttonWithText (*editor, "SYS"));
        processor.voiceParam->setValueNotifyingHost ((float) (i % 3) / 2.0f);
        // Keeps the editor open until at least one more block has been processed, so a window that
        // held up audio would run into the time limit.
        const auto blocksSoFar = blocks.load();
        EXPECT_TRUE (guitest::pumpUntil ([&] { return blocks > blocksSoFar; }, 2000));
    }

    // The order matters: the loop is told to stop, the join waits for a block in progress, and
    // resources are released when processBlock can no longer be running.
    running = false;
    audio.join();
    processor.releaseResources();

    EXPECT_GT (blocks.load(), blocksBeforeEditors); // audio kept running while editors came and went
    EXPECT_EQ (guitest::queuedEvents ("plugin_launched"), before + 1);
}
