#pragma once

/** Timing of the usage statistics, of the consent notice's reveal and of the system panel's
    COPIED label. The product always runs with these defaults; the tests shorten them, before
    first use, so that a run takes seconds, not hours. */
namespace kswStats
{
struct Tuning
{
    int firstDeliveryMs = 20000;
    int deliveryPeriodMs = 3600000;
    int connectionTimeoutMs = 5000;
    int requestTimeLimitMs = 30000;
    int settingsSaveDelayMs = 3000;
    int consentRevealDelayMs = 3000;
    int copiedLabelMs = 900;
};

Tuning& tuning();
} // namespace kswStats
