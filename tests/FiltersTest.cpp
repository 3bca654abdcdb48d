#include "TestSignals.h"
#include "dsp/Compressor.h"
#include "dsp/Filters.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/OutputStage.h"
#include "dsp/OversampledSaturation.h"
#include "dsp/StereoFilter.h"
#include "dsp/Transformer.h"

#include <gtest/gtest.h>
#include <cstring>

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
    filter.prepare ({ 48000.0, 512, 2 });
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
    filter.prepare ({ 48000.0, 512, 2 });
    filter.setFrequency (30.0);
    EXPECT_NEAR (toneGain (filter, 1000.0, 48000.0), 1.0, 1.0e-3);

    filter.prepare ({ 48000.0, 512, 2 });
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

    filter.prepare ({ 8000.0, 512, 2 }); // keeps the stored value as it is
    EXPECT_DOUBLE_EQ (filter.getFrequency(), 0.499 * 44100.0);

    filter.setFrequency (30000.0);
    EXPECT_DOUBLE_EQ (filter.getFrequency(), 0.499 * 8000.0);
}

TEST (SelectorFilter, DesignsAHighPassAndABandPassAtOneFrequency)
{
    SelectorFilter filter;
    filter.prepare ({ 44100.0, 512, 2 });
    filter.setFrequencyAndQ (18.5, 1.0);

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
    auto expectedGain = [&] (double frequency) {
        return filter.getHighPass().getCoefficients().getMagnitudeForFrequency (frequency, 44100.0)
               * filter.getBandPass().getCoefficients().getMagnitudeForFrequency (frequency, 44100.0);
    };

    for (auto frequency : { 4.0, 18.5, 500.0 })
    {
        filter.prepare ({ 44100.0, 512, 2 });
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

TEST (Units, ResetIsAFreshStart)
{
    // Every unit of the audio path, set up to keep state (filters ringing, the clipper's levels
    // sagging, the compressor's envelope up, the oversampler's histories full), then reset: what
    // follows is what a unit prepared afresh with the same settings gives, bit for bit.
    const juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };
    const auto toFrames = [] (const test::Signal& signal) {
        std::vector<StereoSample> frames (signal[0].size());
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = StereoSample { signal[0][i], signal[1][i] };
        return frames;
    };
    const auto before = toFrames (test::noise (2, 512, 0.9f, 11));
    const auto after = toFrames (test::noise (2, 512, 0.5f, 12));

    const auto check = [&] (const char* name, auto makeUnit, auto process) {
        auto used = makeUnit();
        auto fresh = makeUnit();

        auto frames = before;
        process (*used, frames);
        used->reset();

        auto expected = after, actual = after;
        process (*fresh, expected);
        process (*used, actual);
        EXPECT_EQ (std::memcmp (actual.data(), expected.data(), actual.size() * sizeof (StereoSample)), 0) << name;
    };

    check (
        "transformer",
        [&] { auto unit = std::make_unique<Transformer>(); unit->setImpedance (1.0); unit->setTuning (40.0); unit->prepare (spec); return unit; },
        [] (Transformer& unit, std::vector<StereoSample>& frames) { unit.process (frames.data(), (int) frames.size()); });

    check (
        "saturation",
        [&] { auto unit = std::make_unique<OversampledSaturation>(); unit->setSaturationGain (8.0); unit->setBlend (0.7);
                 unit->setAmount (1.0); unit->setThreshold (-20.0); unit->prepare (spec); return unit; },
        [] (OversampledSaturation& unit, std::vector<StereoSample>& frames) { unit.process (frames.data(), (int) frames.size(), 2); });

    check (
        "output stage",
        [&] { auto unit = std::make_unique<OutputStage>(); unit->prepare (spec); unit->setLowCut (120.0); unit->setAirGain (3.0);
                 unit->setLiftGain (0.5); unit->setOutputGain (0.7); unit->reset(); return unit; },
        [] (OutputStage& unit, std::vector<StereoSample>& frames) { unit.process (frames.data(), (int) frames.size()); });

    check (
        "compressor",
        [&] { auto unit = std::make_unique<Compressor>(); unit->setAmount (1.0); unit->setThreshold (-20.0); unit->prepare (spec); return unit; },
        [] (Compressor& unit, std::vector<StereoSample>& frames) { unit.process (frames.data(), (int) frames.size(), 2); });

    check (
        "oversampler",
        [&] { auto unit = std::make_unique<HalfBandOversampler> (192000.0); unit->prepare (spec); return unit; },
        [] (HalfBandOversampler& unit, std::vector<StereoSample>& frames) {
            auto* up = unit.processSamplesUp (frames.data(), (int) frames.size());
            for (int i = 0; i < 4 * (int) frames.size(); ++i)
                up[i] = up[i] * up[i]; // something for the way down to bring back
            unit.processSamplesDown (frames.data(), (int) frames.size());
        });
}
