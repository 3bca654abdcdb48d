/*
 * Implements StereoFilter, whose two JUCE biquads point at one reference-counted coefficient
 * object, together with a helper that chains two such filters per channel. Because every filter
 * holds the same pointer, a design written through setDesign reaches both channels at once while
 * their state is kept.
 */
#include "StereoFilter.h"

// The straightforward form of this unit, kept to check the optimised one against.
namespace reference
{

    StereoFilter::StereoFilter()
        : coefficients (new Coefficients (1.0, 0.0, 0.0, 1.0, 0.0, 0.0))
    {
        for (auto& filter : filters)
        {
            filter.coefficients = coefficients;
            filter.reset();
        }
    }

    void StereoFilter::setDesign (const Design& design) noexcept
    {
        *coefficients = design;
    }

    void StereoFilter::reset() noexcept
    {
        for (auto& filter : filters)
            filter.reset();
    }

    void StereoFilter::process (int channel, double* samples, int numSamples) noexcept
    {
        jassert (juce::isPositiveAndBelow (channel, maxChannels));

        // The raw pointer is wrapped in a one-channel block over the caller's memory, so no
        // samples are copied.
        double* channels[] = { samples };
        juce::dsp::AudioBlock<double> block (channels, 1, static_cast<size_t> (numSamples));
        filters[static_cast<size_t> (channel)].process (juce::dsp::ProcessContextReplacing<double> (block));
    }

    void StereoFilter::process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
    {
        const auto numChannels = juce::jmin (buffer.getNumChannels(), maxChannels);

        for (int channel = 0; channel < numChannels; ++channel)
            process (channel, buffer.getWritePointer (channel), numSamples);
    }

    void StereoFilter::snapToZero() noexcept
    {
        for (auto& filter : filters)
            filter.snapToZero();
    }

    bool StereoFilter::sharesCoefficients() const noexcept
    {
        // This compares pointers, not values: it is true only while every filter refers to the
        // shared object.
        for (auto& filter : filters)
            if (filter.coefficients != coefficients)
                return false;

        return true;
    }

    void processInSeries (StereoFilter& first, StereoFilter& second,
                          juce::AudioBuffer<double>& buffer, int numSamples) noexcept
    {
        const auto numChannels = juce::jmin (buffer.getNumChannels(), StereoFilter::maxChannels);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);
            // Both filters finish one channel before the next channel starts.
            first.process (channel, samples, numSamples);
            second.process (channel, samples, numSamples);
        }
    }

} // namespace reference
