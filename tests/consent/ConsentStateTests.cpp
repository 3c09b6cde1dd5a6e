#include "ConsentTestSupport.h"

#include <gtest/gtest.h>

// Every transition of the consent state, driven through the real window: the notice's
// buttons and the system panel's usage toggle are clicked where a user would click them,
// then the settings file, the queue file and what the local server received are read back.

using namespace consentTest;

namespace
{
enum class Action
{
    openOnly,
    ok,
    optOut,
    usageToggle
};

enum class Panel
{
    none, // the editor made no notice
    hidden, // made, and not showing now
    shown
};

struct Transition
{
    const char* name;
    Settings before;
    bool forceConsent;
    bool statsOff;
    Action action;
    Settings after; // the consent keys on disk afterwards
    bool installIdAfter; // an event was recorded, so the store holds an install id
    juce::StringArray queuedAfter;
    std::vector<juce::StringArray> delivered;
    Panel panelAfter;
    bool toggleOnAfter;
};

const Settings NEVER_ASKED {};
const Settings ACK_SHARING { { "privacyNoticeAcknowledged", "1" } };
const Settings ACK_SHARING_STORED { { "privacyNoticeAcknowledged", "1" }, { "shareUsageStats", "1" } };
const Settings ACK_NOT_SHARING { { "privacyNoticeAcknowledged", "1" }, { "shareUsageStats", "0" } };
const Settings TOGGLED_OFF { { "shareUsageStats", "0" } };
const Settings TOGGLED_ON { { "shareUsageStats", "1" } };

// The same answers from an install whose records reached the server before.
Settings deliveredBefore (Settings values)
{
    values["usageDataDelivered"] = "1";
    return values;
}

// An install id stored by a release that did not yet record deliveries: it may have delivered.
const Settings EARLIER_RELEASE { { "installId", "1b4e28ba-2fa1-11d2-883f-0016d3cca427" } };

// Every case starts with one record ("test_1") queued earlier, so a dropped queue shows.
const Transition TRANSITIONS[] = {
    { "NeverAskedEditorOpens", NEVER_ASKED, false, false, Action::openOnly, NEVER_ASKED, true, { "test_1", "plugin_launched" }, {}, Panel::shown, true },
    { "NeverAskedOkDeliversWhatWaited", NEVER_ASKED, false, false, Action::ok, ACK_SHARING, true, {}, { { "test_1", "plugin_launched" } }, Panel::hidden, true },
    { "NeverAskedOptOutSendsNothing", NEVER_ASKED, false, false, Action::optOut, ACK_NOT_SHARING, true, {}, {}, Panel::hidden, false },
    { "EarlierReleaseOptOut", EARLIER_RELEASE, false, false, Action::optOut, ACK_NOT_SHARING, true, {}, { { "opt_out" } }, Panel::hidden, false },
    { "AcknowledgedSharingForcedOptOut", ACK_SHARING, true, false, Action::optOut, ACK_NOT_SHARING, true, {}, {}, Panel::hidden, false },
    { "DeliveredSharingForcedOptOut", deliveredBefore (ACK_SHARING), true, false, Action::optOut, ACK_NOT_SHARING, true, {}, { { "opt_out" } }, Panel::hidden, false },
    { "AcknowledgedNotSharingForcedOptOut", ACK_NOT_SHARING, true, false, Action::optOut, ACK_NOT_SHARING, false, { "test_1" }, {}, Panel::hidden, false },
    { "AcknowledgedSharingToggleOff", ACK_SHARING_STORED, false, false, Action::usageToggle, ACK_NOT_SHARING, true, {}, {}, Panel::none, false },
    { "DeliveredSharingToggleOff", deliveredBefore (ACK_SHARING_STORED), false, false, Action::usageToggle, ACK_NOT_SHARING, true, {}, { { "opt_out" } }, Panel::none, false },
    { "AcknowledgedNotSharingToggleOn", ACK_NOT_SHARING, false, false, Action::usageToggle, ACK_SHARING_STORED, true, { "test_1", "opt_in" }, {}, Panel::none, true },
    { "NeverAskedToggleOff", NEVER_ASKED, false, false, Action::usageToggle, TOGGLED_OFF, true, {}, {}, Panel::hidden, false },
    { "ToggledBeforeAcknowledgingToggleOn", TOGGLED_OFF, false, false, Action::usageToggle, TOGGLED_ON, true, { "test_1", "opt_in" }, {}, Panel::none, true },
    { "ToggledBeforeAcknowledgingToggleOff", TOGGLED_ON, false, false, Action::usageToggle, TOGGLED_OFF, true, {}, {}, Panel::none, false },
    { "StatsOffForcedOptOut", NEVER_ASKED, true, true, Action::optOut, ACK_SHARING, false, { "test_1" }, {}, Panel::hidden, true },
    { "StatsOffToggleClicked", ACK_SHARING, false, true, Action::usageToggle, ACK_SHARING, false, { "test_1" }, {}, Panel::none, false },
};

void PrintTo (const Transition& row, std::ostream* out) { *out << row.name; }

struct ConsentTransitions : ConsentTest, testing::WithParamInterface<Transition>
{
};

// The install's own keys are checked apart: whether an id exists, and what reached the server.
Settings consentKeys (Settings values)
{
    values.erase ("installId");
    values.erase ("usageDataDelivered");
    return values;
}

std::string describe (const Settings& values)
{
    juce::String text;

    for (const auto& [name, value] : values)
        text << name << "=" << value << " ";

    return text.toStdString();
}
} // namespace

TEST_P (ConsentTransitions, ReachTheirStateOnDiskAndOnTheWire)
{
    const auto& row = GetParam();

    storeSettingsOnDisk (row.before);
    kswStats::saveQueue ({ statsTest::record (1) });

    if (row.forceConsent)
        statsTest::setEnv ("KSW_FORCE_CONSENT", "");

    if (row.statsOff)
        statsTest::setEnv ("KSW_STATS_OFF", "");

    Window window;

    switch (row.action)
    {
        case Action::openOnly:
            break;

        case Action::ok:
        case Action::optOut:
        {
            auto* panel = window.consentPanel();
            ASSERT_NE (panel, nullptr);
            ASSERT_TRUE (statsTest::pumpUntil ([&] { return panel->isVisible() && ! panel->isTimerRunning(); }));
            ASSERT_TRUE (window.click (row.action == Action::ok ? "OK" : "OPT OUT"));
            break;
        }

        case Action::usageToggle:
            ASSERT_TRUE (window.clickUsageToggle());
            break;
    }

    // Long enough for the delayed reveal, and for a wrong delivery to arrive; one ends the wait early.
    statsTest::pumpUntil ([&] { return deliveredBatches (server()).size() > row.delivered.size(); }, REVEAL_DELAY_MS + 300);

    if (row.panelAfter == Panel::shown)
        statsTest::pumpUntil ([&] { return window.consentPanel()->isVisible() && ! window.consentPanel()->isTimerRunning(); });

    statsTest::pumpUntil ([&] { return deliveredBatches (server()).size() >= row.delivered.size() && queuedEvents() == row.queuedAfter; },
                          5000);

    const auto stored = settingsOnDisk();
    EXPECT_EQ (describe (consentKeys (stored)), describe (row.after));
    EXPECT_EQ (stored.count ("installId") == 1, row.installIdAfter);

    if (row.installIdAfter)
    {
        EXPECT_EQ (stored.at ("installId").length(), 36);
    }

    EXPECT_EQ (queuedEvents(), row.queuedAfter);
    EXPECT_EQ (deliveredBatches (server()), row.delivered);

    auto* panel = window.consentPanel();
    const auto panelState = panel == nullptr ? Panel::none : panel->isVisible() ? Panel::shown
                                                                                : Panel::hidden;
    EXPECT_EQ (panelState, row.panelAfter);

    if (panelState == Panel::shown)
    {
        EXPECT_EQ (panel->getAppear(), 1.0f);
        EXPECT_EQ (panel->getAlpha(), 1.0f);
    }

    EXPECT_EQ (window.usageToggleOn(), row.toggleOnAfter);
}

INSTANTIATE_TEST_SUITE_P (EveryRow, ConsentTransitions, testing::ValuesIn (TRANSITIONS),
                          [] (const testing::TestParamInfo<Transition>& row) { return std::string (row.param.name); });
