/*
 * Holds a stereo ring of one block plus the latency, so the dry input can be read back that many
 * samples late. prepare or setLatency sizes it; each block, write stores the input, read fetches
 * the delayed frames and advance moves on.
 */
#include "BypassDelay.h"

void BypassDelay::prepare (const juce::dsp::ProcessSpec& spec)
{
    maximumBlockSize = static_cast<int> (spec.maximumBlockSize);
    allocate();
}

void BypassDelay::setLatency (int samples)
{
    latency = std::max (0, samples);

    if (maximumBlockSize > 0)
        allocate();
}

void BypassDelay::allocate()
{
    length = maximumBlockSize + latency;
    ring.setSize (2, length);
    reset();
}

void BypassDelay::reset() noexcept
{
    ring.clear();
    writePosition = 0;
}

void BypassDelay::release()
{
    ring.setSize (0, 0);
    maximumBlockSize = 0;
    length = 0;
    writePosition = 0;
}

void BypassDelay::read (juce::AudioBuffer<float>& io, int numChannels) const noexcept
{
    const auto numFrames = io.getNumSamples();
    // Example: block 512 and latency 100 give a length of 612; with writePosition 0, reading
    // starts at 512, and after 100 frames the copy wraps to 0.
    const auto readPosition = (writePosition + length - latency) % length;
    const auto firstPart = std::min (numFrames, length - readPosition);

    for (int c = 0; c < numChannels; ++c)
    {
        io.copyFrom (c, 0, ring, c, readPosition, firstPart);

        if (firstPart < numFrames)
            io.copyFrom (c, firstPart, ring, c, 0, numFrames - firstPart);
    }
}
