/*
 * Holds the one mutable set of timings that all callers share.
 */
#include "stats/Tuning.h"

namespace kswStats
{
Tuning& tuning()
{
    static Tuning values;
    return values;
}
} // namespace kswStats
