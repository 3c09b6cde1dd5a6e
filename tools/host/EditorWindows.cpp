#include "EditorWindows.h"

#include "X11ErrorPolicy.h"

#include <iostream>
#include <string>
#include <thread>

namespace
{
constexpr int WINDOW_SPACING = 700;
constexpr int PUMP_MS = 20;

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Lines of standard input, read on a thread of its own so the message loop keeps running. */
class CommandReader
{
public:
    CommandReader() : thread ([this] { read(); }) {}
    ~CommandReader() { thread.join(); }

    /** The next command, or an empty text when none has arrived yet. */
    juce::String next()
    {
        const juce::ScopedLock lock (linesLock);

        if (lines.isEmpty())
            return {};

        const auto first = lines[0];
        lines.remove (0);
        return first;
    }

private:
    void read()
    {
        for (std::string text; std::getline (std::cin, text);)
        {
            const auto line = juce::String (text).trim();

            if (line.isEmpty())
                continue;

            add (line);

            if (line == "quit")
                return;
        }

        add ("quit");
    }

    void add (const juce::String& line)
    {
        const juce::ScopedLock lock (linesLock);
        lines.add (line);
    }

    juce::CriticalSection linesLock;
    juce::StringArray lines;
    std::thread thread;
};
} // namespace

EditorWindows::EditorWindows (double rate, int block) : sampleRate (rate), blockSize (block) {}

// The framework's X11 embedding (used for LV2 editors) answers window events with deferred
// calls that hold a raw pointer to the embedding component, so each step that moves the
// embedded window is followed by a pump that runs those calls while it still exists.
EditorWindows::~EditorWindows()
{
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    {
        it->window->setVisible (false);
        pumpMessages (PUMP_MS);
        it->window->clearContentComponent();
        pumpMessages (PUMP_MS);
        it->editor.reset();
        it->window.reset();
        it->plugin.reset();
    }
}

bool EditorWindows::open (const juce::File& bundle, juce::String& error)
{
    Window opened;
    opened.plugin = loader.load (bundle, sampleRate, blockSize, error);

    if (opened.plugin == nullptr)
        return false;

    opened.editor.reset (opened.plugin->createEditorIfNeeded());

    if (opened.editor == nullptr)
    {
        error = "the plug-in opened no editor";
        return false;
    }

    const auto number = static_cast<int> (windows.size()) + 1;
    opened.window = std::make_unique<juce::DocumentWindow> ("Copper Lantern " + juce::String (number), juce::Colours::black,
                                                            juce::DocumentWindow::closeButton, true);
    opened.window->setUsingNativeTitleBar (true);
    opened.window->setContentNonOwned (opened.editor.get(), true);
    opened.window->setTopLeftPosition (WINDOW_SPACING * (number - 1), 0);
    opened.window->setVisible (true);
    // Opening an editor may start the plug-in's own window system, which replaces the
    // process's X error handler.
    X11ErrorPolicy::install();
    windows.push_back (std::move (opened));
    return true;
}

int EditorWindows::run (const juce::File& firstBundle)
{
    X11ErrorPolicy::install();
    juce::String error;

    if (! open (firstBundle, error))
    {
        std::cerr << "copper-lantern-host: " << error << "\n";
        return 1;
    }

    std::cout << "ready" << std::endl;
    CommandReader commands;

    for (;;)
    {
        pumpMessages (PUMP_MS);
        const auto command = commands.next();

        if (command.isEmpty())
            continue;

        if (command == "quit")
            break;

        if (command.startsWith ("open "))
        {
            const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (command.fromFirstOccurrenceOf (" ", false, false).trim());

            if (! open (bundle, error))
                std::cerr << "copper-lantern-host: " << error << "\n";
        }
        else
        {
            std::cerr << "copper-lantern-host: unknown command " << command.quoted() << "\n";
        }

        std::cout << "ready" << std::endl;
    }

    return X11ErrorPolicy::otherErrors() == 0 ? 0 : 1;
}
