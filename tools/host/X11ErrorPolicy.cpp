/*
 * Sorts X errors into two process-wide atomic counters that only grow, so errors in one period are
 * found by comparing readings before and after.
 */
#include "X11ErrorPolicy.h"

#include <X11/Xlib.h>

#include <atomic>

namespace
{
std::atomic<int> vanishedWindows { 0 };
std::atomic<int> others { 0 };

int countError (Display*, XErrorEvent* error)
{
    (error->error_code == BadWindow ? vanishedWindows : others).fetch_add (1);
    return 0;
}
} // namespace

void X11ErrorPolicy::install() { XSetErrorHandler (countError); }
int X11ErrorPolicy::vanishedWindowErrors() { return vanishedWindows.load(); }
int X11ErrorPolicy::otherErrors() { return others.load(); }
