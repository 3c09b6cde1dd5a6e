#include "EditorProbe.h"

#include "EditorWindow.h"
#include "X11ErrorPolicy.h"
#include "X11WindowTree.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
/** Keeps feeding the plug-in blocks of a low tone at real-time pace until stopped. */
class AudioThread
{
public:
    explicit AudioThread (HostSession& sessionToRun)
        : session (sessionToRun), thread ([this] { run(); })
    {
    }

    ~AudioThread()
    {
        stop.store (true);
        thread.join();
    }

    juce::int64 blocks() const { return processed.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (session.getChannels(), session.getBlockSize());
        const auto blockDuration = std::chrono::duration<double> (session.getBlockSize() / session.getSampleRate());
        double phase = 0.0;

        while (! stop.load())
        {
            for (int i = 0; i < block.getNumSamples(); ++i, phase += 0.01)
                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    block.setSample (ch, i, 0.25f * (float) std::sin (phase));

            session.process (block);
            processed.fetch_add (1);
            std::this_thread::sleep_for (blockDuration);
        }
    }

    HostSession& session;
    std::atomic<bool> stop { false };
    std::atomic<juce::int64> processed { 0 };
    std::thread thread;
};

/** The plug-in sizes its view from its own message thread, after the host has
    shown a placeholder size; pump until the size has held for a while. */
void pumpUntilSizeSettles (const juce::Component& editor)
{
    constexpr int stepMs = 20, settledSteps = 6, maxSteps = 150;
    auto size = editor.getBounds().withZeroOrigin();

    for (int step = 0, unchanged = 0; step < maxSteps && unchanged < settledSteps; ++step)
    {
        pumpMessages (stepMs);
        const auto now = editor.getBounds().withZeroOrigin();
        unchanged = now == size ? unchanged + 1 : 0;
        size = now;
    }
}
juce::String sizeText (const juce::Component& component)
{
    return juce::String (component.getWidth()) + "x" + juce::String (component.getHeight());
}

void holdWhileExists (const juce::File& file)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) EditorProbe::holdLimitMs;

    while (file.exists() && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages (20);
}
} // namespace

bool EditorProbe::openAndClose (juce::AudioPluginInstance& plugin, const Options& options, Result& result)
{
    EditorWindow shown (plugin);
    auto* editor = shown.getEditor();

    if (editor == nullptr)
        return false;

    pumpUntilSizeSettles (*editor);

    if (options.scale.has_value())
    {
        editor->setScaleFactor (*options.scale);
        pumpUntilSizeSettles (*editor);
    }

    if (options.holdWhileExists != juce::File())
        holdWhileExists (options.holdWhileExists);

    // The sizes as the editor closes, after whatever happened while it was held open.
    ++result.cyclesPerViewSize[sizeText (*editor)];

    // The plug-in's own windows inside the host window, as the X server shows them.
    juce::StringArray sizes;
    for (const auto& size : X11WindowTree::descendantSizes (shown.getWindow()))
        if (size != "1x1") // the framework's hidden helper windows
            sizes.addIfNotAlreadyThere (size);

    ++result.cyclesPerWindowSize[sizes.joinIntoString ("+")];

    result.resizable = result.resizable || editor->isResizable();
    return true;
}

EditorProbe::Result EditorProbe::run (juce::AudioPluginInstance& plugin, HostSession& session, const Options& options)
{
    Result result;
    X11ErrorPolicy::install();
    const AudioThread audio (session);

    for (; result.cycles < options.cycles; ++result.cycles)
    {
        if (! openAndClose (plugin, options, result))
            return result;

        result.opened = true;
    }

    result.blocksProcessed = audio.blocks();
    result.vanishedWindowErrors = X11ErrorPolicy::vanishedWindowErrors();
    result.otherXErrors = X11ErrorPolicy::otherErrors();
    return result;
}
