#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace kswStats
{
/** One usage event as it is queued and sent: "plugin", "event", "version", "os", "daw",
    "install_id", then "props" starting with "ts" (whole seconds of Unix time) and "record_id"
    (random, made here, so a server can drop a record sent again after a crash), followed by
    the caller's pairs. Obtaining the install id may create and save it. */
juce::var makeEventRecord (const juce::String& event,
                           std::initializer_list<std::pair<juce::String, juce::var>> pairs);
} // namespace kswStats
