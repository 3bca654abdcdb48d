/*
 * Checks the compressor's static curve, its amount blend, attack timing, channel linking, the
 * amount glide and pass-through at zero amount, by feeding steady or sine signals through
 * test::processPlanar at 192 kHz. The measured gains are compared with staticGain, a reference
 * model of the limiting curve. makeCompressor sets every value before prepare so that no glide
 * colours the result, and settle takes the gain as the last output sample divided by the constant
 * input level.
 */
#include "TestSignals.h"
#include "dsp/Compressor.h"

#include <gtest/gtest.h>

namespace
{
    // At this rate settle's default 20000 samples last about 0.104 s, and the 10 ms amount glide
    // takes 1920 samples.
    constexpr double fs = 192000.0;

    Compressor makeCompressor (double thresholdDb, double amount, double attack = 0.0, double release = 0.05)
    {
        // Settings made before preparation take effect at once (no amount glide).
        Compressor compressor;
        compressor.setThreshold (thresholdDb);
        compressor.setAttackTime (attack);
        compressor.setReleaseTime (release);
        compressor.setAmount (amount);
        compressor.prepare ({ fs, 4096, 2 });
        return compressor;
    }

    /** Feeds a steady level on every channel and returns the gain of the last sample per channel. */
    std::vector<double> settle (Compressor& compressor, std::vector<double> levels, int numSamples = 20000)
    {
        const auto numChannels = levels.size();
        juce::AudioBuffer<double> buffer ((int) numChannels, numSamples);

        for (size_t c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer ((int) c), levels[c], numSamples);

        test::processPlanar (compressor, buffer);

        std::vector<double> gains;
        for (size_t c = 0; c < numChannels; ++c)
            gains.push_back (levels[c] == 0.0 ? 1.0 : buffer.getSample ((int) c, numSamples - 1) / levels[c]);

        return gains;
    }

    /** The soft-knee limiting curve with p = 17. */
    double staticGain (double level, double threshold)
    {
        constexpr double p = 17.0;
        // Above p / (p - 1) times the threshold, 17/16 = 1.0625 of it, the output is held at the
        // threshold exactly. The knee meets that branch there: both give 16/17.
        if (level > threshold * p / (p - 1.0))
            return threshold / level;

        // At half the threshold the knee's reduction is (0.5 · 16/17)^16 / 17, about 3.4e-7, far
        // below the 0.001 dB that the last check allows.
        return 1.0 - std::pow (level * (p - 1.0) / (p * threshold), p - 1.0) / p;
    }
}

TEST (Compressor, StaticCurveLimitsAtTheThreshold)
{
    const auto threshold = std::pow (10.0, -12.0 / 20.0);

    for (auto relative : { 0.25, 0.5, 0.9, 1.0, 1.0625, 1.2, 2.0, 10.0 })
    {
        auto compressor = makeCompressor (-12.0, 1.0);
        const auto level = relative * threshold;
        const auto gain = settle (compressor, { level })[0];

        EXPECT_NEAR (gain, staticGain (level, threshold), 1.0e-9) << relative;

        // The comparison is strict, so at 1.0625 only the knee formula is checked, not the pinned
        // output level.
        if (relative > 1.0625)
        {
            EXPECT_NEAR (gain * level, threshold, 1.0e-9) << relative;
        }
    }

    // Half the threshold is reduced by less than 0.001 dB.
    auto compressor = makeCompressor (-12.0, 1.0);
    EXPECT_GT (juce::Decibels::gainToDecibels (settle (compressor, { 0.5 * threshold })[0]), -0.001);
}

TEST (Compressor, AmountBlendsTowardsTheCurve)
{
    const auto threshold = std::pow (10.0, -6.0 / 20.0);
    const auto full = staticGain (2.0 * threshold, threshold);

    for (auto amount : { 0.0, 0.25, 0.5, 1.0 })
    {
        auto compressor = makeCompressor (-6.0, amount);
        const auto gain = settle (compressor, { 2.0 * threshold })[0];
        // The reduction scales with the square root of amount. Here full = 0.5, so an amount of
        // 0.25 gives 1 - 0.5 · 0.5 = 0.75.
        EXPECT_NEAR (gain, 1.0 - std::sqrt (amount) * (1.0 - full), 1.0e-9) << amount;

        const auto minimum = compressor.getAndResetMinimumGain();
        // On a steady input the lowest gain since the last reset equals the settled gain. The call
        // resets it, so the next call reports 1.
        EXPECT_NEAR (minimum, amount == 0.0 ? 1.0 : gain, 1.0e-9) << amount;
        EXPECT_EQ (compressor.getAndResetMinimumGain(), 1.0);
    }
}

TEST (Compressor, AttackChoicesSetTheRiseTime)
{
    for (auto attack : { 0.035, 0.005, 0.0003 })
    {
        auto compressor = makeCompressor (-24.0, 1.0, attack, 0.8);
        const auto level = 4.0 * std::pow (10.0, -24.0 / 20.0);
        // At four times the threshold the curve asks for gain 0.25, so the reduction wanted is
        // 0.75.
        const auto wanted = 1.0 - staticGain (level, std::pow (10.0, -24.0 / 20.0));

        juce::AudioBuffer<double> buffer (1, (int) (fs * 0.2));
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), level, buffer.getNumSamples());
        test::processPlanar (compressor, buffer);

        // Samples until the reduction covers half of what the curve asks for.
        int halfway = 0;
        while (1.0 - buffer.getSample (0, halfway) / level < 0.5 * wanted)
            ++halfway;

        // The expectation is that of an exponential rise with the attack as its time constant:
        // half of the reduction at attack · ln 2. For 5 ms that is 3.47 ms, about 665 samples
        // here, within 10 %.
        EXPECT_NEAR (halfway / fs, attack * std::log (2.0), 0.1 * attack * std::log (2.0)) << attack;
    }
}

TEST (Compressor, LinkedChannelsShareTheLouderChannelsGain)
{
    const auto threshold = std::pow (10.0, -12.0 / 20.0);

    auto linked = makeCompressor (-12.0, 1.0);
    linked.setLinked (true);
    // The louder channel, at 4 times the threshold, sets a gain of 0.25, and the quiet channel
    // takes that same gain instead of its own gain of nearly 1.
    const auto linkedGains = settle (linked, { 4.0 * threshold, 0.1 * threshold });
    EXPECT_NEAR (linkedGains[0], 0.25, 1.0e-9);
    EXPECT_NEAR (linkedGains[1], linkedGains[0], 1.0e-12);

    auto unlinked = makeCompressor (-12.0, 1.0);
    const auto unlinkedGains = settle (unlinked, { 4.0 * threshold, 0.0 });
    EXPECT_NEAR (unlinkedGains[0], 0.25, 1.0e-9);

    juce::AudioBuffer<double> silentRight (2, 100);
    silentRight.clear();
    juce::FloatVectorOperations::fill (silentRight.getWritePointer (0), 4.0 * threshold, 100);
    test::processPlanar (unlinked, silentRight);
    // Unlinked, a silent channel stays exactly zero while its neighbour is limited.
    EXPECT_EQ (silentRight.getMagnitude (1, 0, 100), 0.0);

    // With one channel there is nothing to link to.
    auto single = makeCompressor (-12.0, 1.0);
    single.setLinked (true);
    EXPECT_NEAR (settle (single, { 0.5 * threshold })[0], staticGain (0.5 * threshold, threshold), 1.0e-9);
}

TEST (Compressor, AmountGlidesTenMillisecondsWhateverTheChannelCount)
{
    const auto steps = (int) std::floor (0.01 * fs);

    for (int numChannels : { 1, 2 })
    {
        // The amount is changed after prepare, so it glides from 0 to 1. After 1919 of the 1920
        // samples the glide is still running, and the last sample ends it.
        auto compressor = makeCompressor (-12.0, 0.0);
        compressor.setAmount (1.0);

        juce::AudioBuffer<double> buffer (numChannels, steps);
        buffer.clear();

        test::processPlanar (compressor, buffer, 0, steps - 1);
        EXPECT_TRUE (compressor.getAmountRamp().isSmoothing()) << numChannels;
        test::processPlanar (compressor, buffer, steps - 1, 1);
        EXPECT_FALSE (compressor.getAmountRamp().isSmoothing()) << numChannels;
    }
}

TEST (Compressor, NoAmountLeavesTheSignalAlone)
{
    // A -48 dB threshold lies far below the sine's peak of 1, so any reduction at all would show
    // in the bit-exact comparison.
    auto compressor = makeCompressor (-48.0, 0.0);
    juce::AudioBuffer<double> buffer (2, 1000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            buffer.setSample (c, i, std::sin (0.1 * i));

    juce::AudioBuffer<double> original;
    original.makeCopyOf (buffer);
    test::processPlanar (compressor, buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));

    EXPECT_EQ (compressor.getAndResetMinimumGain(), 1.0);
}
