/*
 * Polls the parameters of a plug-in while its editor is open and writes a line for each value that
 * differs from the last poll.
 */
#include "EditorWatch.h"

#include "EditorWindow.h"

#include <vector>

bool EditorWatch::run (juce::AudioPluginInstance& plugin, int seconds, std::ostream& report)
{
    constexpr int pollMs = 20;
    EditorWindow shown (plugin);

    if (shown.getEditor() == nullptr)
        return false;

    // Lines are flushed as they come: a test reads them while the editor is still open.
    report << "editor open" << std::endl;

    const auto& parameters = plugin.getParameters();
    std::vector<float> reported;
    // The values at opening are the baseline and are not reported themselves.
    for (auto* p : parameters)
        reported.push_back (p->getValue());

    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;

    while (! shown.closeRequested() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        pumpMessages (pollMs);

        for (size_t i = 0; i < reported.size(); ++i)
        {
            const auto value = parameters[(int) i]->getValue();

            // A value that goes from 0.2 to 0.5 and back between two polls leaves no line.
            if (value != reported[i])
            {
                reported[i] = value;
                report << "changed: " << parameters[(int) i]->getName (256) << " = "
                       << parameters[(int) i]->getText (value, 256) << std::endl;
            }
        }
    }

    // A close request wins even if the time has also run out.
    report << (shown.closeRequested() ? "closed by the user" : "time is up") << std::endl;
    return true;
}
