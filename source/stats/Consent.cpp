#include "stats/Consent.h"

#include "stats/EventNames.h"
#include "stats/Flusher.h"
#include "stats/QueueFile.h"
#include "stats/SettingsStore.h"
#include "stats/UsageStats.h"

#include <cstdlib>

namespace kswStats
{
namespace
{
void storeAcknowledgement()
{
    writeSetting (settingKeys::noticeAcknowledged, true);
}

/** Sharing ends: what was collected so far is never sent. The server hears "opt_out" only
    when it may hold something of this install to mark. */
void stopSharing()
{
    saveQueue ({});
    writeSetting (settingKeys::shareUsage, false);

    if (anythingDelivered())
        send (events::optOut);
}
} // namespace

bool consentForced()
{
    return std::getenv ("KSW_FORCE_CONSENT") != nullptr;
}

bool noticeAnswered()
{
    return props().containsKey (settingKeys::noticeAcknowledged) || props().containsKey (settingKeys::shareUsage);
}

bool consentNoticeDue()
{
    if (isManifestGeneration())
        return false;

    if (consentForced())
        return true;

    return ! statsSwitchedOff() && ! noticeAnswered();
}

bool sharingUsage()
{
    return props().getBoolValue (settingKeys::shareUsage, true);
}

bool anythingDelivered()
{
    const auto& store = props();
    return store.getBoolValue (settingKeys::delivered, store.containsKey (settingKeys::installId));
}

bool noteDelivery()
{
    // Only a note on disk tells an opt-out in another process that there is data to withdraw.
    return (props().getBoolValue (settingKeys::delivered, false) && allSettingsWritten())
           || writeSetting (settingKeys::delivered, true);
}

void acknowledgeNotice()
{
    storeAcknowledgement();

    if (! statsSwitchedOff() && ! isManifestGeneration())
        Flusher::get().flushNow();
}

// Each action runs under one lock, so no other module or process records an event between
// reading the current choice and storing the new one.
void optOut()
{
    const SharedFilesLock lock;

    if (! statsSwitchedOff())
    {
        if (sharingUsage())
            stopSharing();
        else
            writeSetting (settingKeys::shareUsage, false);
    }

    storeAcknowledgement();
}

void setSharing (bool share)
{
    if (statsSwitchedOff())
        return;

    const SharedFilesLock lock;

    if (! share && sharingUsage())
    {
        stopSharing();
        return;
    }

    const auto wasOff = ! sharingUsage();
    writeSetting (settingKeys::shareUsage, share);

    // Recorded after storing, so the consent gate lets it through.
    if (share && wasOff)
        send (events::optIn);
}
} // namespace kswStats
