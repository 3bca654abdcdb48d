// The stress run: every supported sample rate, several maximum block sizes, blocks of random
// length, parameters changed at random between blocks and from a second thread at the same time,
// bypass toggling, states saved and restored, and preparation again with other values.
// Built also with AddressSanitizer + UndefinedBehaviorSanitizer and with ThreadSanitizer.

#include "BlockRunner.h"

#include "state/FactoryPrograms.h"
#include "support/MessageThreadPoller.h"

#include <thread>

namespace
{
    struct Totals
    {
        long blocks = 0, samples = 0, changesBetweenBlocks = 0, bypassedChecked = 0, preparations = 0;
        std::atomic<long> changesFromOtherThread { 0 }, stateRoundTrips { 0 };
    };

    /** The second thread: a host's automation and its session saving, while audio runs. */
    class Meddler
    {
    public:
        Meddler (OrvantiAudioProcessor& p, Totals& t, juce::int64 seed) : processor (p), totals (t), random (seed)
        {
            thread = std::thread ([this] { run(); });
        }

        ~Meddler()
        {
            running = false;
            thread.join();
        }

    private:
        void run()
        {
            const auto& parameters = processor.getParameters();

            for (int round = 0; running.load(); ++round)
            {
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                totals.changesFromOtherThread.fetch_add (1);

                if (round % 200 == 0)
                {
                    juce::MemoryBlock state;
                    processor.getStateInformation (state);
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                    totals.stateRoundTrips.fetch_add (1);
                }

                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        }

        OrvantiAudioProcessor& processor;
        Totals& totals;
        juce::Random random;
        std::atomic<bool> running { true };
        std::thread thread;
    };
}

TEST (Stress, EveryRateBlockSizeAndParameterChangeKeepsTheAudioPathSound)
{
    const double rates[] = { 8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000 };
    const int maximumBlockSizes[] = { 64, 517, 2048 };
    const int blocksPerRun = 400;
    Totals totals;
    juce::Random random (2026);
    long heapOperations = 0;

    for (auto rate : rates)
    {
        for (auto maximum : maximumBlockSizes)
        {
            auto processor = test::makePrepared (rate, maximum);
            ++totals.preparations;
            Meddler meddler (*processor, totals, random.nextInt64());

            // The input so far, to check the bypassed output against.
            std::vector<std::vector<float>> history (2);
            test::BlockRunner audio (2, maximum, random.nextInt64());

            for (int block = 0; block < blocksPerRun; ++block)
            {
                // Between blocks, on the audio thread: some parameters, now and then a new preparation.
                for (int n = random.nextInt (3); --n >= 0;)
                {
                    auto* p = processor->getParameters()[random.nextInt (Parameters::numParameters)];
                    p->setValueNotifyingHost (random.nextFloat());
                    ++totals.changesBetweenBlocks;
                }

                if (block % 50 == 49)
                {
                    const auto newRate = rates[random.nextInt ((int) std::size (rates))];
                    processor->releaseResources();
                    processor->setRateAndBufferSizeDetails (newRate, maximum);
                    processor->prepareToPlay (newRate, maximum);
                    ++totals.preparations;
                    for (auto& h : history)
                        h.clear();
                }

                const auto n = 1 + random.nextInt (maximum);
                ASSERT_TRUE (audio.run (*processor, n, block % 7 == 0 ? 3.0f : 0.7f)) << rate << " Hz, block " << block;
                for (int c = 0; c < 2; ++c)
                    history[(size_t) c].insert (history[(size_t) c].end(), audio.input.getReadPointer (c), audio.input.getReadPointer (c) + n);
                const auto& buffer = audio.buffer;

                // Bypassed, the output is the input delayed by exactly the reported latency.
                const auto latency = processor->getLatencySamples();
                if (processor->isBypassed())
                {
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                        {
                            const auto at = (long) history[(size_t) c].size() - n + i - latency;
                            const auto expected = at >= 0 ? history[(size_t) c][(size_t) at] : 0.0f;
                            ASSERT_EQ (buffer.getSample (c, i), expected) << rate << " Hz, block " << block;
                        }
                    ++totals.bypassedChecked;
                }

                ++totals.blocks;
                totals.samples += n;
            }

            heapOperations += audio.heapOperations;
        }
    }

#if ZELMOR_COUNTS_ALLOCATIONS
    EXPECT_EQ (heapOperations, 0);
#endif
    // What the run must have tried for the above to mean anything.
    EXPECT_GT (totals.bypassedChecked, 0);
    EXPECT_GT (totals.stateRoundTrips.load(), 0);
    EXPECT_GT (totals.changesFromOtherThread.load(), 0);
    EXPECT_GT (totals.changesBetweenBlocks, 0);
    EXPECT_GT (totals.preparations, 1);
}

TEST (Stress, AStoppedPollerNeverCallsAgainWhicheverThreadStopsIt)
{
    // What the processor's destructor relies on (it stops its poller first): once stop() has
    // returned, no call of the work is running and none comes, whichever thread stopped it and
    // however close to a call. A call that sees the flag set after stop() returned, at its start
    // or at its end, is one too many; this holds in every build, not only under a sanitizer.
    for (int round = 0; round < 150; ++round)
    {
        std::atomic<bool> stopped { false };
        std::atomic<int> calls { 0 }, late { 0 };
        auto poller = std::make_unique<MessageThreadPoller> (1, [&] {
            ++calls;
            late += stopped.load() ? 1 : 0;
            std::this_thread::sleep_for (std::chrono::microseconds ((round % 5) * 300));
            late += stopped.load() ? 1 : 0;
        });

        std::thread host ([&] {
            std::this_thread::sleep_for (std::chrono::milliseconds (round % 7));
            poller->stop();
            stopped = true;
        });

        while (! stopped.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        host.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (late.load(), 0) << "round " << round;
        poller = nullptr;
    }
}

TEST (Stress, APluginDestroyedOnTheHostsThreadWhileItsMessageThreadIsDueToWork)
{
    // Hosts destroy a plugin on a thread of their own while its message thread runs: JUCE's LV2
    // hosting deletes and re-creates the plugin at every prepare. A program picked on the audio
    // thread and an automation edit each leave the message thread work to do; the instance then
    // goes at once or after a short wait, often just as that work is due. In every build this
    // checks that the work was indeed due each time and that nothing crashes; under the
    // sanitizers it also catches a callback into a processor being destroyed (the poller's own
    // promise is checked above in every build).
    const auto programs = (int) FactoryPrograms::all().size();
    int destroyedWithWorkDue = 0;

    for (int round = 0; round < 70; ++round)
    {
        std::atomic<bool> gone { false };
        std::thread host ([&] {
            auto processor = test::makePrepared (48000.0, 64);
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            buffer.clear();
            processor->processBlock (buffer, midi); // this thread is now the audio thread
            processor->setCurrentProgram (round % programs);
            processor->getParameters()[round % Parameters::numParameters]->setValueNotifyingHost (0.3f);

            // Handed over, not loaded: the message thread has it to do.
            const auto& picked = FactoryPrograms::all()[(size_t) (round % programs)];
            destroyedWithWorkDue += processor->presetsHandler.getCurrentPresetName() != picked.source.name ? 1 : 0;
            std::this_thread::sleep_for (std::chrono::milliseconds ((round % 7) * 10));
            processor.reset();
            gone = true;
        });

        // The message thread works meanwhile, as a plugin's own does.
        while (! gone.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

        host.join();
    }

    // What the instances left for the message thread to tidy up goes too.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (destroyedWithWorkDue, 70);
}
