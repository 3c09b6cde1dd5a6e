#include "GuiTestSupport.h"

#include "IsolatedHome.h"
#include "stats/Consent.h"
#include "stats/Flusher.h"
#include "stats/QueueFile.h"
#include "stats/Tuning.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace guitest
{
namespace
{
/** Deliveries go to a closed local port, never to a real server. */
class GuiHome : public testSupport::IsolatedHome
{
    void prepare() override
    {
        ::setenv ("KSW_EVENTS_URL", "http://127.0.0.1:9/api/v1/events", 1);
        ::unsetenv ("KSW_STATS_OFF");
        ::unsetenv ("KSW_FORCE_CONSENT");

        // The first delivery (to the closed port) is due within the run, so no one-shot
        // timer is left pending when the run ends.
        kswStats::tuning().firstDeliveryMs = firstDeliveryMs;
    }

    // Waits for the delivery a test's answer to the notice started. While the notice stays
    // unanswered nothing is ever sent, and the first delivery keeps its short interval.
    void finish() override
    {
        auto& flusher = kswStats::Flusher::get();
        const auto settled = [&flusher] {
            const bool deliveryStarted = ! kswStats::noticeAnswered() || flusher.getTimerInterval() == kswStats::tuning().deliveryPeriodMs;
            return deliveryStarted && ! flusher.inFlight;
        };
        EXPECT_TRUE (testSupport::pumpUntil (settled)) << "a delivery was still running when the tests ended";
    }

    static constexpr int firstDeliveryMs = 100;
};

[[maybe_unused]] testing::Environment* const isolatedHome = testing::AddGlobalTestEnvironment (new GuiHome());
} // namespace

RecordingServices::RecordingServices() : saved (gui::desktopServices())
{
    gui::desktopServices().launchBrowser = [this] (const juce::URL& url) {
        openedUrls.add (url.toString (true));
        return true;
    };
    gui::desktopServices().copyToClipboard = [this] (const juce::String& text) { clipboard.add (text); };
}

RecordingServices::~RecordingServices()
{
    gui::desktopServices() = saved;
}

void click (juce::Component& component)
{
    const auto centre = component.getLocalBounds().toFloat().getCentre();
    component.mouseDown (mouseAt (component, centre));
    component.mouseUp (mouseAt (component, centre, {}));
}

juce::Button* buttonWithText (juce::Component& root, const juce::String& text)
{
    return find<juce::Button> (root, [&] (juce::Button& b) { return b.getButtonText() == text; });
}

int queuedEvents (const juce::String& event, const juce::String& target)
{
    int count = 0;
    for (const auto& record : kswStats::loadQueue())
        if (record["event"].toString() == event
            && (target.isEmpty() || record["props"]["target"].toString() == target))
            ++count;
    return count;
}
} // namespace guitest
