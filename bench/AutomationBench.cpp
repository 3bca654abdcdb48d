// What automation costs: blocks of 512 frames at 48 kHz through the whole audio path with
// everything engaged, while a knob moves to a new value at every block (its glide lasts 480
// frames, so it glides nearly all the time), against the same blocks with nothing moving, in the
// same run. One row per knob, one with every knob at once. bench/automation.sh prints each row as
// a multiple of the steady one. Not a test: it asserts nothing.

#include "BenchSetup.h"
#include "EngagedSettings.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    /** A knob moved between two values: its engaged value (its default where the engaged
        settings leave it) and its value among test::everyParameterMoved. */
    struct Move
    {
        Parameters::Slot slot;
        float from, to;
    };

    std::vector<Move> knobMoves()
    {
        std::vector<Move> moves;

        for (const auto& definition : Parameters::table)
        {
            if (definition.kind != Parameters::Kind::number)
                continue;

            auto from = definition.defaultValue;
            for (const auto& [slot, value] : test::engagedSettings)
                if (slot == definition.slot)
                    from = value;

            moves.push_back ({ definition.slot, from, Parameters::rowOf (test::everyParameterMoved, definition.slot).value });
        }

        return moves;
    }

    void automation (benchmark::State& state, std::vector<Move> moves)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        OrvantiAudioProcessor processor;
        bench::prepareStereo (processor, rate, block);
        test::engageEverything (processor);

        // A second of noise, so that the blocks differ as music's do.
        constexpr int length = (int) rate / block * block;
        const auto input = bench::noise (length);
        juce::AudioBuffer<float> buffer (2, block);

        juce::MidiBuffer midi;
        int start = 0;
        bool atTo = false;

        for (auto _ : state)
        {
            atTo = ! atTo;
            for (const auto& move : moves)
                test::setSlot (processor, move.slot, atTo ? move.to : move.from);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input, c, start, block);

            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            start = (start + block) % length;
        }

        state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block * 1.0e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    [[maybe_unused]] const auto registered = [] {
        const auto add = [] (const std::string& name, std::vector<Move> moves) {
            benchmark::RegisterBenchmark (("automation/" + name).c_str(), automation, std::move (moves))
                ->Unit (benchmark::kMicrosecond);
        };

        const auto moves = knobMoves();
        add ("steady", {});

        for (const auto& move : moves)
            add (Parameters::definitionOf (move.slot).id, { move });

        add ("all knobs", moves);
        return true;
    }();
}
