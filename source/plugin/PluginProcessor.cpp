#include "plugin/PluginProcessor.h"

#include "gui/PluginEditor.h"

namespace
{
const juce::StringArray MODE_LABELS { "OFF", "PICK", "FINGERS" };

juce::ParameterID pid (const char* id) { return { id, 1 }; }

juce::AudioParameterFloatAttributes unit (const char* label)
{
    return juce::AudioParameterFloatAttributes().withLabel (label);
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
    addParameter (voiceParam = new juce::AudioParameterChoice (pid ("voice"), "Voice", MODE_LABELS, 1));
    addParameter (biteParam = new juce::AudioParameterFloat (pid ("bite"), "Bite",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 0.0f, unit ("%")));
    addParameter (attackParam = new juce::AudioParameterFloat (pid ("attack"), "Attack",
                                                               juce::NormalisableRange<float> (0.0f, 6.0f, 0.1f), 2.39f, unit ("dB")));
    addParameter (toneParam = new juce::AudioParameterFloat (pid ("tone"), "Tone",
                                                             juce::NormalisableRange<float> (-6.0f, 6.0f, 0.1f), 0.0f, unit ("dB")));
    addParameter (levelParam = new juce::AudioParameterFloat (pid ("level"), "Out Level",
                                                              juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f, unit ("dB")));
}

CopperLanternAudioProcessor::~CopperLanternAudioProcessor() = default;

const juce::String CopperLanternAudioProcessor::getName() const { return "Copper Lantern"; }

void CopperLanternAudioProcessor::prepareToPlay (double, int) {}

void CopperLanternAudioProcessor::releaseResources() {}

void CopperLanternAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBlockSize.store (buffer.getNumSamples());
}

void CopperLanternAudioProcessor::reset() {}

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
juce::AudioProcessorParameter* CopperLanternAudioProcessor::getBypassParameter() const { return bypassParam; }

bool CopperLanternAudioProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* CopperLanternAudioProcessor::createEditor() { return new CopperLanternEditor (*this); }

int CopperLanternAudioProcessor::getNumPrograms() { return 1; }
int CopperLanternAudioProcessor::getCurrentProgram() { return 0; }
void CopperLanternAudioProcessor::setCurrentProgram (int) {}
const juce::String CopperLanternAudioProcessor::getProgramName (int) { return {}; }
void CopperLanternAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CopperLanternAudioProcessor();
}
