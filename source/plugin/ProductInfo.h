#pragma once

#include <juce_core/juce_core.h>

/** Identity values shared by the editor, the usage statistics and the links.
    The site comes from the one build setting COPPER_LANTERN_SITE. */
namespace product
{
/** From the project's version in CMakeLists.txt, through the framework's plug-in definitions. */
inline const char* const version = JucePlugin_VersionString;
inline const char* const slug = "copper-lantern";

/** Root address of the maker's site, without a trailing slash. */
inline juce::String site() { return COPPER_LANTERN_SITE; }

/** The site's host name, as shown to users ("kestrel-works.example"). */
inline juce::String siteDomain() { return juce::URL (site()).getDomain(); }

/** An address on the maker's site; pathAndQuery starts with "/". */
inline juce::URL siteUrl (const juce::String& pathAndQuery) { return juce::URL (site() + pathAndQuery); }
} // namespace product
