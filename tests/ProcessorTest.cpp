#include "TestProcessor.h"
#include "dsp/Voicing.h"

#include <cstring>

namespace
{
    /** Expects output[i] == input[i - delay] exactly, with zeros before the input starts. */
    void expectDelayedCopy (const test::Signal& input, const test::Signal& output, int delay, size_t from = 0)
    {
        for (size_t c = 0; c < input.size(); ++c)
            for (size_t i = from; i < input[c].size(); ++i)
            {
                const auto expected = (int) i >= delay ? input[c][i - (size_t) delay] : 0.0f;
                ASSERT_EQ (output[c][i], expected) << "channel " << c << " sample " << i;
            }
    }
}

TEST (Processor, LatencyIsTheOversamplersAtEveryRate)
{
    struct Case
    {
        double rate;
        bool delayed;
    };
    const Case cases[] = { { 8000, true }, { 44100, true }, { 48000, true }, { 96000, true }, { 192000, false }, { 384000, false } };

    for (const auto& c : cases)
    {
        auto processor = test::makePrepared (c.rate, 256);
        const auto latency = processor->getLatencySamples();
        EXPECT_EQ (latency, juce::roundToInt (processor->getSaturation().getLatencyInSamples())) << c.rate;
        EXPECT_EQ (latency > 0, c.delayed) << c.rate;
    }
}

TEST (Processor, BypassIsTheInputDelayedByTheLatencyAcrossTheDelayWrap)
{
    // 192 kHz has no oversampling and so no latency: the ring is just one block.
    for (auto [rate, block] : { std::pair { 44100.0, 512 }, std::pair { 8000.0, 100 }, std::pair { 96000.0, 333 }, std::pair { 192000.0, 64 } })
    {
        auto processor = test::makePrepared (rate, block);
        test::engageEverything (*processor);
        test::setParameter (*processor, "byp", 1.0f);

        // Many times the delay line (a block plus the latency), so reads and writes wrap.
        const auto input = test::noise (2, 40 * block + 7, 0.9f);
        const auto output = test::process (*processor, input, block);
        expectDelayedCopy (input, output, processor->getLatencySamples());
    }
}

TEST (Processor, SwitchingBypassOnIsAlignedFromTheVeryNextBlock)
{
    auto processor = test::makePrepared (48000.0, 256);
    const auto input = test::noise (2, 256 * 40, 0.5f);
    const auto latency = processor->getLatencySamples();
    ASSERT_GT (latency, 0);

    test::Signal firstHalf { { input[0].begin(), input[0].begin() + 256 * 20 }, { input[1].begin(), input[1].begin() + 256 * 20 } };
    test::Signal secondHalf { { input[0].begin() + 256 * 20, input[0].end() }, { input[1].begin() + 256 * 20, input[1].end() } };

    test::process (*processor, firstHalf, 256);
    test::setParameter (*processor, "byp", 1.0f);
    const auto output = test::process (*processor, secondHalf, 256);

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < output[c].size(); ++i)
            ASSERT_EQ (output[c][i], input[c][256 * 20 + i - (size_t) latency]) << i;
}

TEST (Processor, HostBypassTakesTheAlignedPathAndSwitchesBackSeamlessly)
{
    // Hosts bypass through "byp" (VST3 hosts do, as the plugin's bypass parameter) or by calling
    // processBlockBypassed (LV2 hosts, through JUCE's wrapper). Either way, while bypassed the
    // output is the input delayed by the latency, and afterwards it is exactly what a processor
    // that was never bypassed gives: the chain ran on.
    const int block = 256;
    const auto input = test::noise (2, block * 40, 0.8f);

    for (const bool viaHost : { false, true })
    {
        SCOPED_TRACE (viaHost ? "processBlockBypassed" : "byp");
        auto reference = test::makePrepared (48000.0, block);
        auto processor = test::makePrepared (48000.0, block);
        test::engageEverything (*reference);
        test::engageEverything (*processor);
        const auto latency = (size_t) processor->getLatencySamples();

        juce::AudioBuffer<float> a (2, block), b (2, block);
        juce::MidiBuffer midi;

        for (int n = 0; n < 40; ++n)
        {
            const bool bypassed = (n / 10) % 2 == 1;

            for (int c = 0; c < 2; ++c)
            {
                a.copyFrom (c, 0, input[(size_t) c].data() + n * block, block);
                b.copyFrom (c, 0, input[(size_t) c].data() + n * block, block);
            }

            reference->processBlock (a, midi);

            if (viaHost)
            {
                if (bypassed)
                    processor->processBlockBypassed (b, midi);
                else
                    processor->processBlock (b, midi);
            }
            else
            {
                test::setParameter (*processor, "byp", bypassed ? 1.0f : 0.0f);
                processor->processBlock (b, midi);
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const auto at = (size_t) (n * block + i);
                    const auto expected = bypassed ? input[(size_t) c][at - latency] : a.getSample (c, i);
                    ASSERT_EQ (b.getSample (c, i), expected) << "block " << n << " sample " << i;
                }
        }

        // The host's bypass is its own: it leaves "byp" as it was.
        if (viaHost)
        {
            EXPECT_EQ (test::getParameter (*processor, "byp"), 0.0f);
        }
    }
}

TEST (Processor, TheHostsBypassIsItsOwnAndNeverTheProgramsByp)
{
    // A host's bypass is the host's: JUCE's wrappers call processBlockBypassed for it (VST3 hosts
    // get a bypass parameter of the wrapper's). Were it "byp", it would mark the program edited
    // and join the user's last gesture in the undo history, so UNDO would flip it.
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2,
                             juce::AudioProcessor::wrapperType_Standalone })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        OrvantiAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        EXPECT_EQ (processor.getBypassParameter(), nullptr) << (int) type;
    }
}

TEST (Processor, RepreparingWithAShorterDelayKeepsTheBypassAligned)
{
    auto processor = test::makePrepared (192000.0, 4096);
    test::process (*processor, test::noise (2, 4096 * 40, 0.5f), 4096); // write position far into the long delay

    processor->prepareToPlay (8000.0, 16); // the new delay is much shorter than that position
    test::setParameter (*processor, "byp", 1.0f);
    const auto input = test::noise (2, 20000, 0.5f, 3);
    expectDelayedCopy (input, test::process (*processor, input, 16), processor->getLatencySamples());
}

TEST (Processor, OutputRampTakesTenMillisecondsInSinglePrecision)
{
    struct Case
    {
        double rate;
        int steps;
    };
    const Case cases[] = { { 44100.0, 440 }, { 48000.0, 479 }, { 96000.0, 959 } };

    for (const auto& c : cases)
    {
        // Playing: a change made before any audio has run takes effect at once (see below).
        auto processor = test::makePrepared (c.rate, 2048);
        test::process (*processor, test::Signal (2, std::vector<float> (1)), 2048);
        test::setParameter (*processor, "out", -20.0f);
        test::process (*processor, test::Signal (2, std::vector<float> ((size_t) c.steps - 1)), 2048);
        EXPECT_TRUE (processor->getOutputStage().getOutputGain().isSmoothing()) << c.rate;

        test::process (*processor, test::Signal (2, std::vector<float> (1)), 2048);
        EXPECT_FALSE (processor->getOutputStage().getOutputGain().isSmoothing()) << c.rate;
        EXPECT_EQ (processor->getOutputStage().getOutputGain().getCurrentValue(), 0.10000000149011612) << c.rate;
    }
}

TEST (Processor, SecondOutChangeRestartsTheRampFromWhereItWas)
{
    auto processor = test::makePrepared (44100.0, 1024);
    test::process (*processor, test::Signal (2, std::vector<float> (1)), 1024);
    test::setParameter (*processor, "out", -20.0f);
    test::process (*processor, test::Signal (2, std::vector<float> (220)), 1024);
    const auto halfway = processor->getOutputStage().getOutputGain().getCurrentValue();

    test::setParameter (*processor, "out", 20.0f);
    test::process (*processor, test::Signal (2, std::vector<float> (1)), 1024);
    EXPECT_NEAR (processor->getOutputStage().getOutputGain().getCurrentValue(), halfway + (10.0 - halfway) / 440.0, 1.0e-4);

    test::process (*processor, test::Signal (2, std::vector<float> (438)), 1024);
    EXPECT_TRUE (processor->getOutputStage().getOutputGain().isSmoothing());
    test::process (*processor, test::Signal (2, std::vector<float> (1)), 1024);
    EXPECT_FALSE (processor->getOutputStage().getOutputGain().isSmoothing());
}

TEST (Processor, MetersPublishTheStrongestReadingUntilItIsTaken)
{
    auto processor = test::makePrepared (48000.0, 512);
    EXPECT_EQ (processor->gainReduction.load(), 1.0f); // before any audio: no reduction
    test::setParameter (*processor, "byp", 1.0f); // the meter reads the final output, dry when bypassed

    test::Signal loud (2, std::vector<float> (2048, 0.0f));
    loud[1][1000] = -0.5f;
    test::process (*processor, loud, 512);
    EXPECT_GE (processor->outputLevel.load(), 0.5f);

    processor->outputLevel.store (0.3f);
    test::process (*processor, test::Signal (2, std::vector<float> (4096, 0.0f)), 512);
    EXPECT_EQ (processor->outputLevel.load(), 0.3f); // silence never lowers it

    EXPECT_EQ (processor->gainReduction.load(), 1.0f); // amount 0: no reduction

    test::setParameter (*processor, "amt", 1.0f);
    test::setParameter (*processor, "thres", -30.0f);
    test::process (*processor, test::sine (2, 4800, 200.0, 48000.0, 0.9f), 512);
    const auto deepest = processor->gainReduction.load();
    EXPECT_LT (deepest, 0.5f);

    // Quieter blocks after it do not hide the deepest reduction from a meter that has not
    // taken it yet; once taken, the next reading is the quieter blocks' own.
    test::process (*processor, test::sine (2, 4800, 200.0, 48000.0, 0.05f), 512);
    EXPECT_EQ (processor->gainReduction.exchange (1.0f), deepest);
    test::process (*processor, test::sine (2, 4800, 200.0, 48000.0, 0.05f), 512);
    EXPECT_GT (processor->gainReduction.load(), deepest);
}

TEST (Processor, FullAmountAtMinus48HoldsAFullScaleSineAtTheThreshold)
{
    auto processor = test::makePrepared (48000.0, 512);
    test::setParameter (*processor, "amt", 1.0f);
    test::setParameter (*processor, "thres", -48.0f);

    const auto output = test::process (*processor, test::sine (2, 48000, 100.0, 48000.0, 1.0f), 512);
    // Between peaks the release lets the gain recover a little, and the 0.3 ms attack needs a
    // moment to catch the next rising edge: the peaks sit a few dB over the threshold.
    const auto peakDb = juce::Decibels::gainToDecibels (test::peak (output[0], 24000));
    EXPECT_GT (peakDb, -48.5);
    EXPECT_LT (peakDb, -44.0);
}

TEST (Processor, AcceptsMonoAndStereoOnlyWithMatchingSides)
{
    OrvantiAudioProcessor processor;
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::quadraphonic(), Set::quadraphonic())));
}

TEST (Processor, MonoProcessesLikeTheLeftChannelOfStereo)
{
    auto mono = test::makePrepared (44100.0, 256, 1);
    auto stereo = test::makePrepared (44100.0, 256, 2);
    test::engageEverything (*mono);
    test::engageEverything (*stereo);
    test::setParameter (*mono, "lnk", 0.0f);
    test::setParameter (*stereo, "lnk", 0.0f);

    const auto input = test::noise (2, 44100, 0.8f);
    const auto stereoOut = test::process (*stereo, input, 256);
    const auto monoOut = test::process (*mono, test::Signal { input[0] }, 256);

    for (size_t i = 0; i < monoOut[0].size(); ++i)
        ASSERT_EQ (monoOut[0][i], stereoOut[0][i]) << i;
}

TEST (Processor, EveryRateAndBlockSizeGivesFiniteOutput)
{
    const double rates[] = { 8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000 };
    juce::Random random (11);

    for (auto rate : rates)
    {
        const int maxBlock = 300;
        auto processor = test::makePrepared (rate, maxBlock);
        test::engageEverything (*processor);

        const auto input = test::noise (2, (int) (rate / 4), 1.0f);
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;

        for (int start = 0, block = 1; start < (int) input[0].size(); start += block)
        {
            // Every size from 1 to the maximum early on, then random sizes.
            block = juce::jmin (start < 45150 && block < maxBlock ? block + 1 : 1 + random.nextInt (maxBlock),
                                (int) input[0].size() - start);
            buffer.setSize (2, block, false, false, true);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + start, block);

            processor->processBlock (buffer, midi);
            ASSERT_TRUE (test::allFinite (buffer)) << rate << " block " << block;
        }
    }
}

TEST (Processor, BlocksLargerThanPreparedAreServedInPieces)
{
    auto whole = test::makePrepared (48000.0, 256);
    auto pieces = test::makePrepared (48000.0, 256);
    test::engageEverything (*whole);
    test::engageEverything (*pieces);

    const auto input = test::noise (2, 256 * 12, 0.7f);
    const auto expected = test::process (*pieces, input, 256);
    const auto actual = test::process (*whole, input, 1024); // four times what it was prepared for

    EXPECT_EQ (actual, expected);
}

TEST (Processor, TheOutputIsTheSameHoweverTheHostCutsTheSignalIntoBlocks)
{
    // Sound, then silence (where the filters' tails decay towards the flush), then sound again.
    auto input = test::noise (2, 24000, 0.5f, 7);
    const auto tone = test::sine (2, 24000, 97.0, 48000.0, 0.4f);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            input[c][i] = i >= 8000 && i < 12000 ? 0.0f : input[c][i] + tone[c][i];

    using Values = std::vector<test::Setting>;
    const std::pair<const char*, Values> settings[] {
        { "defaults", {} },
        { "everything engaged", { std::begin (test::engagedSettings), std::end (test::engagedSettings) } },
        { "every parameter moved", { std::begin (test::everyParameterMoved), std::end (test::everyParameterMoved) } },
        { "bypassed, everything engaged", { { Parameters::bypassSlot, 1 }, { Parameters::transformerSlot, 1 }, { Parameters::saturationSlot, 12 }, { Parameters::lowCutSlot, 80 }, { Parameters::liftSlot, 6 } } },
    };

    const std::vector<int> schedules[] {
        { 1 },
        { 2 },
        { 3 },
        { 8 },
        { 37 },
        { 64 },
        { 255 },
        { 256 },
        { 257 },
        { 1000 },
        { 4096 },
        { 8192 },
        { 1, 700, 3, 8192, 64, 13, 256 },
        { 511, 2, 4000, 1 },
    };

    const auto render = [&] (const Values& values, const std::vector<int>& blockSizes) {
        auto processor = test::makePrepared (48000.0, 8192);
        for (const auto& [slot, value] : values)
            test::setSlot (*processor, slot, value);
        return test::process (*processor, input, blockSizes);
    };

    for (const auto& [name, values] : settings)
    {
        const auto expected = render (values, { 512 });

        for (const auto& blockSizes : schedules)
        {
            const auto actual = render (values, blockSizes);

            for (size_t c = 0; c < 2; ++c)
            {
                const auto same = std::memcmp (actual[c].data(), expected[c].data(), expected[c].size() * sizeof (float)) == 0;
                juce::StringArray sizes;
                for (const auto size : blockSizes)
                    sizes.add (juce::String (size));

                ASSERT_TRUE (same) << name << ", blocks of " << sizes.joinIntoString (", ") << ", channel " << c
                                   << ", first difference at frame "
                                   << std::mismatch (actual[c].begin(), actual[c].end(), expected[c].begin()).first - actual[c].begin();
            }
        }
    }
}

TEST (Processor, AKnobMovedDuringPlaybackGivesTheSameBitsHoweverTheHostCutsTheBlocks)
{
    // A glide ends wherever it ends; the host's blocks decide which loop runs its last frames,
    // and both must give the same bits. Each move lands at frame 3001 however the blocks fall.
    const auto input = test::noise (2, 30000, 0.5f, 11);
    const auto part = [&] (size_t from, size_t to) {
        test::Signal piece (2);
        for (size_t c = 0; c < 2; ++c)
            piece[c].assign (input[c].begin() + (std::ptrdiff_t) from, input[c].begin() + (std::ptrdiff_t) to);
        return piece;
    };
    const auto before = part (0, 3001), after = part (3001, input[0].size());

    using Values = std::vector<test::Setting>;
    const std::pair<const char*, Values> moves[] {
        { "tun", { { Parameters::tuningSlot, 10 } } },
        { "hpf", { { Parameters::lowCutSlot, 190 } } },
        { "air", { { Parameters::airSlot, 12 } } },
        { "lift", { { Parameters::liftSlot, 11 } } },
        { "caps and bias", { { Parameters::capsSlot, 3 }, { Parameters::biasSlot, 0.2f } } },
        { "every parameter", { std::begin (test::everyParameterMoved), std::end (test::everyParameterMoved) } },
    };

    const std::vector<int> schedules[] { { 1 }, { 16 }, { 37 }, { 480 }, { 1, 700, 3, 64 } };

    const auto render = [&] (const Values& move, const std::vector<int>& blockSizes) {
        auto processor = test::makePrepared (48000.0, 8192);
        for (const auto& [slot, value] : test::engagedSettings)
            test::setSlot (*processor, slot, value);
        auto output = test::process (*processor, before, blockSizes);
        for (const auto& [slot, value] : move)
            test::setSlot (*processor, slot, value);
        const auto rest = test::process (*processor, after, blockSizes);
        for (size_t c = 0; c < 2; ++c)
            output[c].insert (output[c].end(), rest[c].begin(), rest[c].end());
        return output;
    };

    for (const auto& [name, move] : moves)
    {
        const auto expected = render (move, { 512 });

        for (const auto& blockSizes : schedules)
        {
            const auto actual = render (move, blockSizes);

            for (size_t c = 0; c < 2; ++c)
                ASSERT_TRUE (std::memcmp (actual[c].data(), expected[c].data(), expected[c].size() * sizeof (float)) == 0) << name << ", blocks of " << blockSizes.front() << "..., channel " << c
                                                                                                                           << ", first difference at frame "
                                                                                                                           << std::mismatch (actual[c].begin(), actual[c].end(), expected[c].begin()).first - actual[c].begin();
        }
    }
}

TEST (Processor, OversizedBlocksReportTheWholeBlockAndHonourTheClearedFlag)
{
    // The meter sees the whole block's deepest compression, not just its last piece's.
    auto processor = test::makePrepared (48000.0, 64);
    test::setParameter (*processor, "amt", 1.0f);
    test::setParameter (*processor, "thres", -30.0f);
    test::setParameter (*processor, "reles", 2.0f); // fast: recovered by the end of the block
    test::process (*processor, test::Signal (2, std::vector<float> (4800)), 64); // let the settings glide in

    auto burst = test::sine (2, 9600, 1000.0, 48000.0, 0.9f);
    for (auto& channel : burst)
        std::fill (channel.begin() + 64, channel.end(), 0.0f); // loud only in the first piece

    test::process (*processor, burst, 9600);
    EXPECT_LT (processor->gainReduction.load(), 0.5f);

    // A buffer flagged as cleared is silence, whatever its memory holds, in pieces too.
    auto cleared = test::makePrepared (48000.0, 256);
    auto silent = test::makePrepared (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 1024), zeros (2, 1024);
    juce::MidiBuffer midi;
    zeros.clear();
    buffer.clear(); // flagged as cleared ...

    for (int c = 0; c < 2; ++c) // ... while its memory fills with something else
        std::fill_n (const_cast<float*> (buffer.getReadPointer (c)), 1024, 0.7f);

    ASSERT_TRUE (buffer.hasBeenCleared());
    cleared->processBlock (buffer, midi);
    silent->processBlock (zeros, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (buffer.getSample (c, i), zeros.getSample (c, i)) << c << ":" << i;
}

TEST (Processor, LowCutAtItsMinimumIsOutOfCircuit)
{
    auto untouched = test::makePrepared (48000.0, 256);
    auto atMinimum = test::makePrepared (48000.0, 256);
    auto justAbove = test::makePrepared (48000.0, 256);
    atMinimum->parameterChanged ("hpf", 20.0f);
    test::setParameter (*justAbove, "hpf", 21.0f);

    const auto input = test::noise (2, 9600, 0.5f);
    const auto reference = test::process (*untouched, input, 256);
    EXPECT_EQ (test::process (*atMinimum, input, 256), reference);
    EXPECT_NE (test::process (*justAbove, input, 256), reference);
}

TEST (Processor, ReleasedAndPreparedAgainItStillWorks)
{
    auto processor = test::makePrepared (44100.0, 512);
    test::engageEverything (*processor);
    test::process (*processor, test::noise (2, 4096, 0.5f), 512);

    processor->releaseResources();
    processor->prepareToPlay (96000.0, 64);
    const auto output = test::process (*processor, test::noise (2, 9600, 0.5f), 64);
    EXPECT_TRUE (test::allFinite (output));
    EXPECT_GT (test::peak (output[0]), 0.0f);
}
//==============================================================================
namespace
{
    /** Renders a sine through everything engaged while one parameter jumps between two values
        every jumpEvery samples (from the first block on, or never when jumpEvery is 0), as a
        host's fast automation does at block boundaries. */
    test::Signal renderWithJumps (Parameters::Slot slot, float from, float to, int jumpEvery, float level, double frequency)
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 64, length = 24000;
        auto processor = test::makePrepared (rate, blockSize);
        test::engageEverything (*processor);
        const auto id = Parameters::definitionOf (slot).id;
        test::setParameter (*processor, id, from);

        // Settle at the first value before anything moves.
        const auto input = test::sine (2, length, frequency, rate, level);
        test::process (*processor, input, blockSize);

        test::Signal output (2, std::vector<float> ((size_t) length));
        auto atTo = false;

        for (int start = 0; start < length; start += blockSize)
        {
            if (jumpEvery > 0 && start % jumpEvery == 0)
            {
                atTo = ! atTo;
                test::setParameter (*processor, id, atTo ? to : from);
            }

            test::Signal block (2);

            for (size_t c = 0; c < 2; ++c)
                block[c].assign (input[c].begin() + start, input[c].begin() + start + blockSize);

            const auto processed = test::process (*processor, block, blockSize);

            for (size_t c = 0; c < 2; ++c)
                std::copy (processed[c].begin(), processed[c].end(), output[c].begin() + start);
        }

        return output;
    }

    /** The largest change of slope from one sample to the next (the second difference): small
        for any smooth signal, however its level swells, and as large as the step itself where
        the signal jumps. */
    float largestStep (const test::Signal& signal)
    {
        float result = 0.0f;

        for (const auto& channel : signal)
            for (size_t i = 2; i < channel.size(); ++i)
                result = std::max (result, std::abs (channel[i] - 2.0f * channel[i - 1] + channel[i - 2]));

        return result;
    }

    float largestDifference (const test::Signal& a, const test::Signal& b)
    {
        float result = 0.0f;

        for (size_t c = 0; c < a.size(); ++c)
            for (size_t i = 0; i < a[c].size(); ++i)
                result = std::max (result, std::abs (a[c][i] - b[c][i]));

        return result;
    }
}

// Zipper noise is a staircase: a setting that jumps instead of gliding leaves a step in the
// output at every change. The step shows in the second difference (the change of slope from one
// sample to the next), which stays small for any smooth signal however its level swells.
//
// A glide spreads the whole difference between the two settings' outputs over
// Voicing::rampSeconds; a glide in equal ratios (frequencies, gains, time constants) moves fastest
// at its upper end, by up to R ln R / (R - 1) times the average for a glide over a ratio R: 4.7
// for the drive's 100:1, 15.2 for the power cap scale's glide between 4 and zero (4 : 10^-6).
// So no sample may change its slope by more than the steadier of the two settings already does,
// plus 16 times the difference spread evenly over the glide. A filter redesigned at every frame
// of a glide leaves a small residue of its own; a kink below -80 dBFS, or 50 dB below the signal
// it rides on, is no zipper anyone hears, and that much is allowed.
//
// Toggles and choices change at once by design (one step that the user asked for, not a
// staircase), so the sweep covers the knobs.
TEST (Processor, FastAutomationOfAnyKnobLeavesNoStepLargerThanTheGlideAllows)
{
    constexpr int jumpEvery = 1024; // a change every 16 blocks of 64: fast, yet every glide ends
    const auto glideSamples = (float) (Voicing::rampSeconds * 48000.0);

    for (const auto& definition : Parameters::table)
    {
        if (definition.kind != Parameters::Kind::number)
            continue;

        // A knob that does nothing glides trivially: its ends must render differently somewhere.
        auto differs = false;

        // Below the clipper's knee and well into it; a tone in the middle, and one low, in the
        // transformer's band, where its knobs act.
        for (const auto& [level, frequency] : { std::pair { 0.01f, 220.0 }, std::pair { 0.3f, 220.0 }, std::pair { 0.3f, 40.0 } })
        {
            const auto atMinimum = renderWithJumps (definition.slot, definition.minimum, definition.minimum, 0, level, frequency);
            const auto atMaximum = renderWithJumps (definition.slot, definition.maximum, definition.maximum, 0, level, frequency);
            const auto automated = renderWithJumps (definition.slot, definition.minimum, definition.maximum, jumpEvery, level, frequency);

            const auto steadyStep = std::max (largestStep (atMinimum), largestStep (atMaximum));
            const auto inaudible = std::max (juce::Decibels::decibelsToGain (-80.0f), level * juce::Decibels::decibelsToGain (-50.0f));
            const auto difference = largestDifference (atMinimum, atMaximum);
            const auto allowed = std::max (inaudible, steadyStep + 16.0f * difference / glideSamples);
            differs = differs || difference > 1.0e-6f;

            EXPECT_TRUE (test::allFinite (automated)) << definition.id;
            EXPECT_LE (largestStep (automated), allowed) << definition.id << " at level " << level << ", " << frequency << " Hz, steady " << steadyStep;
        }

        EXPECT_TRUE (differs) << definition.id << ": its lowest and highest values render the same";
    }
}

//==============================================================================
namespace
{
    /** The values a parameter is moved between: its ends and its default, every choice. */
    std::vector<float> valuesToMoveBetween (const Parameters::Definition& d)
    {
        if (d.kind == Parameters::Kind::number)
            return { d.minimum, d.defaultValue, d.maximum };

        std::vector<float> values;
        for (auto v = d.minimum; v <= d.maximum; v += 1.0f)
            values.push_back (v);
        return values;
    }

    /** The loudest sample of a signal. */
    float loudest (const test::Signal& signal)
    {
        float result = 0.0f;
        for (const auto& channel : signal)
            result = std::max (result, test::peak (channel));
        return result;
    }
}

// Whatever moves while silence plays, it leaves nothing behind: with nothing ever played,
// silence comes out exactly; after a signal, a setting moved away and back while the silence
// plays comes back to the silence it would have been. A unit that leaves the circuit and comes
// back (the low cut at its lowest setting, the transformer switched off) must come back as if
// it had never left, not with what it held when it left: that is a thump at the level of the
// signal it last played. The signal stays below the clipper's knee at every drive: the bias
// cap's charge, which a loud one leaves for seconds, would otherwise be heard through whatever
// the move changed (another makeup gain, a filter coming in), rightly. Every parameter of the
// table is moved between every pair of its values (its ends and default, every choice).
TEST (Processor, SilenceStaysSilentWhateverMovesAndAUnitComesBackAsIfItHadNeverLeft)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto played = test::noise (2, 12000, 0.005f, 5); // -46 dBFS: at the drive's 100, still below the knee
    const test::Signal silence (2, std::vector<float> (48000)), settle (2, std::vector<float> (2400)),
        listen (2, std::vector<float> (9600));
    const auto silent = 1.0e-7f; // -140 dBFS: a thump here would be -90 dBFS or more

    for (const auto& d : Parameters::table)
    {
        const auto values = valuesToMoveBetween (d);

        for (const auto from : values)
            for (const auto to : values)
            {
                if (from == to)
                    continue;

                SCOPED_TRACE (juce::String (d.id) + " moved from " + juce::String (from) + " to " + juce::String (to) + " and back");
                const auto makeEngaged = [&] {
                    auto p = test::makePrepared (rate, block);
                    test::engageEverything (*p);
                    test::setParameter (*p, d.id, from);
                    return p;
                };

                // Nothing ever played: nothing comes out.
                auto fresh = makeEngaged();
                test::process (*fresh, settle, block);
                test::setParameter (*fresh, d.id, to);
                const auto moved = test::process (*fresh, silence, block);
                test::setParameter (*fresh, d.id, from);
                EXPECT_EQ (loudest (moved), 0.0f);
                EXPECT_EQ (loudest (test::process (*fresh, listen, block)), 0.0f);

                // After a signal: moved and back, the silence is the one it would have been.
                auto movedAway = makeEngaged(), stayed = makeEngaged();
                for (auto* p : { movedAway.get(), stayed.get() })
                    test::process (*p, played, block);

                test::setParameter (*movedAway, d.id, to);
                for (auto* p : { movedAway.get(), stayed.get() })
                    test::process (*p, silence, block);

                test::setParameter (*movedAway, d.id, from);
                EXPECT_LE (largestDifference (test::process (*movedAway, listen, block), test::process (*stayed, listen, block)), silent);
            }
    }
}

// A unit out of the circuit follows no glide: whatever changed meanwhile has taken effect by
// the time it comes back, exactly as for one that had those settings all along (and, having
// played nothing since, holds nothing of the signal it played before).
TEST (Processor, WhatChangesWhileAUnitIsOutOfTheCircuitIsThereWhenItComesBack)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    struct Case
    {
        const char* what;
        Settings before, whileOut, allAlong, comingBack;
    };
    const Case cases[] = {
        { "tuning, transformer off", { { "tract", 1 }, { "tun", 18.5f } }, { { "tract", 0 }, { "tun", 60 } }, { { "tract", 0 }, { "tun", 60 } }, { { "tract", 1 } } },
        { "impedance, transformer off", { { "tract", 1 }, { "imp", 0 } }, { { "tract", 0 }, { "imp", 1 } }, { { "tract", 0 }, { "imp", 1 } }, { { "tract", 1 } } },
        { "low cut out and in again", { { "hpf", 100 } }, { { "hpf", 20 } }, { { "hpf", 20 } }, { { "hpf", 150 } } },
    };

    // Below the clipper's knee, so that the units that stay in the circuit keep no trace of the
    // difference in what reached them before.
    const auto input = test::sine (2, 9600, 120.0, 48000.0, 0.05f);
    const auto set = [] (OrvantiAudioProcessor& p, const Settings& settings) {
        for (const auto& [id, value] : settings)
            test::setParameter (p, id, value);
    };

    for (const auto& c : cases)
    {
        auto changed = test::makePrepared (48000.0, 256), allAlong = test::makePrepared (48000.0, 256);
        set (*changed, c.before);
        set (*allAlong, c.allAlong);
        test::process (*changed, input, 256);
        test::process (*allAlong, input, 256);
        set (*changed, c.whileOut);

        for (auto* p : { changed.get(), allAlong.get() })
        {
            test::process (*p, input, 256);
            set (*p, c.comingBack);
        }

        EXPECT_EQ (test::process (*changed, input, 256), test::process (*allAlong, input, 256)) << c.what;
    }
}

//==============================================================================
// Host calls that are rare but legal.
TEST (Processor, AHostThatAnnouncesNoBlockSizeOrAnEnormousOneIsServed)
{
    const auto input = test::noise (2, 20000, 0.5f, 9);
    auto reference = test::makePrepared (48000.0, OrvantiAudioProcessor::blockSizeWhenUnknown);
    test::engageEverything (*reference);
    const auto expected = test::process (*reference, input, 700);

    for (const auto announced : { 0, -1, 1 << 24 })
    {
        auto processor = test::makePrepared (48000.0, announced);
        test::engageEverything (*processor);
        EXPECT_EQ (test::process (*processor, input, std::vector<int> { 700, 1, 0, 9000, 64 }), expected) << announced;
    }
}
