#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** An output file written straight through with write(2). A write the disk cuts short goes on
    with the rest, so a full disk or a file-size limit ends in the system's own reason rather
    than a short count that says nothing. The status is shared, so it can still be read after
    the format writer that owns the stream has closed it. */
class OutputFile final : public juce::OutputStream
{
public:
    OutputFile (const juce::File& file, std::shared_ptr<juce::Result> status);
    ~OutputFile() override;

    bool openedOk() const { return descriptor >= 0; }

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool failWithErrno();

    std::shared_ptr<juce::Result> status;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
