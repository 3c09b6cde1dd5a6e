#include "plugin/PluginProcessor.h"

#include "dsp/MeasuredVoicing.h"
#include "gui/PluginEditor.h"
#include "plugin/NamedChoiceParameter.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace
{
const juce::StringArray MODE_LABELS { "OFF", "PICK", "FINGERS" };

juce::ParameterID pid (const char* id) { return { id, 1 }; }

juce::AudioParameterFloatAttributes unit (const char* label)
{
    return juce::AudioParameterFloatAttributes().withLabel (label);
}

/** The monotonic clock in milliseconds, at the resolution of whole microseconds. */
double monotonicMs()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    const auto micros = static_cast<std::int64_t> (now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    return static_cast<double> (micros) * 0.001;
}
} // namespace

CopperLanternAudioProcessor::CopperLanternAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    addParameter (bypassParam = new juce::AudioParameterBool (pid ("bypass"), "Bypass", false));
    addParameter (inLevelParam = new juce::AudioParameterFloat (pid ("in_level"), "In Level",
                                                                juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f, unit ("dB")));
    addParameter (voiceParam = new NamedChoiceParameter (pid ("voice"), "Voice", MODE_LABELS, 1));
    addParameter (biteParam = new juce::AudioParameterFloat (pid ("bite"), "Bite",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 0.0f, unit ("%")));
    addParameter (attackParam = new juce::AudioParameterFloat (pid ("attack"), "Attack",
                                                               juce::NormalisableRange<float> (0.0f, 6.0f, 0.1f), 2.39f, unit ("dB")));
    addParameter (toneParam = new juce::AudioParameterFloat (pid ("tone"), "Tone",
                                                             juce::NormalisableRange<float> (-6.0f, 6.0f, 0.1f), 0.0f, unit ("dB")));
    addParameter (levelParam = new juce::AudioParameterFloat (pid ("level"), "Out Level",
                                                              juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f, unit ("dB")));

    if (wrapperType == wrapperType_LV2)
        lv2EnablePort = std::make_unique<EnablePortBypass> (*bypassParam);

    for (auto& engine : engines)
        coplan::installMeasuredVoicing (engine);
}

CopperLanternAudioProcessor::~CopperLanternAudioProcessor() = default;

const juce::String CopperLanternAudioProcessor::getName() const { return JucePlugin_Name; }

void CopperLanternAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The LV2 client prepares once, right after instantiation: the host learns the starting values.
    publishParametersToLv2Host();

    for (auto& engine : engines)
        engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    const juce::SpinLock::ScopedLockType lock (statsLock);
    cpuLoad.store (0.0);
    xrunCount.store (0);
    msPerSample = (maximumExpectedSamplesPerBlock >= 1 && sampleRate > 0.0) ? 1000.0 / sampleRate : 0.0;
}

void CopperLanternAudioProcessor::releaseResources() {}

void CopperLanternAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const double start = monotonicMs();
    // Each figure is read on its own, so the stores need no ordering (a fenced store is a
    // locked instruction in every call).
    hostBlockSize.store (n, std::memory_order_relaxed);

    runEngines (buffer);

    const double end = monotonicMs();
    if (! statsLock.tryEnter())
        return;

    const double budget = msPerSample * n;
    // An empty block has no duration to measure against; it leaves the statistics alone.
    if (std::abs (msPerSample) > std::numeric_limits<double>::min() && budget > 0.0)
    {
        const double elapsed = end - start;
        const double old = cpuLoad.load (std::memory_order_relaxed);
        cpuLoad.store (old + (elapsed / budget - old) * 0.2, std::memory_order_relaxed);
        if (elapsed > budget)
            ++xrunCount;
    }
    statsLock.exit();
}

void CopperLanternAudioProcessor::runEngines (juce::AudioBuffer<float>& buffer)
{
    // The engines keep the last finite value of a level or knob that the host sent
    // a NaN or infinity; a switch reads such a value as off, so it is held here.
    const float inLevel = inLevelParam->get();
    const int voice = voiceParam->getIndex();
    const float bite = biteParam->get();
    const float attack = attackParam->get();
    const float tone = toneParam->get();
    const float outLevel = levelParam->get();
    const bool bypassIsFinite = std::isfinite (static_cast<const juce::AudioProcessorParameter&> (*bypassParam).getValue());
    const bool bypassed = bypassParam->get();

    // The engines slice a host block longer than promised into blocks they were
    // prepared for, and pass audio through unchanged until they are prepared.
    const int n = buffer.getNumSamples();
    jassert (buffer.getNumChannels() <= static_cast<int> (engines.size())); // the layouts are mono or stereo
    const int channels = std::min (buffer.getNumChannels(), static_cast<int> (engines.size()));
    for (int channel = 0; channel < channels; ++channel)
    {
        auto& engine = engines[static_cast<std::size_t> (channel)];
        engine.inLevelDb = inLevel;
        engine.voiceIndex = voice;
        engine.bitePercent = bite;
        engine.attackDb = attack;
        engine.toneDb = tone;
        engine.outLevelDb = outLevel;
        if (bypassIsFinite)
            engine.bypassed = bypassed;
    }

    // In stereo the two engines run side by side, each on its own channel, for less work.
    if (channels == 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        coplan::CoplanEngine::processSideBySide ({ &engines[0], &engines[1] }, { left, right }, { left, right }, n);
    }
    else if (channels == 1)
    {
        auto* samples = buffer.getWritePointer (0);
        engines[0].process (samples, samples, n);
    }
}

void CopperLanternAudioProcessor::reset()
{
    for (auto& engine : engines)
        engine.reset();
}

bool CopperLanternAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

double CopperLanternAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool CopperLanternAudioProcessor::acceptsMidi() const { return false; }
bool CopperLanternAudioProcessor::producesMidi() const { return false; }
juce::AudioProcessorParameter* CopperLanternAudioProcessor::getBypassParameter() const
{
    if (lv2EnablePort != nullptr)
        return lv2EnablePort.get();

    return bypassParam;
}

bool CopperLanternAudioProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* CopperLanternAudioProcessor::createEditor() { return new CopperLanternEditor (*this); }

int CopperLanternAudioProcessor::getNumPrograms() { return 1; }
int CopperLanternAudioProcessor::getCurrentProgram() { return 0; }
void CopperLanternAudioProcessor::setCurrentProgram (int) {}
// Named, because hosts and the formats' validators reject a program without a name.
const juce::String CopperLanternAudioProcessor::getProgramName (int) { return "Default"; }
void CopperLanternAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CopperLanternAudioProcessor();
}
