#include "AudioInput.h"

namespace
{
    /** Where a WAV's or an AIFF's audio chunk starts, and how long it says it is. */
    struct SoundChunk
    {
        bool found = false;
        juce::int64 dataStart = 0;
        juce::uint32 declaredBytes = 0;
    };

    /** Walks the file's chunks from the start (at most a few thousand, each header checked to lie
        within the file) to the audio chunk: "data" in a RIFF WAVE, "SSND" in a FORM AIFF/AIFC. */
    SoundChunk findSoundChunk (juce::InputStream& in)
    {
        char header[12] {};

        if (in.read (header, 12) != 12)
            return {};

        const auto riff = std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVE", 4) == 0;
        const auto aiff = std::memcmp (header, "FORM", 4) == 0 && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0);

        if (! riff && ! aiff)
            return {};

        const auto fileSize = in.getTotalLength();
        juce::int64 position = 12;

        for (int chunks = 0; chunks < 4096 && position + 8 <= fileSize; ++chunks)
        {
            char id[4] {};
            in.setPosition (position);

            if (in.read (id, 4) != 4)
                break;

            const auto size = (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());

            if (std::memcmp (id, riff ? "data" : "SSND", 4) == 0)
            {
                // An AIFF's sound data begins after the chunk's offset and block size.
                const auto start = position + 8 + (aiff ? 8 : 0);
                return { start <= fileSize, start, size };
            }

            position += 8 + (juce::int64) size + (size & 1);
        }

        return {};
    }

    bool isUncompressedFile (juce::AudioFormat& format)
    {
        return dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr
               || dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr;
    }
}

bool isCutShort (const juce::AudioFormatReader& reader, const juce::File& file, juce::AudioFormat& format)
{
    if (format.isCompressed())
        return false;

    const auto bytesPerFrame = (juce::int64) reader.numChannels * (reader.bitsPerSample / 8);
    return reader.lengthInSamples * bytesPerFrame > file.getSize();
}

AudioInput openAudioInput (juce::AudioFormatManager& formats, const juce::File& file, const juce::String& name)
{
    AudioInput input;
    input.reader.reset (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    auto& reader = input.reader;

    if (reader == nullptr)
        return { nullptr, "cannot read '" + name + "' as WAV, AIFF or FLAC audio" };

    juce::AudioFormat* format = nullptr;

    for (auto* candidate : formats)
        if (candidate->getFormatName() == reader->getFormatName())
            format = candidate;

    if (format == nullptr || ! isUncompressedFile (*format))
        return input;

    const auto chunk = [&] {
        juce::FileInputStream in (file);
        return in.openedOk() ? findSoundChunk (in) : SoundChunk {};
    }();

    if (! chunk.found)
        return { nullptr, "cannot read '" + name + "': it holds no audio where its header says (past its end)" };

    const auto bytesPerFrame = (juce::int64) reader->numChannels * (reader->bitsPerSample / 8);

    // A streaming writer's WAV: the audio is whatever follows the header.
    if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr && chunk.declaredBytes == 0xffffffffu && bytesPerFrame > 0)
        reader->lengthInSamples = juce::jmax ((juce::int64) 0, file.getSize() - chunk.dataStart) / bytesPerFrame;

    if (isCutShort (*reader, file, *format))
        return { nullptr, "'" + name + "' is truncated: its header promises " + juce::String (reader->lengthInSamples)
                              + " frames that the file does not hold" };

    return input;
}
