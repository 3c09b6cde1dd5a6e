#include "gui/PluginEditor.h"

#include "plugin/PluginProcessor.h"

CopperLanternEditor::CopperLanternEditor (CopperLanternAudioProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setSize (640, 280);
}

void CopperLanternEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF16171A));
}
