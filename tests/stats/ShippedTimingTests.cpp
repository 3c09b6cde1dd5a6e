/*
 * Checks a default-constructed Tuning against a table of names, actual and expected milliseconds,
 * so a changed default fails under the name of its own row.
 */
#include "stats/Tuning.h"

#include <gtest/gtest.h>

// Every other suite shortens these; here the values the product ships with are held fixed.
TEST (ShippedTiming, DefaultsAreTheProductsOwn)
{
    // A new object, not the shared one behind tuning(), whose fields other tests overwrite.
    const kswStats::Tuning shipped;

    const struct
    {
        const char* name;
        int actualMs;
        int expectedMs;
    } cases[] = {
        { "first delivery", shipped.firstDeliveryMs, 20000 },
        { "delivery period", shipped.deliveryPeriodMs, 3600000 },
        { "connection timeout", shipped.connectionTimeoutMs, 5000 },
        { "request time limit", shipped.requestTimeLimitMs, 30000 },
        { "settings save delay", shipped.settingsSaveDelayMs, 3000 },
        { "consent notice delay", shipped.consentRevealDelayMs, 3000 },
        { "COPIED label", shipped.copiedLabelMs, 900 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actualMs, c.expectedMs) << c.name;
}
