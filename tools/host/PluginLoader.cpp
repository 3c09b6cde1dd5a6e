/*
 * Picks a hosting format by the bundle's extension and creates the first plug-in found in that
 * bundle. Each format object is made on first use and kept for later loads, so the LV2 world is
 * built once, during the first LV2 load. Failure gives a null pointer with the reason in error.
 */
#include "PluginLoader.h"

#include <cstdlib>

namespace
{
/** The LV2 world also scans ~/.lv2 when it is created, and an installed copy with
    the same URI would shadow the bundle asked for. Pointing HOME into the bundle
    (which has no .lv2 folder) for that moment keeps the world to the given bundle. */
class ScopedHome
{
public:
    explicit ScopedHome (const juce::File& home)
    {
        // Copied at once, because setenv may invalidate the pointer that getenv returned.
        if (const char* current = std::getenv ("HOME"))
            saved = current;

        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (saved.isNotEmpty())
            setenv ("HOME", saved.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
    }

private:
    juce::String saved;
};

/** True when the manifest names this URI as a plug-in ("<uri> a lv2:Plugin"). */
bool manifestDeclaresPlugin (const juce::String& manifest, const juce::String& uri)
{
    // The angle brackets make the match exact: <urn:a> is not found inside <urn:ab>.
    const auto subject = "<" + uri + ">";

    // The URI may appear earlier as the object of another statement, so an occurrence without the
    // type after it only moves the search on.
    for (auto at = manifest.indexOf (subject); at >= 0; at = manifest.indexOf (at + 1, subject))
    {
        const auto after = at + subject.length();
        // Looks at no more than 64 characters after the subject. From " a lv2:Plugin ;" the words
        // are "a", "lv2:Plugin" and ";". The prefix test below also accepts punctuation attached
        // to the type, as in "lv2:Plugin,".
        auto words = juce::StringArray::fromTokens (manifest.substring (after, after + 64), true);
        words.removeEmptyStrings();

        if (words.size() >= 2 && words[0] == "a" && words[1].startsWith ("lv2:Plugin"))
            return true;
    }

    return false;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load (const juce::File& bundle, double sampleRate,
                                                               int blockSize, juce::String& error)
{
    if (! bundle.isDirectory())
    {
        error = "not a bundle folder: " + bundle.getFullPathName();
        return nullptr;
    }

    if (bundle.hasFileExtension ("vst3"))
        return loadVst3 (bundle, sampleRate, blockSize, error);

    if (bundle.hasFileExtension ("lv2"))
        return loadLv2 (bundle, sampleRate, blockSize, error);

    error = "expected a .vst3 or .lv2 bundle: " + bundle.getFullPathName();
    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::loadVst3 (const juce::File& bundle, double sampleRate,
                                                                   int blockSize, juce::String& error)
{
    if (vst3 == nullptr)
        vst3 = std::make_unique<juce::VST3PluginFormat>();

    juce::OwnedArray<juce::PluginDescription> found;
    vst3->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "no VST3 plug-in in " + bundle.getFullPathName();
        return nullptr;
    }

    return vst3->createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::loadLv2 (const juce::File& bundle, double sampleRate,
                                                                  int blockSize, juce::String& error)
{
    if (lv2 == nullptr)
    {
        // Lives only for this block, so HOME is back to its old value before any plug-in is
        // instantiated.
        const ScopedHome home (bundle);
        lv2 = std::make_unique<juce::LV2PluginFormat>();
    }

    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();

    // The search covers the bundle's parent folder, so neighbouring bundles turn up as well; the
    // manifest check keeps only URIs that this bundle declares.
    for (const auto& uri : lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false))
    {
        if (! manifestDeclaresPlugin (manifest, uri))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        lv2->findAllTypesForFile (found, uri);

        if (! found.isEmpty())
            return lv2->createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
    }

    error = "no LV2 plug-in declared in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
    return nullptr;
}
