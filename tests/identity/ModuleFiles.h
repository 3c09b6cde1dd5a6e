#pragma once

#include <string>

/** Paths into the built bundles, and small readers for what the tests inspect. */
namespace identity
{
std::string vst3Library();
std::string lv2Library();
std::string lv2BundleFile (const char* name);

/** The whole file, or an empty string when it cannot be read. */
std::string readFile (const std::string& path);

/** ASCII text of a UTF-16 string from the VST3 interfaces. */
std::string narrow (const char16_t* text);

/** Number of non-overlapping occurrences. */
int count (const std::string& text, const std::string& what);
} // namespace identity
