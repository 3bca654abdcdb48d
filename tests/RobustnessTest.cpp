// What hosts and users throw at the processor: non-finite input, every corner of the parameter
// space with input far above full scale, and long silence after loud input.

#include "TestHelpers.h"

namespace
{
    bool blockIsFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;
        return true;
    }
}

TEST (Robustness, NonFiniteInputCountsAsSilenceAndNeverReachesTheOutput)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (bool bypassed : { false, true })
    {
        auto poisoned = test::makePrepared (48000.0, 64);
        auto clean = test::makePrepared (48000.0, 64);
        for (auto* p : { poisoned.get(), clean.get() })
        {
            test::engageEverything (*p);
            test::setParameter (*p, "byp", bypassed ? 1.0f : 0.0f);
        }

        auto input = test::noise (2, 64 * 200, 0.8f);
        auto cleaned = input;

        // Bad samples scattered through the first half, some whole blocks of them.
        juce::Random random (3);
        for (int n = 0; n < 300; ++n)
        {
            const auto c = (size_t) random.nextInt (2), i = (size_t) random.nextInt (64 * 100);
            input[c][i] = bad[n % 3];
            cleaned[c][i] = 0.0f;
        }
        for (int i = 64 * 40; i < 64 * 41; ++i)
        {
            input[0][(size_t) i] = bad[0];
            cleaned[0][(size_t) i] = 0.0f;
        }

        juce::AudioBuffer<float> a (2, 64), b (2, 64);
        juce::MidiBuffer midi;

        for (int block = 0; block < 200; ++block)
        {
            for (int c = 0; c < 2; ++c)
            {
                a.copyFrom (c, 0, input[(size_t) c].data() + block * 64, 64);
                b.copyFrom (c, 0, cleaned[(size_t) c].data() + block * 64, 64);
            }

            poisoned->processBlock (a, midi);
            clean->processBlock (b, midi);

            ASSERT_TRUE (blockIsFinite (a)) << "block " << block << (bypassed ? " bypassed" : "");
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "block " << block;
        }
    }
}

TEST (Robustness, EveryCornerOfTheParameterSpaceStaysFinite)
{
    OrvantiAudioProcessor reference;
    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* p : reference.getParameters())
        parameters.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));

    // All at minimum, all at maximum, the extremes named below, and random corners.
    std::vector<std::vector<float>> corners { std::vector<float> (parameters.size(), 0.0f),
                                              std::vector<float> (parameters.size(), 1.0f) };
    juce::Random random (17);
    for (int n = 0; n < 40; ++n)
    {
        std::vector<float> corner;
        for (size_t i = 0; i < parameters.size(); ++i)
            corner.push_back (random.nextBool() ? 1.0f : 0.0f);
        corners.push_back (corner);
    }

    auto extreme = std::vector<float> (parameters.size(), 1.0f);
    for (size_t i = 0; i < parameters.size(); ++i)
        for (auto id : { "caps", "bias", "thres", "byp" })
            if (parameters[i]->paramID == id)
                extreme[i] = 0.0f; // caps and bias 0, threshold -48 dB, gain 20 dB, processed
    corners.push_back (extreme);

    const double rates[] = { 8000.0, 44100.0, 384000.0 };
    int runs = 0;

    for (size_t k = 0; k < corners.size(); ++k)
    {
        auto processor = test::makePrepared (rates[k % 3], 256);
        for (size_t i = 0; i < parameters.size(); ++i)
            processor->valueTreeState.getParameter (parameters[i]->paramID)->setValueNotifyingHost (corners[k][i]);

        // Far above full scale: noise within +-4, a DC step of 4 and a full-swing square.
        auto input = test::noise (2, (int) rates[k % 3] / 4, 4.0f, (juce::int64) k);
        for (size_t i = 0; i < input[0].size() / 4; ++i)
            input[0][i] = 4.0f;
        for (size_t i = 0; i < input[1].size() / 4; ++i)
            input[1][i] = (i / 50) % 2 == 0 ? 4.0f : -4.0f;

        ASSERT_TRUE (test::allFinite (test::process (*processor, input, 256))) << "corner " << k;
        ++runs;
    }

    EXPECT_EQ (runs, (int) corners.size());
}

TEST (Robustness, SilenceAfterLoudInputDecaysWithoutDenormals)
{
    auto processor = test::makePrepared (44100.0, 512);
    test::engageEverything (*processor);

    test::process (*processor, test::noise (2, 44100, 1.0f), 512);
    const auto tail = test::process (*processor, test::Signal (2, std::vector<float> (44100 * 12, 0.0f)), 512);

    // The tail fades (the bias drifts back over about a second, so it takes a while) and never
    // passes through subnormal numbers, which would cost a lot of CPU on every sample.
    for (const auto& channel : tail)
    {
        for (auto sample : channel)
            ASSERT_NE (std::fpclassify (sample), FP_SUBNORMAL);

        EXPECT_LT (test::peak (channel, channel.size() - 44100), 1.0e-6f);
    }
}
