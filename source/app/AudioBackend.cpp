/*
 * Chooses the audio setup the app starts with. The caller probes for a server, passes the
 * resulting type name to setupForLaunch, and calls openDefaultDevices if the device manager still
 * has no device open. Nothing is remembered between these calls.
 */
#include "app/AudioBackend.h"

namespace audioBackend
{
namespace
{
const char* const setupTag = "DEVICESETUP";
const char* const typeAttribute = "deviceType";
} // namespace

bool jackServerRuns()
{
    // The framework's JACK type lists a server's clients only when one runs, and never starts one.
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    // Null when the framework was built without JACK support, which counts as no server.
    if (type == nullptr)
        return false;
    type->scanForDevices();
    return ! type->getDeviceNames (false).isEmpty();
}

std::unique_ptr<juce::XmlElement> setupForLaunch (const juce::XmlElement* saved, const juce::String& wantedType)
{
    // A null, differently tagged or other-type setup falls through to a fresh element carrying
    // only the type.
    if (saved != nullptr && saved->hasTagName (setupTag) && saved->getStringAttribute (typeAttribute) == wantedType)
        return std::make_unique<juce::XmlElement> (*saved);

    auto fresh = std::make_unique<juce::XmlElement> (setupTag);
    fresh->setAttribute (typeAttribute, wantedType);
    return fresh;
}

juce::String openDefaultDevices (juce::AudioDeviceManager& devices)
{
    auto* type = devices.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return "no audio system";

    // Device names and default indexes are only valid after a scan.
    type->scanForDevices();
    const auto defaultName = [type] (bool input) { return type->getDeviceNames (input)[type->getDefaultDeviceIndex (input)]; };
    auto setup = devices.getAudioDeviceSetup();
    setup.inputDeviceName = defaultName (true);
    setup.outputDeviceName = defaultName (false);
    return devices.setAudioDeviceSetup (setup, true);
}
} // namespace audioBackend
