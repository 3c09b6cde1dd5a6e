/*
 * Converts between the plug-in's bare state and the container its hosting format reads and writes.
 * save asks the plug-in for the container and cuts the blob out, from a quoted Turtle literal for
 * LV2 or from the IComponent element for VST3. restore goes the other way, and for LV2 it needs a
 * current state from the plug-in to patch.
 */
#include "StateBlob.h"

namespace
{
// The framework's VST3 wrapper appends: int64 0, private data, int64 size of that
// data, then this marker.
const char* const wrapperMarker = "JUCEPrivateData";
} // namespace

// Any format name other than LV2 is handled as VST3 by both save and restore.
bool StateBlob::isLv2 (juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == "LV2";
}

juce::MemoryBlock StateBlob::withoutWrapperTrailer (const juce::MemoryBlock& componentState)
{
    const auto markerSize = std::strlen (wrapperMarker);
    const auto total = componentState.getSize();

    // Without a complete trailer the data is returned whole. The length test comes first because
    // the marker's offset would otherwise fall before the start of the data.
    if (total < markerSize + 2 * sizeof (juce::int64)
        || std::memcmp (componentState.begin() + total - markerSize, wrapperMarker, markerSize) != 0)
        return componentState;

    // The size lies in the eight bytes before the marker, in little-endian order, and is copied
    // out because that position may be unaligned.
    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, componentState.begin() + total - markerSize - sizeof (juce::uint64), sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    // The marker has 15 bytes and the two integers 16. With 40 bytes of private data the trailer
    // is 71 bytes, so 1071 bytes of component state leave a blob of 1000.
    const auto trailer = markerSize + 2 * sizeof (juce::int64) + privateSize;

    if (trailer > total)
        return componentState;

    return { componentState.begin(), total - trailer };
}

// Gives the range between the quotes, without them. A missing key, a missing quote and an empty
// literal all give an empty range, which both callers treat as failure.
juce::Range<int> StateBlob::lv2StateStringLiteral (const juce::String& turtle, const juce::String& pluginUri)
{
    const auto key = "<" + pluginUri + ":StateString>";
    const auto keyAt = turtle.indexOf (key);

    if (keyAt < 0)
        return {};

    const auto open = turtle.indexOfChar (keyAt + key.length(), '"');
    const auto close = open >= 0 ? turtle.indexOfChar (open + 1, '"') : -1;

    return close > open ? juce::Range<int> (open + 1, close) : juce::Range<int>();
}

bool StateBlob::save (juce::AudioPluginInstance& plugin, juce::MemoryBlock& blob, juce::String& error)
{
    juce::MemoryBlock container;
    plugin.getStateInformation (container);

    if (isLv2 (plugin))
    {
        const auto turtle = container.toString();
        const auto literal = lv2StateStringLiteral (turtle, plugin.getPluginDescription().fileOrIdentifier);

        if (literal.isEmpty() || ! blob.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd())))
        {
            error = "no StateString property in the LV2 state";
            return false;
        }

        return true;
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (container.getData(), (int) container.getSize());
    const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock componentState;

    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
    {
        error = "no component state in the VST3 state";
        return false;
    }

    blob = withoutWrapperTrailer (componentState);
    return true;
}

bool StateBlob::restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob, juce::String& error)
{
    if (isLv2 (plugin))
    {
        // Start from the plug-in's own saved state so the Turtle around the value is
        // exactly what the host would hand back from a project.
        juce::MemoryBlock container;
        plugin.getStateInformation (container);
        const auto turtle = container.toString();
        const auto literal = lv2StateStringLiteral (turtle, plugin.getPluginDescription().fileOrIdentifier);

        if (literal.isEmpty())
        {
            error = "no StateString property in the LV2 state";
            return false;
        }

        // The encoded text contains no quotes or backslashes, so it fits between the existing
        // quotes without escaping.
        const auto replaced = turtle.replaceSection (literal.getStart(), literal.getLength(), blob.toBase64Encoding());
        // The length is in UTF-8 bytes and not characters, because text outside ASCII takes more
        // than one byte each.
        plugin.setStateInformation (replaced.toRawUTF8(), (int) replaced.getNumBytesAsUTF8());
        return true;
    }

    juce::XmlElement state ("VST3PluginState");
    // Only the component's state is written, and the wrapper's trailer that save removed is not
    // put back.
    state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());

    juce::MemoryBlock container;
    juce::AudioProcessor::copyXmlToBinary (state, container);
    plugin.setStateInformation (container.getData(), (int) container.getSize());
    return true;
}
