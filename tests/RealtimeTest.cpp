// The audio thread's promises: processBlock never touches the heap, and parameter changes from
// another thread while audio runs (and while the message thread marks the program as edited) are
// free of data races. This file is also built with ThreadSanitizer, which fails on any race.

#include "TestProcessor.h"

#include <atomic>
#include <thread>

#include "BlockRunner.h"

namespace
{
    /** Sets a parameter to a random value of its range, as automation would. */
    void randomise (juce::RangedAudioParameter& parameter, juce::Random& random)
    {
        parameter.setValueNotifyingHost (random.nextFloat());
    }

    std::vector<juce::RangedAudioParameter*> allParameters (OrvantiAudioProcessor& processor)
    {
        std::vector<juce::RangedAudioParameter*> result;
        for (auto* p : processor.getParameters())
            result.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));
        return result;
    }
}

#if ZELMOR_COUNTS_ALLOCATIONS
TEST (Realtime, ProcessBlockNeverAllocatesOrFrees)
{
    // Sanity check of the counter itself.
    {
        // Called directly, so that the compiler may not leave the pair out.
        test::CountHeapOperations counting;
        auto* p = ::operator new (16);
        ::operator delete (p);
    }
    ASSERT_EQ (test::takeHeapOperations(), 2);

    juce::Random random (5);

    for (auto [rate, block, channels] : { std::tuple { 44100.0, 512, 2 }, std::tuple { 8000.0, 64, 1 }, std::tuple { 192000.0, 1024, 2 } })
    {
        auto processor = test::makePrepared (rate, block, channels);
        const auto parameters = allParameters (*processor);
        test::BlockRunner audio (channels, block * 3, 5);

        for (int round = 0; round < 200; ++round)
        {
            // Between blocks every parameter changes, so every redesign runs on the audio thread.
            for (auto* parameter : parameters)
                randomise (*parameter, random);

            // Sizes from 1 to the maximum, and now and then more than the host announced.
            audio.run (*processor, round % 17 == 0 ? block * 3 : 1 + random.nextInt (block));
        }

        EXPECT_EQ (audio.heapOperations, 0) << rate;
    }
}

TEST (Realtime, HostCallsOnTheAudioThreadNeverAllocateOrFree)
{
    // What hosts call from their audio thread besides processBlock: their own bypass and
    // program changes, which are only handed over (the other settings' entry among them).
    auto processor = test::makePrepared (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    long operations = -1;

    std::thread audio ([&] {
        // The thread is the audio thread from its first block on.
        processor->processBlock (buffer, midi);

        for (int round = 0; round < 100; ++round)
        {
            buffer.clear();
            test::CountHeapOperations counting;
            processor->setCurrentProgram (round % processor->getNumPrograms());
            juce::ignoreUnused (processor->getCurrentProgram());

            if (round % 2 == 0)
                processor->processBlockBypassed (buffer, midi);
            else
                processor->processBlock (buffer, midi);
        }

        operations = test::takeHeapOperations();
    });
    audio.join();

    EXPECT_EQ (operations, 0);
}
#endif

TEST (Realtime, ParameterChangesFromAnotherThreadWhileAudioRuns)
{
    auto processor = test::makePrepared (48000.0, 256);
    const auto parameters = allParameters (*processor);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 }, changes { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&] {
        test::BlockRunner runner (2, 256, 1);

        while (running.load())
        {
            if (! runner.run (*processor, 256))
                finite = false;

            // What the editor's meters do on their own thread.
            processor->outputLevel.exchange (0.0f);
            processor->gainReduction.exchange (1.0f);
            blocks.fetch_add (1);
        }
    });

    std::thread automation ([&] {
        juce::Random random (2);

        while (running.load())
        {
            for (auto* parameter : parameters)
                randomise (*parameter, random);

            changes.fetch_add ((long) parameters.size());
            std::this_thread::yield();
        }
    });

    // Meanwhile the message thread does its part: the preset handler marks the program as edited
    // from the changes it recorded on the other threads, and the name is read as a host would.
    juce::String name;
    const auto end = juce::Time::getMillisecondCounter() + 3000;

    while (juce::Time::getMillisecondCounter() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        name = processor->presetsHandler.getCurrentPresetName();
    }

    running = false;
    audio.join();
    automation.join();

    std::cout << "[          ] " << blocks.load() << " blocks, " << changes.load() << " parameter changes\n";
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (changes.load(), (long) parameters.size());
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (name, "Default program*");
}
