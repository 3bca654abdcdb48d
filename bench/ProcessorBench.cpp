// Processing cost of the whole audio path per stereo frame. Reports nanoseconds per frame and the
// realtime factor (seconds of audio processed per second of CPU). Not a test: it asserts nothing.

#include "BenchSetup.h"
#include "EngagedSettings.h"

#include <benchmark/benchmark.h>

namespace
{
    void processAudio (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto block = (int) state.range (1);
        const bool engaged = state.range (2) != 0;

        juce::ScopedJuceInitialiser_GUI juce;
        OrvantiAudioProcessor processor;
        bench::prepareStereo (processor, rate, block);

        if (engaged)
            test::engageEverything (processor);

        const auto input = bench::noise (block);
        juce::AudioBuffer<float> buffer (2, block);

        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto frames = (double) state.iterations() * block;
        state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["realtime"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
        state.SetLabel (engaged ? "everything engaged" : "defaults");
    }
}

BENCHMARK (processAudio)
    ->ArgNames ({ "rate", "block", "engaged" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (1.0);

BENCHMARK_MAIN();
