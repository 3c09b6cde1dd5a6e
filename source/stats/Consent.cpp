#include "stats/Consent.h"

#include "stats/SettingsStore.h"
#include "stats/UsageStats.h"

#include <cstdlib>

namespace kswStats
{
namespace
{
const char* const SHARE_KEY = "shareUsageStats";
const char* const ACKNOWLEDGED_KEY = "privacyNoticeAcknowledged";

/** Sharing ends: what was collected so far is never sent, only the final "opt_out". */
void dropQueueAndSendOptOut()
{
    saveQueue ({});
    send ("opt_out");
}
} // namespace

bool consentForced()
{
    return std::getenv ("KSW_FORCE_CONSENT") != nullptr;
}

bool consentNoticeDue()
{
    if (isManifestGeneration())
        return false;

    if (consentForced())
        return true;

    return ! statsSwitchedOff() && ! props().containsKey (ACKNOWLEDGED_KEY) && ! props().containsKey (SHARE_KEY);
}

bool sharingUsage()
{
    return props().getBoolValue (SHARE_KEY, true);
}

void acknowledgeNotice()
{
    writeSetting (ACKNOWLEDGED_KEY, true);
}

// Each action runs under one lock, so no other module or process records an event between
// reading the current choice and storing the new one.
void optOut()
{
    const SharedFilesLock lock;

    if (! statsSwitchedOff())
    {
        if (sharingUsage())
            dropQueueAndSendOptOut();

        writeSetting (SHARE_KEY, false);
    }

    acknowledgeNotice();
}

void setSharing (bool share)
{
    if (statsSwitchedOff())
        return;

    const SharedFilesLock lock;

    if (! share && sharingUsage())
        dropQueueAndSendOptOut();

    const auto wasOff = ! sharingUsage();
    writeSetting (SHARE_KEY, share);

    // Recorded after storing, so the consent gate lets it through.
    if (share && wasOff)
        send ("opt_in");
}
} // namespace kswStats
