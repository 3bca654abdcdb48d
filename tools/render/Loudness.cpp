/*
 * Wraps libebur128 behind an untyped pointer. The constructor creates the state when the channel
 * count and rate are usable. add interleaves each block into a preallocated buffer before passing
 * it to the library, and the readings can be taken at any time. Without a state, add does nothing,
 * the loudness and true peak readings give minus infinity, and the range gives NaN.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>

namespace
{
    ebur128_state* meter (void* state) { return static_cast<ebur128_state*> (state); }
}

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, int maxFrames, bool withRangeAndTruePeak)
    : channels (numChannels),
      interleaved ((size_t) (numChannels * maxFrames))
{
    // Only integrated loudness is measured unless the range and true peak are asked for.
    const int mode = withRangeAndTruePeak ? (EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK) : EBUR128_MODE_I;

    // Outside these bounds no state is created, and isValid reports false.
    if (numChannels > 0 && sampleRate >= 1.0 && sampleRate <= 2822400.0)
        state = ebur128_init ((unsigned int) numChannels, (unsigned long) std::lround (sampleRate), mode);
}

LoudnessMeter::~LoudnessMeter()
{
    if (auto* st = meter (state))
        ebur128_destroy (&st);
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int start, int numFrames)
{
    jassert (numFrames * channels <= (int) interleaved.size() && buffer.getNumChannels() == channels);

    if (state == nullptr || numFrames <= 0)
        return;

    for (int c = 0; c < channels; ++c)
    {
        const auto* source = buffer.getReadPointer (c, start);

        // Frame i of channel c goes to index i * channels + c; in stereo, frame 3 of the right
        // channel lands at index 7.
        for (int i = 0; i < numFrames; ++i)
            interleaved[(size_t) (i * channels + c)] = source[i];
    }

    ebur128_add_frames_float (meter (state), interleaved.data(), (size_t) numFrames);
}

double LoudnessMeter::integratedLufs() const
{
    double lufs = -std::numeric_limits<double>::infinity();

    if (state == nullptr || ebur128_loudness_global (meter (state), &lufs) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();

    return lufs;
}

double LoudnessMeter::rangeLu() const
{
    double range = 0.0;

    if (state == nullptr || ebur128_loudness_range (meter (state), &range) != EBUR128_SUCCESS)
        return std::numeric_limits<double>::quiet_NaN();

    return range;
}

double LoudnessMeter::truePeakDbtp() const
{
    double peak = 0.0;

    for (int c = 0; c < channels && state != nullptr; ++c)
    {
        double channelPeak = 0.0;

        if (ebur128_true_peak (meter (state), (unsigned int) c, &channelPeak) != EBUR128_SUCCESS)
            return std::numeric_limits<double>::quiet_NaN();

        peak = std::max (peak, channelPeak);
    }

    // A linear peak of 0.5 gives about -6.02 dBTP. A zero peak, from silence or from no state
    // (where the loop never runs), gives minus infinity.
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}
