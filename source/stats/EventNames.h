#pragma once

/** The names of the recorded events, as the events server receives them. */
namespace kswStats::events
{
inline constexpr const char* pluginLaunched = "plugin_launched";
inline constexpr const char* linkClick = "link_click";
/** Sent once when sharing ends; the only event that passes the consent gate when sharing is off. */
inline constexpr const char* optOut = "opt_out";
inline constexpr const char* optIn = "opt_in";
} // namespace kswStats::events
