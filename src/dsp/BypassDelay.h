#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>

/** The dry input, kept so that a bypass stays in time with the processed signal: what it gives
    back is what came in a latency earlier, the latency being the processed path's, in samples.

    A ring of one block plus the latency holds it. A longer one (it once held a second) costs
    every block a walk through fresh memory, and made one block in a hundred or so markedly
    slower than the rest.
*/
class BypassDelay
{
public:
    BypassDelay() = default;

    /** Sizes the ring for blocks of up to spec.maximumBlockSize frames and the latency, and
        clears it. Allocates; not for the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the ring: the bypass gives silence until input has passed through it. */
    void reset() noexcept;

    /** Frees the ring; the next prepare sizes it again. */
    void release();

    /** The delay in samples. Sizes the ring again once prepared: call it where prepare is
        called, not on the audio thread. */
    void setLatency (int samples);

    [[nodiscard]] int getLatency() const noexcept { return latency; }
    [[nodiscard]] bool isPrepared() const noexcept { return length > 0; }

    /** Calls keep (start, count, left, right) for the runs of the ring that take the next
        numFrames input frames (one run, or two around its end): frames start to start + count
        of the block go to left and right. numFrames is at most the prepared block size. */
    template <typename Keep>
    void write (int numFrames, Keep&& keep) noexcept
    {
        const auto firstPart = std::min (numFrames, length - writePosition);
        keep (0, firstPart, ring.getWritePointer (0, writePosition), ring.getWritePointer (1, writePosition));

        if (firstPart < numFrames)
            keep (firstPart, numFrames - firstPart, ring.getWritePointer (0), ring.getWritePointer (1));
    }

    /** Overwrites the first numChannels channels of io with the input of a latency ago, for
        the io.getNumSamples() frames written last. */
    void read (juce::AudioBuffer<float>& io, int numChannels) const noexcept;

    /** Moves on past the numFrames frames written last. */
    void advance (int numFrames) noexcept { writePosition = (writePosition + numFrames) % length; }

private:
    void allocate();

    juce::AudioBuffer<float> ring;
    int maximumBlockSize = 0;
    int latency = 0;
    int length = 0;
    int writePosition = 0;
};
