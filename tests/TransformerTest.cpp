/*
 * Holds `Transformer` to fixed expectations: per-path levels and band Q for given impedances, its
 * shaping polynomials, the clamp of tuning to 0.499 of the rate, a harmonic-gain glide of about
 * 480 samples at 48 kHz, silence and mono input, and the level of sines far below and far above a
 * 40 Hz tuning. Every test builds its unit through `preparedTransformer`, which prepares before
 * applying the settings.
 */
#include "TestSignals.h"
#include "dsp/Transformer.h"

#include <gtest/gtest.h>

namespace
{
    /** A transformer prepared at a rate and block size, with its filters designed for a setting. */
    std::unique_ptr<Transformer> preparedTransformer (double rate, int blockSize, double impedance, double tuning = 18.5)
    {
        // Prepared for two channels first, then impedance and tuning are set; tuning defaults to
        // 18.5.
        auto transformer = std::make_unique<Transformer>();
        transformer->prepare ({ rate, (juce::uint32) blockSize, 2 });
        transformer->setImpedance (impedance);
        transformer->setTuning (tuning);
        return transformer;
    }
}

TEST (Transformer, PathLevelsAndBandQFollowTheImpedance)
{
    struct Case
    {
        double impedance, q;
        double levels[4];
    };
    // Each case gives an impedance, the band Q it must produce and the decibel level of each of
    // the four paths.
    const Case cases[] = {
        { 0.0, 1.0, { -33.0, -24.0, -52.0, -42.0 } },
        { 1.0, 4.0, { -9.0, 12.0, -8.0, -9.0 } },
        { 0.5, 2.5, { -21.0, -6.0, -30.0, -25.5 } },
    };

    for (const auto& c : cases)
    {
        auto owner = preparedTransformer (48000.0, 64, c.impedance);
        auto& transformer = *owner;

        for (int k = 0; k < Transformer::numPaths; ++k)
        {
            EXPECT_DOUBLE_EQ (Transformer::pathLevelDecibels (k, c.impedance), c.levels[k]);
            // The gain's target is the level as a linear factor, 10^(dB/20); 12 dB gives about
            // 3.981.
            EXPECT_NEAR (transformer.getHarmonicGain (k).getTargetValue(), std::pow (10.0, c.levels[k] / 20.0), 1.0e-12);
        }

        EXPECT_EQ (transformer.getBandFilter().getQ(), c.q);
    }
}

TEST (Transformer, NonlinearitiesMatchTheirExpandedPolynomials)
{
    // Negative values, zero and values beyond ±1 check the signs of both even and odd powers.
    const double xs[] = { -1.3, -0.5, -0.01, 0.0, 0.2, 0.75, 1.6 };

    for (auto x : xs)
    {
        EXPECT_NEAR (Transformer::shape (0, x), -0.25 * x * x, 1.0e-15) << x;
        EXPECT_NEAR (Transformer::shape (1, x), -(4.0 / 27.0) * x * x * x, 1.0e-15) << x;
        EXPECT_NEAR (Transformer::shape (2, x), -(27.0 / 256.0) * std::pow (x, 4.0), 1.0e-15) << x;
        // 1.6 to the ninth is about 68.7, making the product near 3, so rounding needs a looser
        // tolerance.
        EXPECT_NEAR (Transformer::shape (3, x), -(16777216.0 / 387420489.0) * std::pow (x, 9.0), 1.0e-14) << x;
    }
}

TEST (Transformer, TuningIsClampedBelowNyquistInEveryDesign)
{
    // 5000 Hz lies above the 4000 Hz Nyquist limit of 8000 Hz; both filters must land on
    // 0.499·8000 = 3992 Hz.
    auto owner = preparedTransformer (8000.0, 64, 0.0, 5000.0);
    auto& transformer = *owner;
    transformer.reset(); // the tuning's glide ends at once

    EXPECT_DOUBLE_EQ (transformer.getOutputHighPass().getFrequency(), 0.499 * 8000.0);
    EXPECT_DOUBLE_EQ (transformer.getBandFilter().getFrequency(), 0.499 * 8000.0);
}

TEST (Transformer, LevelsGlideOverTenMillisecondsAndSameValueDoesNotRestart)
{
    auto owner = preparedTransformer (48000.0, 512, 1.0);
    auto& transformer = *owner;

    // 479 samples at 48 kHz fall one short of 10 ms, so the gain must still be gliding.
    juce::AudioBuffer<double> buffer (2, 479);
    buffer.clear();
    test::processPlanar (transformer, buffer, 0, 479);
    EXPECT_TRUE (transformer.getHarmonicGain (1).isSmoothing());

    transformer.setImpedance (1.0); // same target: the ramp goes on where it is
    buffer.clear();
    // This single sample completes the 480-sample ramp, which it can only do if the repeated
    // setImpedance left the ramp running.
    test::processPlanar (transformer, buffer, 0, 1);
    EXPECT_FALSE (transformer.getHarmonicGain (1).isSmoothing());
    EXPECT_DOUBLE_EQ (transformer.getHarmonicGain (1).getCurrentValue(), std::pow (10.0, 12.0 / 20.0));
}

TEST (Transformer, SilenceStaysSilentAndAMonoBufferIsProcessedAlone)
{
    auto owner = preparedTransformer (44100.0, 256, 1.0);
    auto& transformer = *owner;

    juce::AudioBuffer<double> silence (2, 256);
    silence.clear();
    test::processPlanar (transformer, silence, 0, 256);
    // All-zero input must give exactly zero output, not just a small value.
    EXPECT_EQ (silence.getMagnitude (0, 256), 0.0);

    juce::AudioBuffer<double> mono (1, 256);
    for (int i = 0; i < 256; ++i)
        mono.setSample (0, i, 0.8 * std::sin (0.01 * i));

    test::processPlanar (transformer, mono, 0, 256);
    EXPECT_GT (mono.getMagnitude (0, 256), 0.0);
    EXPECT_TRUE (std::isfinite (mono.getMagnitude (0, 256)));
}

TEST (Transformer, AddsLowHarmonicsAndRollsOffBelowTheTuning)
{
    const double fs = 48000.0;
    const int n = 48000;

    auto run = [&] (double frequency) {
        auto owner = preparedTransformer (fs, n, 1.0, 40.0);
        auto& transformer = *owner;

        juce::AudioBuffer<double> buffer (1, n);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, 0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / fs));

        test::processPlanar (transformer, buffer, 0, n);
        // Only the second half is measured, leaving the first half second for the filters to
        // settle.
        return buffer.getMagnitude (0, n / 2, n / 2);
    };

    // An 8 Hz sine at 0.5 must come out below 0.1.
    EXPECT_LT (run (8.0), 0.1); // far below the 40 Hz roll-off
    EXPECT_NEAR (run (2000.0), 0.5, 0.01); // far above the harmonic band: nearly untouched
}
