#include "stats/Consent.h"

#include "stats/EventNames.h"
#include "stats/QueueFile.h"
#include "stats/SettingsStore.h"
#include "stats/UsageStats.h"

#include <cstdlib>

namespace kswStats
{
namespace
{
/** Sharing ends: what was collected so far is never sent, only the final "opt_out". */
void dropQueueAndSendOptOut()
{
    saveQueue ({});
    send (events::optOut);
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

    return ! statsSwitchedOff() && ! props().containsKey (settingKeys::noticeAcknowledged) && ! props().containsKey (settingKeys::shareUsage);
}

bool sharingUsage()
{
    return props().getBoolValue (settingKeys::shareUsage, true);
}

void acknowledgeNotice()
{
    writeSetting (settingKeys::noticeAcknowledged, true);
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

        writeSetting (settingKeys::shareUsage, false);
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
    writeSetting (settingKeys::shareUsage, share);

    // Recorded after storing, so the consent gate lets it through.
    if (share && wasOff)
        send (events::optIn);
}
} // namespace kswStats
