#include "stats/DamagedSettings.h"

#include <string_view>

namespace kswStats::damagedSettings
{
namespace
{
constexpr std::string_view rootTag = "<PROPERTIES";
constexpr std::string_view elementStart = "<VALUE ";
constexpr std::string_view selfClosingEnd = "/>";
constexpr std::string_view closingTag = "</VALUE>";
// Far more than any settings file holds; bounds the work a huge damaged file can cause.
constexpr int maxRecoveredKeys = 4096;

/** One VALUE element parsed on its own; empty name when it is not a whole element. */
std::pair<juce::String, juce::String> parseElement (std::string_view text)
{
    const auto element = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));

    if (element == nullptr || ! element->hasTagName ("VALUE"))
        return {};

    const auto name = element->getStringAttribute ("name");

    // A value that looked like XML is stored as a child element, as the framework does.
    if (auto* child = element->getFirstChildElement())
        return { name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) };

    return { name, element->getStringAttribute ("val") };
}
} // namespace

bool isDamaged (const juce::PropertiesFile& store)
{
    return ! store.isValidFile() && store.getFile().getSize() > 0;
}

juce::StringPairArray readableKeys (const juce::MemoryBlock& fileBytes)
{
    const std::string_view text (static_cast<const char*> (fileBytes.getData()), fileBytes.getSize());
    juce::StringPairArray keys (false); // key names are case-sensitive

    if (text.find (rootTag) == std::string_view::npos)
        return keys;

    for (auto start = text.find (elementStart); start != std::string_view::npos && keys.size() < maxRecoveredKeys;)
    {
        // Each element is looked for only up to the next one, so a damaged file of any size
        // is read in one pass.
        const auto next = text.find (elementStart, start + 1);
        const auto candidate = text.substr (start, next == std::string_view::npos ? next : next - start);

        // The element ends at its own "/>" unless it holds a child element; a cut one has neither.
        for (const auto end : { selfClosingEnd, closingTag })
        {
            const auto at = candidate.find (end);

            if (at == std::string_view::npos)
                continue;

            const auto [name, value] = parseElement (candidate.substr (0, at + end.size()));

            if (name.isNotEmpty())
            {
                if (! keys.containsKey (name))
                    keys.set (name, value);

                break;
            }
        }

        start = next;
    }

    return keys;
}

void recoverInto (juce::PropertiesFile& store)
{
    juce::MemoryBlock bytes;

    if (! store.getFile().loadFileAsData (bytes))
        return;

    const auto keys = readableKeys (bytes);

    for (const auto& name : keys.getAllKeys())
        store.setValue (name, keys[name]);
}

bool keepCopy (const juce::File& settings)
{
    return settings.copyFileTo (settings.getSiblingFile (settings.getFileName() + copySuffix));
}
} // namespace kswStats::damagedSettings
