#include "TestSignals.h"
#include "dsp/Glide.h"
#include "dsp/OversampledSaturation.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

TEST (OversampledSaturation, FactorBringsTheRateClosestTo192k)
{
    struct Case
    {
        double rate;
        int factor;
    };
    const Case cases[] = {
        { 8000, 32 },
        { 11025, 16 },
        { 16000, 16 },
        { 22050, 8 },
        { 24000, 8 },
        { 32000, 8 },
        { 44100, 4 },
        { 48000, 4 },
        { 88200, 2 },
        { 96000, 2 },
        { 176400, 1 },
        { 192000, 1 },
        { 384000, 1 },
    };

    for (const auto& c : cases)
    {
        OversampledSaturation unit;
        unit.prepare ({ c.rate, 64, 2 });
        EXPECT_EQ (unit.getOversamplingFactor(), c.factor) << c.rate;
        EXPECT_EQ (unit.getOversampledRate(), c.factor * c.rate) << c.rate;

        EXPECT_EQ (unit.getLatencyInSamples() > 0.0, c.factor > 1) << c.rate;
    }
}

namespace
{
    SaturatorState stateAt (double rate, double capsScale, double biasScale, bool soft)
    {
        SaturatorState state;
        state.prepare (rate);
        state.caps.setTarget (capsScale);
        state.biasScale.setTarget (biasScale);
        state.reset(); // the scales at once, not gliding there
        state.soft = soft;
        return state;
    }
}

TEST (Clipper, BelowTheKneeNothingMoves)
{
    auto state = stateAt (192000.0, 1.0, 1.0, false);

    for (int i = 0; i < 1000; ++i)
    {
        const auto x = 0.05 * SaturatorState::inputScale * std::sin (0.01 * i);
        EXPECT_EQ (state.clip (x), x);
    }

    EXPECT_EQ (state.bias, 0.0);
    EXPECT_DOUBLE_EQ (state.positiveLevel, SaturatorState::restPositive);
    EXPECT_DOUBLE_EQ (state.negativeLevel, SaturatorState::restNegative);
}

TEST (Clipper, LevelsSagWithTheirTimeConstantsAndRecover)
{
    const double fs = 192000.0;
    auto state = stateAt (fs, 1.0, 1.0, false);

    // The first loud sample is held at the rest level.
    EXPECT_NEAR (state.clip (0.9), SaturatorState::restPositive, 1.0e-3);

    // Sustained positive level: the positive clip level falls to 1/e of its way in 8 ms.
    state = stateAt (fs, 1.0, 1.0, false);
    for (int i = 0; i < (int) (0.008 * fs); ++i)
        state.clip (0.9);

    const auto expectedPositive = SaturatorState::saggedPositive
                                  + (SaturatorState::restPositive - SaturatorState::saggedPositive) * std::exp (-1.0);
    EXPECT_NEAR (state.positiveLevel, expectedPositive, 1.0e-3);

    // Sustained negative level: 12 ms for the negative side.
    state = stateAt (fs, 1.0, 1.0, false);
    for (int i = 0; i < (int) (0.012 * fs); ++i)
        state.clip (-0.9);

    const auto expectedNegative = SaturatorState::saggedNegative
                                  + (SaturatorState::restNegative - SaturatorState::saggedNegative) * std::exp (-1.0);
    EXPECT_NEAR (state.negativeLevel, expectedNegative, 1.0e-3);

    // Silence brings both back to rest.
    for (int i = 0; i < (int) fs; ++i)
        state.clip (0.0);

    EXPECT_NEAR (state.positiveLevel, SaturatorState::restPositive, 1.0e-6);
    EXPECT_NEAR (state.negativeLevel, SaturatorState::restNegative, 1.0e-6);
}

TEST (Clipper, BiasDriftsNegativeOverAboutOneSecond)
{
    const double fs = 192000.0;
    auto state = stateAt (fs, 1.0, 1.0, false);

    // |x| = 0.5 is 0.411 above the knee: the bias heads for -1.5 * 0.411.
    const auto target = SaturatorState::biasDepth * (0.5 - SaturatorState::knee);
    for (int i = 0; i < (int) fs; ++i)
        state.clip (i % 2 == 0 ? 0.5 : -0.5);

    EXPECT_NEAR (state.bias, target * (1.0 - std::exp (-1.0)), 0.01);

    // Far above the knee the target is limited to -1.5.
    state = stateAt (fs, 0.0, 0.0, false);
    state.clip (3.0);
    EXPECT_NEAR (state.bias, SaturatorState::biasDepth, 1.0e-9);
}

TEST (Clipper, ZeroCapScaleMakesTheLevelsJump)
{
    auto state = stateAt (192000.0, 0.0, 1.0, false);
    state.clip (0.5);
    EXPECT_DOUBLE_EQ (state.positiveLevel, SaturatorState::saggedPositive);
    state.clip (-0.5);
    EXPECT_DOUBLE_EQ (state.negativeLevel, SaturatorState::saggedNegative);
}

TEST (Clipper, SoftClippingStaysWithinOnePointEightTimesTheLevel)
{
    auto state = stateAt (192000.0, 1.0, 1.0, true);
    juce::Random random (7);

    for (int i = 0; i < 200000; ++i)
    {
        const auto x = (random.nextDouble() * 2.0 - 1.0) * 4.0;
        const auto y = state.clip (x);
        const auto level = x + state.bias >= 0.0 ? state.positiveLevel : state.negativeLevel; // side chosen after the bias
        ASSERT_LE (std::abs (y), SaturatorState::softSpan * std::abs (level) + 1.0e-12) << i;
    }

    // Slope 1 around zero.
    auto quiet = stateAt (192000.0, 1.0, 1.0, true);
    EXPECT_NEAR (quiet.clip (1.0e-4), 1.0e-4, 1.0e-9);
}

TEST (OversampledSaturation, QuietSineAtZeroDecibelsPassesUnchanged)
{
    OversampledSaturation unit;
    unit.prepare ({ 44100.0, 4096, 1 });
    EXPECT_EQ (unit.getOversampledRate(), 176400.0);

    juce::AudioBuffer<double> buffer (1, 4096);
    for (int i = 0; i < 4096; ++i)
        buffer.setSample (0, i, 0.05 * std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / 44100.0));

    test::processPlanar (unit, buffer);

    // Only the oversampling filters act: the level comes back after the latency.
    EXPECT_NEAR (buffer.getMagnitude (0, 2048, 2048), 0.05, 0.0005);
    EXPECT_EQ (unit.getSaturator().bias[0], 0.0);
}

TEST (OversampledSaturation, SustainedDriveSagsTheLevelsAndSilenceRestoresThem)
{
    OversampledSaturation unit;
    unit.setSaturationGain (100.0); // "gain" at 20 dB
    unit.prepare ({ 48000.0, 4800, 2 });

    juce::AudioBuffer<double> buffer (2, 4800);
    auto run = [&] (double amplitude) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4800; ++i)
                buffer.setSample (c, i, amplitude * std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / 48000.0));

        test::processPlanar (unit, buffer);
    };

    run (1.0); // 100 ms of a full-scale sine
    const auto& state = unit.getSaturator();
    // A sine is above the knee only part of each cycle, so the levels sag part of the way.
    EXPECT_LT (state.positiveLevel[0], SaturatorState::restPositive - 0.03);
    EXPECT_GT (state.negativeLevel[0], SaturatorState::restNegative + 0.03);
    EXPECT_LT (state.bias[0], -0.05);

    for (int i = 0; i < 50; ++i) // five seconds of silence
        run (0.0);

    EXPECT_NEAR (state.positiveLevel[0], SaturatorState::restPositive, 1.0e-6);
    EXPECT_NEAR (state.negativeLevel[0], SaturatorState::restNegative, 1.0e-6);
    EXPECT_NEAR (state.bias[0], 0.0, 0.01);
}

// Fully dry, the stage is JUCE's oversampler there and back. Its samples, to within rounding:
// the AVX2 code rounds each multiply-add of the filters once (FMA) where JUCE rounds twice,
// which moves a sample by parts in 10^16 of the signal's peak (-300 dB and below); the baseline
// code gives JUCE's very samples.
TEST (OversampledSaturation, NoBlendGivesTheOversampledRoundTrip)
{
    const int n = 1024;
    OversampledSaturation unit;
    unit.setBlend (0.0);
    unit.setSaturationGain (100.0);
    unit.prepare ({ 48000.0, (juce::uint32) n, 2 });

    juce::dsp::Oversampling<double> reference (2, 2, juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true, true);
    reference.initProcessing ((size_t) n);
    reference.reset();

    juce::AudioBuffer<double> buffer (2, n), expected (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, 0.9 * std::sin (0.03 * i + c));

    expected.makeCopyOf (buffer);

    juce::dsp::AudioBlock<double> expectedBlock (expected);
    test::processPlanar (unit, buffer);
    reference.processSamplesUp (expectedBlock);
    reference.processSamplesDown (expectedBlock);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), expected.getSample (c, i), 1.0e-14) << c << ":" << i;
}

namespace
{
    /** How many doubles lie between two positive doubles. */
    std::int64_t ulpsApart (double a, double b)
    {
        const auto bitsA = __builtin_bit_cast(std::int64_t, a);
        const auto bitsB = __builtin_bit_cast(std::int64_t, b);
        return bitsA > bitsB ? bitsA - bitsB : bitsB - bitsA;
    }
}

// The gliding clip levels, bias and filters take their coefficients from these rather than from
// std::exp and std::tan, which the steady ones use: a coefficient off by more than rounding would
// make a moving knob sound different from a still one.
TEST (Glide, ItsExponentialsAndTangentsAreTheLibrarysToTwoUlps)
{
    const auto checkNegative = [] (double x) {
        if (x < -708.0)
            EXPECT_EQ (glide::expOfNegative (x), 0.0) << x;
        else
            EXPECT_LE (ulpsApart (glide::expOfNegative (x), std::exp (x)), 2) << x;
    };

    for (const auto edge : { 0.0, -0.0, -1.0e-300, -707.0, -708.0, std::nextafter (-708.0, -709.0), -1.0e300 })
        checkNegative (edge);

    juce::Random random (20261214);
    for (int i = 0; i < 200000 && ! ::testing::Test::HasFailure(); ++i)
    {
        // Every scale of exponent from tiny to past underflow.
        checkNegative (-std::pow (10.0, random.nextDouble() * 12.0 - 9.0));
        const auto angle = random.nextDouble() * glide::smallAngle;
        EXPECT_LE (ulpsApart (glide::tanOfSmall (angle), std::tan (angle)), 2) << angle;
    }
}

// The blend's volumes: the glide JUCE's linear smoother makes, to its rounding (which its sums
// gather over a glide's thousands of frames), whatever the targets and however the frames are
// asked for; the same bits frame by frame as in any chunks (the output
// must not depend on the host's blocks), and exactly the target once a glide is over.
TEST (Glide, ALinearRampIsJucesLinearGlideInWhateverChunks)
{
    juce::Random random (42);

    for (int trial = 0; trial < 50; ++trial)
    {
        glide::LinearRamp chunked { 0.25 }, framewise { 0.25 };
        juce::SmoothedValue<double> juces { 0.25 };
        // A few rates too low for a glide of even one frame: those jump.
        const auto rate = trial % 10 == 0 ? 10.0 : 1000.0 + random.nextInt (200000);
        const auto resetAll = [&] {
            for (auto* ramp : { &chunked, &framewise })
                ramp->reset (rate, 0.05);
            juces.reset (rate, 0.05);
        };
        resetAll();

        std::vector<double> values (4096), one (1);
        auto target = 0.25;
        for (int move = 0; move < 8; ++move)
        {
            // A new target now and then, often before the last glide has ended; sometimes the
            // same one again, which changes nothing, and sometimes a reset, which ends the glide.
            const auto choice = random.nextInt (6);
            if (choice == 0)
                resetAll();
            else if (choice > 1)
                target = random.nextDouble() * 2.0 - 0.5;

            chunked.setTargetValue (target);
            framewise.setTargetValue (target);
            juces.setTargetValue (target);

            const auto count = 1 + random.nextInt (juce::jlimit (1, 4096, (int) (rate * 0.08)));
            for (int done = 0; done < count;)
            {
                const auto chunk = juce::jmin (count - done, 1 + random.nextInt (300));
                chunked.nextValues (values.data() + done, chunk);
                done += chunk;
            }

            for (int i = 0; i < count; ++i)
            {
                framewise.nextValues (one.data(), 1);
                const auto expected = juces.getNextValue();
                ASSERT_EQ (values[(size_t) i], one[0]) << "trial " << trial << ", frame " << i;
                ASSERT_NEAR (values[(size_t) i], expected, 1.0e-12) << "trial " << trial << ", frame " << i;
                if (! juces.isSmoothing())
                {
                    ASSERT_EQ (values[(size_t) i], target);
                }
            }
            ASSERT_EQ (chunked.isSmoothing(), juces.isSmoothing());
            ASSERT_EQ (chunked.getCurrentValue(), framewise.getCurrentValue());
        }
    }
}
