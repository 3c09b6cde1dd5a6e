/*
 * Finds the shared library inside each built bundle and gives the identity tests plain strings to
 * compare. The bundle paths are compiled in as macros, and the readers return an empty or altered
 * string on bad input instead of throwing, so a failure shows up in the calling test's assertion.
 */
#include "ModuleFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace identity
{
namespace
{
/** The only shared library in a folder (the bundle's binary's name is the build's choice). */
std::string onlyLibraryIn (const std::filesystem::path& folder)
{
    std::string found;
    std::error_code error;

    // With the error code, a missing folder yields no entries and so an empty result. A second
    // library replaces the path with a message that no file matches.
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        if (entry.path().extension() == ".so")
            found = found.empty() ? entry.path().string() : std::string ("(more than one library)");

    return found;
}
} // namespace

std::string vst3Library() { return onlyLibraryIn (std::filesystem::path (COPPER_LANTERN_VST3_BUNDLE) / "Contents" / COPPER_LANTERN_VST3_BINARY_FOLDER); }
std::string lv2Library() { return onlyLibraryIn (COPPER_LANTERN_LV2_BUNDLE); }
std::string lv2BundleFile (const char* name) { return (std::filesystem::path (COPPER_LANTERN_LV2_BUNDLE) / name).string(); }

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string narrow (const char16_t* text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += *text < 128 ? static_cast<char> (*text) : '?';
    return result;
}

int count (const std::string& text, const std::string& what)
{
    int n = 0;
    // The search resumes after the whole match, so "aa" in "aaaa" counts 2. The searched text must
    // not be empty, or the position would never advance.
    for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at + what.size()))
        ++n;
    return n;
}
} // namespace identity
