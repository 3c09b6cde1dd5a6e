#pragma once

#include "cli/AudioFileFormats.h"
#include "cli/CommandLine.h"
#include "cli/LongTermSpectrum.h"
#include "cli/ProgressBar.h"

/** Renders every input of a command line in turn. A bad input is reported on one
    line and skipped; the others still render; a summary names the failures. */
class RenderBatch
{
public:
    enum ExitStatus
    {
        success = 0,
        someFailed = 1,
        usageError = 2,
        interrupted = 130
    };

    explicit RenderBatch (const CommandLine&);

    ExitStatus run();

private:
    enum class Result
    {
        done,
        failed,
        interrupted
    };

    Result renderOne (int index);
    juce::File outputFor (int index) const;
    juce::String checkOutput (int index, const juce::File& output) const;
    struct OpenWriter
    {
        std::unique_ptr<juce::AudioFormatWriter> writer;
        std::shared_ptr<juce::Result> status = std::make_shared<juce::Result> (juce::Result::ok()); // the file's, shared with its stream
    };

    OpenWriter createWriter (juce::AudioFormat& inputFormat, const juce::AudioFormatReader&, const juce::File& target,
                             const juce::File& temporary, juce::String& error);
    bool writePlot (juce::String& error);
    bool checkPlot (juce::String& error) const;

    const CommandLine& command;
    AudioFileFormats formats;
    ProgressBar progress;
    LongTermSpectrum inputSpectrum, outputSpectrum;
    juce::Array<juce::File> written;
    int rendered = 0;
    juce::String lastRendered;
};
