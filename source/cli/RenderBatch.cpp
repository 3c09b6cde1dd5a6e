/*
 * Takes each input through opening, checking, rendering to a temporary file and moving that file
 * into place, then draws one picture for the whole batch if asked. Checks on names and formats
 * come before any audio is processed. The two spectra, the list of written outputs and the count
 * of rendered files carry over from one input to the next. The picture and the refusal of repeated
 * outputs depend on them, so they change in step with the renders.
 */
#include "cli/RenderBatch.h"

#include "cli/FileRenderer.h"
#include "cli/Interruption.h"
#include "cli/OutputFile.h"
#include "cli/PendingOutput.h"
#include "cli/SndfileWriter.h"
#include "cli/SpectrumPlot.h"

#include <iostream>
#include <sys/stat.h>

namespace
{
constexpr int bitsOfFloatWav = 32;
constexpr int flacQualityOption = 5; // the flac tool's own default level

/** Paths as the user sees them: relative to the working folder when inside it. */
juce::String displayName (const juce::File& file)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    return file.isAChildOf (here) ? file.getRelativePathFrom (here) : file.getFullPathName();
}

void report (const juce::String& name, const juce::String& message)
{
    std::cerr << "copper-lantern: " << name << ": " << message << std::endl;
}

/** "WAV", "AIFF", "FLAC": the framework's format name without its " file". */
juce::String shortName (const juce::AudioFormat& format) { return format.getFormatName().upToFirstOccurrenceOf (" ", false, false); }

/** The same file by path, or through a link to the same inode. */
bool sameFile (const juce::File& a, const juce::File& b)
{
    // Equal paths match even when no such file exists yet, which the inode comparison below cannot
    // tell.
    if (a == b)
        return true;

    struct stat first
    {
    }, second {};
    // Inode numbers are unique only within one device, so both must agree. If either path cannot
    // be read the answer is false, as for an output that is still to be created.
    return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
} // namespace

// The command line is kept by reference and must outlive the batch.
RenderBatch::RenderBatch (const CommandLine& commandLine) : command (commandLine), progress (! commandLine.quiet) {}

// A refused plot name ends the run before any rendering. An interruption ends it at once, with
// neither picture nor summary, while outputs already committed stay in place. Other failures are
// collected, and the loop goes on to the next input.
RenderBatch::ExitStatus RenderBatch::run()
{
    juce::String error;
    if (command.plot != juce::File() && ! checkPlot (error))
    {
        report ("--plot " + displayName (command.plot), error);
        return usageError;
    }

    juce::StringArray failed;
    for (int i = 0; i < command.inputs.size(); ++i)
    {
        const auto result = renderOne (i);
        if (result == Result::interrupted)
            return interrupted;
        if (result == Result::failed)
            failed.add (command.inputNames[i]);
    }

    if (command.plot != juce::File())
    {
        if (rendered == 0)
            report (displayName (command.plot), "not drawn: no file was rendered");
        else if (! writePlot (error))
        {
            report (displayName (command.plot), error);
            failed.add (displayName (command.plot));
        }
    }

    // The picture counts as a file of its own: with three inputs and a plot, one bad input reads
    // "1 of 4 files failed". A single input gets no summary, as its own message has said it.
    if (! failed.isEmpty() && command.inputs.size() > 1)
        std::cerr << "copper-lantern: " << failed.size() << " of " << command.inputs.size() + (command.plot != juce::File() ? 1 : 0)
                  << " files failed: " << failed.joinIntoString (", ") << std::endl;

    return failed.isEmpty() ? success : someFailed;
}

// Runs before the first render, so that a long batch does not end with a picture that was bound to
// be refused. The commit in writePlot() tests for an existing file again, since one may appear in
// the meantime.
bool RenderBatch::checkPlot (juce::String& error) const
{
    for (const auto& input : command.inputs)
        if (sameFile (command.plot, input))
            error = "is also an input";

    if (error.isEmpty() && command.plot.exists() && ! command.force)
        error = "exists; add --force to replace it";

    return error.isEmpty();
}

juce::File RenderBatch::outputFor (int index) const
{
    // Without an output folder every index gives the same path; checkOutput() then refuses it for
    // a second input once the first has been written.
    if (command.outDir == juce::File())
        return command.output;

    const auto& input = command.inputs[index];
    // A float WAV keeps the input's name, with the extension it needs.
    const auto name = command.floatWav ? input.getFileNameWithoutExtension() + ".wav" : input.getFileName();
    return command.outDir.getChildFile (name);
}

// Returns the reason for refusing an output, or an empty string. The order matters: the tests
// against inputs and earlier outputs come before the one that --force lifts, so --force cannot
// replace either of them.
juce::String RenderBatch::checkOutput (int index, const juce::File& output) const
{
    if (output.isDirectory())
        return "is a folder; use --out-dir for a folder of outputs";

    if (! output.getParentDirectory().isDirectory())
        return "no such folder " + displayName (output.getParentDirectory());

    for (int i = 0; i < command.inputs.size(); ++i)
        if (sameFile (output, command.inputs[i]))
            return i == index ? "the output would replace its own input; choose another name or folder"
                              : "the output would replace the input " + command.inputNames[i];

    // Inputs from different folders can share a name: a/take.wav and b/take.wav both map to
    // take.wav in the output folder, and the second is refused here.
    for (const auto& earlier : written)
        if (sameFile (output, earlier))
            return "is already the output of an earlier input";

    if (output.exists() && ! command.force)
        return "exists; add --force to replace it";

    return {};
}

// Opens the temporary file and puts a format writer on it. A null writer in the result means
// failure, with the reason in error. The status returned beside the writer is the one its stream
// reports to, so the caller can read it after the writer is gone.
RenderBatch::OpenWriter RenderBatch::createWriter (juce::AudioFormat& inputFormat, const juce::AudioFormatReader& reader,
                                                   const juce::File& target, const juce::File& temporary, juce::String& error)
{
    auto& format = command.floatWav ? formats.wav() : inputFormat;
    const auto bits = command.floatWav ? bitsOfFloatWav : (int) reader.bitsPerSample;
    const auto floatSamples = command.floatWav || reader.usesFloatingPointData;
    OpenWriter open;

    // The check is on the target's name, ignoring case. An input is written back in its own format
    // unless a float WAV was asked for, so a FLAC input with an output named .wav is refused.
    if (! format.getFileExtensions().contains (target.getFileExtension(), true))
    {
        error = "the output is " + shortName (format) + " like the input; name it " + format.getFileExtensions().joinIntoString (" or ")
                + (command.floatWav ? "" : ", or add --float for a float WAV");
        return open;
    }

    const auto bySndfile = SndfileWriter::isNeededFor (format, bits, floatSamples);
    // The framework's list of bit depths counts only when the framework does the writing.
    if (! bySndfile && ! format.getPossibleBitDepths().contains (bits))
    {
        error = shortName (format) + " cannot be written at " + juce::String (bits) + " bits; add --float for a 32-bit float WAV";
        return open;
    }

    auto stream = std::make_unique<OutputFile> (temporary, open.status);
    if (! stream->openedOk())
    {
        error = "cannot be written: " + open.status->getErrorMessage();
        return open;
    }

    // Ownership stays here until a writer exists. If none can be made, the unique_ptr still closes
    // the stream on return.
    auto* rawStream = stream.get();
    if (bySndfile)
        open.writer = SndfileWriter::create (rawStream, format, reader.sampleRate, reader.numChannels, floatSamples);
    else
        open.writer.reset (format.createWriterFor (rawStream, reader.sampleRate, reader.numChannels, bits, {}, flacQualityOption));
    if (open.writer == nullptr)
    {
        error = "cannot be written as " + shortName (format);
        return open;
    }

    static_cast<void> (stream.release()); // the writer owns it now
    return open;
}

// Renders one input and reports its own failure, so the caller needs only the result. Each early
// return leaves the target as it was, because the target is touched only by the commit near the
// end.
RenderBatch::Result RenderBatch::renderOne (int index)
{
    const auto& name = command.inputNames[index];
    juce::String error;

    auto opened = formats.open (command.inputs[index], error);
    if (opened.reader != nullptr)
        error = FileRenderer::checkPlayable (*opened.reader);
    if (error.isNotEmpty())
    {
        report (name, error);
        return Result::failed;
    }

    const auto output = outputFor (index);
    const auto outputName = displayName (output);
    if (const auto problem = checkOutput (index, output); problem.isNotEmpty())
    {
        report (outputName, problem);
        return Result::failed;
    }

    auto& reader = *opened.reader;
    // Declared before the writer so that it is destroyed after it: on an early return the stream
    // is closed first and the temporary file deleted next.
    PendingOutput pending (output);
    auto open = createWriter (*opened.format, reader, output, pending.file(), error);
    if (open.writer == nullptr)
    {
        report (outputName, error);
        return Result::failed;
    }

    const bool plotting = command.plot != juce::File();
    juce::int64 clipped = 0;
    // Null spectra tell the renderer that no picture is wanted. The same two objects serve every
    // input, which is how the picture comes to cover the batch.
    const FileRenderer::Observers observers { &progress, plotting ? &inputSpectrum : nullptr, plotting ? &outputSpectrum : nullptr, &clipped };
    progress.startFile (command.inputs[index].getFileName(), (double) reader.lengthInSamples / reader.sampleRate);
    const auto outcome = FileRenderer (command.settings).render (reader, *open.writer, observers, error);
    progress.endFile();

    if (outcome == FileRenderer::Outcome::interrupted)
    {
        report (outputName, "interrupted; nothing was written");
        return Result::interrupted;
    }

    // A failed write says why, as the system put it (a full disk, a file-size limit).
    const auto writeFailed = [&] {
        report (outputName, "cannot be written: " + open.status->getErrorMessage());
        return Result::failed;
    };

    if (outcome == FileRenderer::Outcome::failed)
    {
        // The stream's status is looked at first, because it holds the system's reason for a
        // failed write. If it is clean, the failure lies elsewhere and the renderer's message is
        // used.
        if (open.status->failed())
            return writeFailed();

        report (name, error);
        return Result::failed;
    }

    // Read now, because the writer is gone after the reset below.
    const auto integerOutput = ! open.writer->isFloatingPoint();
    // Closing the writer finishes the file (headers, seek tables); then its stream tells.
    open.writer.reset();
    if (open.status->failed())
        return writeFailed();

    // A float file can hold values beyond full scale, so the warning is for integer outputs.
    if (clipped > 0 && integerOutput)
        report (outputName, juce::String (clipped) + " samples clipped at full scale; lower --out-level or add --float");

    if (! pending.commit (command.force, error))
    {
        report (outputName, error);
        return Result::failed;
    }

    // Recorded only after the commit, so an output that failed does not block a later input with
    // the same name.
    written.add (output);
    lastRendered = command.inputs[index].getFileName();
    ++rendered;
    return Result::done;
}

bool RenderBatch::writePlot (juce::String& error)
{
    const auto title = "Copper Lantern: long-term spectrum of "
                       + (rendered == 1 ? lastRendered : juce::String (rendered) + " files");
    const std::vector<SpectrumPlot::Curve> curves {
        { inputSpectrum.levelsDb(), "input", SpectrumPlot::inputColour() },
        { outputSpectrum.levelsDb(), "output: " + command.settings.describe(), SpectrumPlot::colourForVoice (command.settings.voiceLabel()) },
    };
    const auto image = SpectrumPlot::draw (title, curves);

    // The inner block closes the stream before the commit moves the file. Flushing before the
    // status is read brings out write errors still waiting in the stream's buffer.
    PendingOutput pending (command.plot);
    {
        juce::FileOutputStream stream (pending.file());
        juce::PNGImageFormat png;
        if (stream.failedToOpen() || ! png.writeImageToStream (image, stream) || (stream.flush(), stream.getStatus().failed()))
        {
            error = "cannot be written: " + stream.getStatus().getErrorMessage();
            return false;
        }
    }
    return pending.commit (command.force, error);
}
