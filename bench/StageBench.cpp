// Cost of each stage of the audio path on its own, at 48 kHz in blocks of 512 stereo frames, so
// that a change in the whole shows where it came from; and the cost of getting ready to play.

#include "BenchSetup.h"
#include "plugin/PluginProcessor.h"
#include "dsp/HalfBandOversampler.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // Both channels get uniform noise in [-amplitude, amplitude] from a fixed seed of 3, so every
    // run and every benchmark here processes the same frames.
    std::vector<StereoSample> noise (int numFrames, double amplitude)
    {
        std::vector<StereoSample> frames ((size_t) numFrames);
        juce::Random random (3);
        for (auto& f : frames)
            f = StereoSample { amplitude * (random.nextDouble() * 2.0 - 1.0), amplitude * (random.nextDouble() * 2.0 - 1.0) };
        return frames;
    }

    /** Runs process over a fresh copy of the input each iteration and reports ns per frame. */
    template <typename Process>
    void measure (benchmark::State& state, int framesPerCall, double amplitude, Process&& process)
    {
        // The input is made once and copied over the working frames at each iteration, so every
        // call processes the same noise rather than the previous iteration's output.
        const auto input = noise (framesPerCall, amplitude);
        auto frames = input;

        for (auto _ : state)
        {
            std::copy (input.begin(), input.end(), frames.begin());
            process (frames.data(), framesPerCall);
            benchmark::DoNotOptimize (frames.data());
        }

        // Each iteration counts as block frames (512), so the reported rate is time per frame at
        // 48 kHz.
        state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block * 1.0e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void oversamplerUpAndDown (benchmark::State& state)
    {
        HalfBandOversampler oversampler (4 * rate); // two stages
        oversampler.prepare ({ rate, block, 2 });
        measure (state, block, 0.5, [&] (StereoSample* frames, int n) {
            oversampler.processSamplesUp (frames, n);
            oversampler.processSamplesDown (frames, n);
        });
    }

    void saturationStage (benchmark::State& state)
    {
        OversampledSaturation unit;
        unit.prepare ({ rate, block, 2 });

        // Argument 0 keeps the unit at its defaults; 1 sets a saturation gain, soft mode, full
        // amount and a -24 threshold, and the label names the case.
        if (state.range (0) != 0)
        {
            unit.setSaturationGain (3.98);
            unit.setSoft (true);
            unit.setAmount (1.0);
            unit.setThreshold (-24.0);
        }

        measure (state, block, 0.5, [&] (StereoSample* frames, int n) { unit.process (frames, n, 2); });
        state.SetLabel (state.range (0) != 0 ? "engaged (oversampler included)" : "defaults (oversampler included)");
    }

    void compressorAtOversampledRate (benchmark::State& state)
    {
        Compressor compressor;
        // The compressor is prepared for the oversampled rate: 192 kHz and 2048 frames per call,
        // four times the base block.
        compressor.prepare ({ 4 * rate, 4 * block, 2 });
        compressor.setAmount ((double) state.range (0));
        compressor.setThreshold (-24.0);
        std::vector<StereoSample> frames (4 * block);
        const auto input = noise (4 * block, 0.5);

        for (auto _ : state)
        {
            std::copy (input.begin(), input.end(), frames.begin());
            // One call covers 2048 oversampled frames, that is one block of 512 at the base rate.
            compressor.process (frames.data(), 4 * block, 2);
            benchmark::DoNotOptimize (frames.data());
        }

        // Dividing by 512 frames per iteration, not 2048, gives the cost per frame at 48 kHz,
        // comparable with the other rows: with 2048 frames taking, say, 20 µs, this reports about
        // 39 ns per frame.
        state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * block * 1.0e-9,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetLabel (state.range (0) != 0 ? "amount 1" : "amount 0 (envelope only)");
    }

    void transformer (benchmark::State& state)
    {
        Transformer unit;
        unit.setImpedance (0.5);
        unit.prepare ({ rate, block, 2 });
        measure (state, block, 0.5, [&] (StereoSample* frames, int n) { unit.process (frames, n); });
    }

    void secondOrderFilter (benchmark::State& state)
    {
        StereoFilter filter;
        // The filter is only given a design, a high shelf at 10 kHz with Q 0.5 and a gain factor
        // of 2 at 48 kHz; nothing is prepared.
        filter.setDesign (juce::dsp::IIR::ArrayCoefficients<double>::makeHighShelf (rate, 10000.0, 0.5, 2.0));
        measure (state, block, 0.5, [&] (StereoSample* frames, int n) { filter.process (frames, n); });
    }

    void outputStage (benchmark::State& state)
    {
        OutputStage unit;
        unit.prepare ({ rate, block, 2 });
        unit.setLowCut (80.0);
        unit.setAirGain (2.0);
        unit.setLiftGain (2.0);
        measure (state, block, 0.5, [&] (StereoSample* frames, int n) { unit.process (frames, n); });
        state.SetLabel ("low cut, air and lift engaged");
    }

    //==============================================================================
    void constructAndPrepare (benchmark::State& state)
    {
        // The JUCE initialiser stays outside the loop, so each iteration times constructing a
        // processor, setting its buses, preparing it and destroying it at the end of the
        // iteration.
        juce::ScopedJuceInitialiser_GUI juce;

        for (auto _ : state)
        {
            OrvantiAudioProcessor processor;
            processor.setBusesLayout (bench::stereoLayout());
            processor.prepareToPlay (rate, block);
            benchmark::DoNotOptimize (&processor);
        }
    }

    void prepareAgain (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The processor is built and prepared once before the loop, so the loop times only
        // preparing an already prepared processor again.
        OrvantiAudioProcessor processor;
        processor.setBusesLayout (bench::stereoLayout());
        processor.prepareToPlay (rate, block);

        for (auto _ : state)
            processor.prepareToPlay (rate, block);
    }
}

BENCHMARK (oversamplerUpAndDown)->Unit (benchmark::kMicrosecond);
// Each of these runs twice, once per argument, giving the defaults and engaged rows.
BENCHMARK (saturationStage)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (compressorAtOversampledRate)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (transformer)->Unit (benchmark::kMicrosecond);
BENCHMARK (secondOrderFilter)->Unit (benchmark::kMicrosecond);
BENCHMARK (outputStage)->Unit (benchmark::kMicrosecond);
// These take milliseconds per iteration, so the iteration count is fixed instead of left to the
// library.
BENCHMARK (constructAndPrepare)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (prepareAgain)->Unit (benchmark::kMillisecond)->Iterations (50);
