#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** EBU R 128 loudness of a stream of audio (ITU-R BS.1770), measured by libebur128 as it is fed.
    Silence measures minus infinity. */
class LoudnessMeter
{
public:
    /** withRangeAndTruePeak adds the loudness range and the true peak to the integrated loudness;
        blocks fed later hold at most maxFrames frames. */
    LoudnessMeter (int numChannels, double sampleRate, int maxFrames, bool withRangeAndTruePeak);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** False when libebur128 could not be set up (out of memory or an unusable rate). */
    [[nodiscard]] bool isValid() const noexcept { return state != nullptr; }

    void add (const juce::AudioBuffer<float>& buffer, int start, int numFrames);

    [[nodiscard]] double integratedLufs() const;
    [[nodiscard]] double rangeLu() const;
    [[nodiscard]] double truePeakDbtp() const;

private:
    // libebur128's state, whose type is an unnamed struct that cannot be declared here.
    void* state = nullptr;
    int channels;
    std::vector<float> interleaved;
};
