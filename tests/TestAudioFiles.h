#pragma once

// Audio files written and read back, in every format the renderer takes (FLAC needs the codecs:
// only the tests that read or write files link them).

#include "TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace test
{
    /** Writes a signal as WAV, AIFF or FLAC (after the file's extension), 32-bit unless told. */
    inline void writeAudio (const juce::File& file, const Signal& signal, double rate, int bits = 32)
    {
        file.deleteFile(); // a FileOutputStream would append to it
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormat> format;

        if (file.hasFileExtension (".flac")) format = std::make_unique<juce::FlacAudioFormat>();
        else if (file.hasFileExtension (".aif;.aiff")) format = std::make_unique<juce::AiffAudioFormat>();
        else format = std::make_unique<juce::WavAudioFormat>();

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned) signal.size(), bits, {}, 0));
        ASSERT_NE (writer, nullptr) << file.getFullPathName();
        stream.release();

        std::vector<const float*> channels;
        for (auto& c : signal)
            channels.push_back (c.data());

        writer->writeFromFloatArrays (channels.data(), (int) channels.size(), (int) signal[0].size());
    }

    /** An audio file as it reads back: its samples and format. */
    struct Audio
    {
        Signal signal;
        double rate = 0;
        unsigned bits = 0;
        bool isFloat = false;
    };

    inline Audio readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Audio audio;

        if (reader == nullptr)
            return audio;

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        audio.signal.resize ((size_t) buffer.getNumChannels());

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            audio.signal[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());

        audio.rate = reader->sampleRate;
        audio.bits = reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        return audio;
    }
}
