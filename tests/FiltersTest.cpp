#include "TestHelpers.h"

using Design = juce::dsp::IIR::ArrayCoefficients<double>;

namespace
{
    /** Runs a buffer of one tone through a filter and returns the output's steady amplitude. */
    template <typename Filter>
    double toneGain (Filter& filter, double frequency, double sampleRate)
    {
        const int n = (int) sampleRate; // one second: long enough for a 20 Hz corner to settle
        juce::AudioBuffer<double> buffer (1, n);

        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        test::processPlanar (filter, buffer, 0, n);

        // RMS of the settled second half, as an amplitude (a sampled peak can miss the crest).
        return std::sqrt (2.0) * buffer.getRMSLevel (0, n / 2, n / 2);
    }
}

TEST (HiPass, TwoEqualSectionsAtTwoThirdsOfTheCorner)
{
    HiPass filter;
    filter.prepare (48000.0);
    filter.setFrequency (30.0);
    EXPECT_EQ (filter.getFrequency(), 30.0);

    // Two identical second-order sections at 20 Hz with Q 0.777777: each passes Q at its corner
    // and 0.979 at the nominal 30 Hz; together the low cut falls 24 dB an octave well below.
    const auto& first = filter.getFirstStage().getCoefficients();
    const auto& second = filter.getSecondStage().getCoefficients();
    EXPECT_EQ (first.coefficients, second.coefficients);
    EXPECT_NEAR (first.getMagnitudeForFrequency (19.99998, 48000.0), 0.777777, 1.0e-3);
    EXPECT_NEAR (first.getMagnitudeForFrequency (30.0, 48000.0), 0.9790, 1.0e-3);

    const auto both = [&] (double hz) { return first.getMagnitudeForFrequency (hz, 48000.0) * second.getMagnitudeForFrequency (hz, 48000.0); };
    EXPECT_NEAR (juce::Decibels::gainToDecibels (both (1.0) / both (2.0)), -24.0, 0.2);
}

TEST (HiPass, PassesTheMidrangeAndRemovesDC)
{
    HiPass filter;
    filter.prepare (48000.0);
    filter.setFrequency (30.0);
    EXPECT_NEAR (toneGain (filter, 1000.0, 48000.0), 1.0, 1.0e-3);

    filter.prepare (48000.0);
    juce::AudioBuffer<double> dc (2, 48000);
    dc.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 1.0, 48000);

    test::processPlanar (filter, dc, 0, 48000);
    EXPECT_LT (dc.getMagnitude (40000, 8000), 1.0e-6);
}

TEST (HiPass, ClampsBelowNyquistWhenSetButNotWhenPrepared)
{
    HiPass filter;
    filter.setFrequency (30000.0);
    EXPECT_DOUBLE_EQ (filter.getFrequency(), 0.499 * 44100.0);

    filter.prepare (8000.0); // keeps the stored value as it is
    EXPECT_DOUBLE_EQ (filter.getFrequency(), 0.499 * 44100.0);

    filter.setFrequency (30000.0);
    EXPECT_DOUBLE_EQ (filter.getFrequency(), 0.499 * 8000.0);
}

TEST (SelectorFilter, DesignsAHighPassAndABandPassAtOneFrequency)
{
    SelectorFilter filter;
    filter.prepare (44100.0);
    filter.setFrequency (18.5);
    filter.setQ (1.0);
    filter.updateCoefficients();

    // A Butterworth high-pass (-3 dB at its corner) and a band-pass at the same frequency, whose
    // peak passes unchanged and whose skirts are down 3 dB a bandwidth (frequency / Q) apart.
    const auto& highPass = filter.getHighPass().getCoefficients();
    const auto& bandPass = filter.getBandPass().getCoefficients();
    EXPECT_NEAR (highPass.getMagnitudeForFrequency (18.5, 44100.0), 1.0 / std::sqrt (2.0), 1.0e-3);
    EXPECT_NEAR (bandPass.getMagnitudeForFrequency (18.5, 44100.0), 1.0, 1.0e-6);
    const auto lowerEdge = 18.5 * (std::sqrt (1.25) - 0.5), upperEdge = 18.5 * (std::sqrt (1.25) + 0.5);
    EXPECT_NEAR (bandPass.getMagnitudeForFrequency (lowerEdge, 44100.0), 1.0 / std::sqrt (2.0), 2.0e-3);
    EXPECT_NEAR (bandPass.getMagnitudeForFrequency (upperEdge, 44100.0), 1.0 / std::sqrt (2.0), 2.0e-3);

    // Processing follows the two designs in series: the band passes, both skirts are cut.
    auto expectedGain = [&] (double frequency)
    {
        return filter.getHighPass().getCoefficients().getMagnitudeForFrequency (frequency, 44100.0)
             * filter.getBandPass().getCoefficients().getMagnitudeForFrequency (frequency, 44100.0);
    };

    for (auto frequency : { 4.0, 18.5, 500.0 })
    {
        filter.prepare (44100.0);
        EXPECT_NEAR (toneGain (filter, frequency, 44100.0), expectedGain (frequency), 0.01 * expectedGain (frequency)) << frequency;
    }

    EXPECT_NEAR (expectedGain (18.5), 1.0 / std::sqrt (2.0), 0.01); // the high-pass's own corner
    EXPECT_LT (expectedGain (4.0), 0.02 * expectedGain (18.5));
    EXPECT_LT (expectedGain (500.0), 0.06 * expectedGain (18.5));
}

TEST (StereoFilter, RedesignWritesInPlace)
{
    StereoFilter filter;
    const auto* before = &filter.getCoefficients();
    filter.setDesign (Design::makeLowShelf (48000.0, 60.0, 0.46, 2.0));

    EXPECT_EQ (&filter.getCoefficients(), before);
    EXPECT_NEAR (filter.getCoefficients().getMagnitudeForFrequency (1.0, 48000.0), 2.0, 1.0e-3);
}
