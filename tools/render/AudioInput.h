#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** An input file opened for rendering: JUCE's reader for it, checked against what the file
    really holds.

    - A WAV whose data chunk's size is 0xFFFFFFFF was written by a streaming writer (sox, ffmpeg
      and others writing to a pipe) that could not go back to fill the size in: its audio runs to
      the end of the file, and that is what is read.
    - A WAV or AIFF without its audio chunk inside the file (a header that points past the end)
      cannot be read, though JUCE opens it as an empty file.
    - An uncompressed file whose header promises more frames than it holds is cut short (an
      interrupted copy): rendering it would pad the end with silence. */
struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error; // why the file cannot be rendered, when there is no reader
};

/** Opens file (shown as name in messages) with the formats given. */
[[nodiscard]] AudioInput openAudioInput (juce::AudioFormatManager& formats, const juce::File& file, const juce::String& name);

/** Whether an uncompressed file read by reader holds fewer frames than its header promises. */
[[nodiscard]] bool isCutShort (const juce::AudioFormatReader& reader, const juce::File& file, juce::AudioFormat& format);
