#pragma once

#include <juce_core/juce_core.h>

/** Decodes a whole FLAC file once with libFLAC before it is rendered. The framework's reader
    turns a damaged frame or a missing end into silence without a word; this check tells. */
class FlacIntegrity
{
public:
    /** Why the file cannot be rendered as it is, in a few words (a frame that fails to decode,
        fewer frames than its header promises, audio that differs from its MD5 signature when
        it has one), or an empty string when it decodes whole. */
    static juce::String check (const juce::File&);
};
