// Keeps an LV2 host's view of the parameters equal to the plug-in's.
//
// The framework's LV2 client tells the host about a parameter (a patch:Set on the
// notify port, sent from the next processed block) only when a parameter reports a
// change, and it ignores the host's patch:Get. Values the host never set itself, the
// defaults after instantiation and the values of a restored state that happen to equal
// the current ones, would otherwise never reach it. Editor gestures and the host's
// enable port already go through the parameters' own notifications.
#include "plugin/PluginProcessor.h"

void CopperLanternAudioProcessor::publishParametersToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;

    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}
