#pragma once

// The output side of a render: which format a file's name asks for, and writing it so that a
// failed or interrupted render never leaves a partial file where the output belongs.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The format a file's extension names (.wav, .aif/.aiff, .flac), or null. */
[[nodiscard]] std::unique_ptr<juce::AudioFormat> formatForOutput (const juce::File& file);

/** An audio file written into a hidden temporary beside it, named for this process and call,
    which replaces the file only once it reads back complete. Whatever does not get that far is
    deleted, the temporary included. */
class OutputFile
{
public:
    /** For a file whose format formatForOutput knows. */
    explicit OutputFile (const juce::File& destination);
    ~OutputFile();

    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    /** The writer into the temporary, or null when it cannot be made. */
    [[nodiscard]] juce::AudioFormatWriter* open (double sampleRate, int numChannels, int bitsPerSample);

    /** Finishes the file and puts it in place when everything was written (a full disk can take
        part of the last write without reporting it, so it is read back first: it must have the
        frames and channels given). False when it is not in place. */
    [[nodiscard]] bool commit (bool everythingWritten, juce::int64 numFrames, int numChannels);

private:
    juce::File destination, temporary;
    std::unique_ptr<juce::AudioFormat> format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool committed = false;
};
