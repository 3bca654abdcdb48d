// Output files as a render writes them (see OutputFile.h).

#include "OutputFile.h"

#include "AudioInput.h"

#include <atomic>

#include <unistd.h>

std::unique_ptr<juce::AudioFormat> formatForOutput (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    // clang-format off
    if (extension == ".wav")                          return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")  return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac")                         return std::make_unique<juce::FlacAudioFormat>();
    // clang-format on
    return nullptr;
}

namespace
{
    /** A name for the file being written next to `output`, unique to this process and call. */
    juce::File temporaryFor (const juce::File& output)
    {
        static std::atomic<juce::uint32> serial { 0 };
        return output.getSiblingFile ("." + output.getFileName() + ".tmp-" + juce::String ((int) getpid()) + "-"
                                      + juce::String::toHexString ((juce::int64) serial++));
    }
}

OutputFile::OutputFile (const juce::File& file)
    : destination (file), temporary (temporaryFor (file)), format (formatForOutput (file))
{
    jassert (format != nullptr); // checked for every file before any is rendered
}

OutputFile::~OutputFile()
{
    writer.reset();

    if (! committed)
        temporary.deleteFile();
}

juce::AudioFormatWriter* OutputFile::open (double sampleRate, int numChannels, int bitsPerSample)
{
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);

    if (stream->openedOk())
    {
        writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

        if (writer != nullptr)
            stream.release(); // the writer owns it now
    }

    return writer.get();
}

bool OutputFile::commit (bool everythingWritten, juce::int64 numFrames, int numChannels)
{
    writer.reset(); // finishes the file's header
    auto complete = everythingWritten;

    if (complete)
    {
        std::unique_ptr<juce::AudioFormatReader> check (format->createReaderFor (temporary.createInputStream().release(), true));
        complete = check != nullptr && check->lengthInSamples == numFrames
                   && (int) check->numChannels == numChannels && ! isCutShort (*check, temporary, *format);
    }

    committed = complete && temporary.moveFileTo (destination);
    return committed;
}
