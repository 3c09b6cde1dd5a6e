#include "EditorProbe.h"

#include <atomic>
#include <thread>

namespace
{
/** Keeps feeding the plug-in blocks of a low tone until stopped. */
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
        double phase = 0.0;

        while (! stop.load())
        {
            for (int i = 0; i < block.getNumSamples(); ++i, phase += 0.01)
                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    block.setSample (ch, i, 0.25f * (float) std::sin (phase));

            session.process (block);
            processed.fetch_add (1);
            std::this_thread::yield();
        }
    }

    HostSession& session;
    std::atomic<bool> stop { false };
    std::atomic<juce::int64> processed { 0 };
    std::thread thread;
};

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

bool EditorProbe::openAndClose (juce::AudioPluginInstance& plugin, Result& result)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (editor == nullptr)
        return false;

    juce::DocumentWindow window (plugin.getName(), juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setResizable (editor->isResizable(), false);
    window.setVisible (true);
    pumpMessages (40);

    result.width = editor->getWidth();
    result.height = editor->getHeight();
    result.resizable = editor->isResizable();

    // The framework's X11 embedding (used for LV2 editors) answers window events
    // with deferred calls that hold a raw pointer to the embedding component, so
    // every step that moves the embedded window is followed by a pump that runs
    // those calls while the component still exists.
    window.setVisible (false);
    pumpMessages (20);
    window.clearContentComponent();
    pumpMessages (20);
    editor.reset();
    return true;
}

EditorProbe::Result EditorProbe::run (juce::AudioPluginInstance& plugin, HostSession& session, int cycles)
{
    Result result;
    const AudioThread audio (session);

    for (; result.cycles < cycles; ++result.cycles)
    {
        if (! openAndClose (plugin, result))
            return result;

        result.opened = true;
    }

    result.blocksProcessed = audio.blocks();
    return result;
}
