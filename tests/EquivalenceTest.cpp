// The optimised audio path against its straightforward form (tests/reference, the code as it was
// written first: JUCE's oversampler and mixer, channel-by-channel loops, std::pow). Every unit is
// fed the same signal and the same setting changes at the same blocks; the outputs must agree to
// 1e-9 of the signal's peak, in double, before anything is narrowed to float.

#include "dsp/HalfBandOversampler.h"
#include "dsp/OversampledSaturation.h"
#include "dsp/Transformer.h"

#include "reference/OversampledSaturation.h"
#include "reference/Transformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // A relative bound: Agreement::relative divides the largest difference by the largest
    // reference sample, so with a peak of 1.6 the outputs may differ by at most 1.6e-9.
    constexpr double tolerance = 1.0e-9;
    // Cycled by block index, so blocks run 512, 1, 37, 256, 3, 512, 100, then 512 again; the
    // single-sample and odd sizes check that state carries across block edges. No entry may exceed
    // 512, the capacity runBoth gives its planar buffer and frame vector.
    constexpr int blockSizes[] = { 512, 1, 37, 256, 3, 512, 100 };

    /** A test signal that reaches well into the clipper and the compressor: two sines, a burst of
        noise and a loud stretch, different on each channel. */
    std::vector<std::vector<double>> makeSignal (int numChannels, int numSamples, double rate)
    {
        std::vector<std::vector<double>> channels ((size_t) numChannels, std::vector<double> ((size_t) numSamples));
        // A fixed seed, so every call yields the same noise and repeated runs see identical input;
        // the generator is shared across channels, so each channel draws different noise.
        juce::Random random (7);

        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = i / rate;
                // Loud in every third stretch of 2048 samples: i = 3000 gives 3000 / 2048 = 1 and
                // 1 % 3 = 1, so 1.6; i = 5000 gives 2, so 0.3.
                const auto loud = (i / 2048) % 3 == 1 ? 1.6 : 0.3;
                // The low sine rises by 30 Hz per channel, 55 Hz on channel 0 and 85 Hz on channel
                // 1, so the two channels differ for unlinked and per-channel processing.
                channels[(size_t) c][(size_t) i] = loud * (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * (55.0 + 30.0 * c) * t) + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t))
                                                   + 0.1 * (random.nextDouble() * 2.0 - 1.0);
            }
        }

        return channels;
    }

    /** Tracks the largest difference against the largest reference sample. */
    struct Agreement
    {
        double largestDifference = 0.0;
        double peak = 0.0;

        void compare (double reference, double optimised)
        {
            // Difference and reference peak are tracked separately over every sample fed in, so
            // one Agreement can span all blocks of a run.
            largestDifference = std::max (largestDifference, std::abs (reference - optimised));
            peak = std::max (peak, std::abs (reference));
        }

        // With a silent reference the peak is zero, so the absolute difference is returned instead
        // of dividing by zero.
        [[nodiscard]] double relative() const { return peak > 0.0 ? largestDifference / peak : largestDifference; }
    };

    /** Runs the signal in varying block sizes through a reference (planar) and an optimised
        (interleaved) process; before each block, change (blockIndex) may alter both. */
    template <typename ReferenceProcess, typename OptimisedProcess, typename Change>
    Agreement runBoth (const std::vector<std::vector<double>>& signal, ReferenceProcess&& referenceProcess,
                       OptimisedProcess&& optimisedProcess, Change&& change)
    {
        const auto numChannels = (int) signal.size();
        // The length comes from the first channel, so the signal must hold at least one channel
        // and every channel must be the same length.
        const auto numSamples = (int) signal[0].size();
        Agreement agreement;
        juce::AudioBuffer<double> planar (numChannels, 512);
        std::vector<StereoSample> frames (512);

        // block indexes both blockSizes and change; start advances by the size actually used, so
        // the last block is trimmed to whatever remains.
        for (int start = 0, block = 0; start < numSamples; ++block)
        {
            const auto n = std::min (blockSizes[(size_t) block % std::size (blockSizes)], numSamples - start);
            // Called before the block's samples are copied or processed, so a change scheduled for
            // block k already affects block k on both sides.
            change (block);

            for (int c = 0; c < numChannels; ++c)
                planar.copyFrom (c, 0, signal[(size_t) c].data() + start, n);

            // At most two source channels are interleaved; a mono signal passes a null second
            // source along with numChannels of 1.
            const double* sources[] = { signal[0].data() + start, numChannels > 1 ? signal[1].data() + start : nullptr };
            stereo::interleave (frames.data(), sources, numChannels, n);

            // The reference runs first, in place on its planar copy; the oversampler test depends
            // on this order, since its optimised lambda reads what the reference lambda stored for
            // the same block.
            referenceProcess (planar, n);
            optimisedProcess (frames.data(), n);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    agreement.compare (planar.getSample (c, i), frames[(size_t) i][c]);

            start += n;
        }

        return agreement;
    }

    //==============================================================================
    enum class Setting
    {
        gain,
        caps,
        bias,
        soft,
        blend,
        threshold,
        release,
        attack,
        amount,
        link
    };
    // A change scheduled before a given block; value is in the setter's own units, with 0 or 1 for
    // the switches.
    struct Change
    {
        int block;
        Setting setting;
        double value;
    };

    // One switch drives both the reference and the optimised unit, so each type needs every setter
    // named here even if a scenario never uses it.
    template <typename Unit>
    void apply (Unit& unit, const Change& change)
    {
        switch (change.setting)
        {
            // clang-format off
            case Setting::gain:      unit.setSaturationGain (change.value); break;
            case Setting::caps:      unit.setPowerCapScale (change.value); break;
            case Setting::bias:      unit.setBiasCapScale (change.value); break;
            // soft and link are switches: any nonzero value turns them on, 0 turns them off.
            case Setting::soft:      unit.setSoft (change.value != 0.0); break;
            case Setting::blend:     unit.setBlend (change.value); break;
            case Setting::threshold: unit.setThreshold (change.value); break;
            case Setting::release:   unit.setReleaseTime (change.value); break;
            case Setting::attack:    unit.setAttackTime (change.value); break;
            case Setting::amount:    unit.setAmount (change.value); break;
            case Setting::link:      unit.setLinked (change.value != 0.0); break;
        }
        // clang-format on
    }
}

//==============================================================================
TEST (HalfBandOversampler, GivesJuceOversamplingsSamplesAndLatency)
{
    // The factor is 2^order, from 1, with no oversampling, up to 32.
    for (int order = 0; order <= 5; ++order)
    {
        juce::dsp::Oversampling<double> juceOversampling (2, (size_t) order, juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true, true);
        juceOversampling.initProcessing (512);
        // The oversampler picks its order from the rate: the target's rate divided by 2^order.
        HalfBandOversampler ours (192000.0);
        // The rate is 192000 / 2^order, e.g. 48000 for order 2 and 6000 for order 5.
        ours.prepare ({ 192000.0 / (1 << order), 512, 2 });
        EXPECT_EQ (ours.getLatencyInSamples(), juceOversampling.getLatencyInSamples()) << "order " << order;
        EXPECT_EQ (ours.getFactor(), (int) juceOversampling.getOversamplingFactor());

        // A nonlinearity between the two directions, so that the way down sees new content.
        const auto bend = [] (double x) { return 0.5 * x + 0.2 * x * x; };
        // Filled by the JUCE lambda with its upsampled frames before they are bent, and read by
        // our lambda, which runs after it on the same block.
        std::vector<StereoSample> juceUpsampled;
        Agreement up;

        const auto down = runBoth (
            makeSignal (2, 6000, 48000.0),
            [&] (juce::AudioBuffer<double>& buffer, int n) {
                juce::dsp::AudioBlock<double> block (buffer.getArrayOfWritePointers(), 2, (size_t) n);
                auto oversampled = juceOversampling.processSamplesUp (block);
                juceUpsampled.clear();

                for (int i = 0; i < (int) oversampled.getNumSamples(); ++i)
                {
                    // Captured before bending so the way up is compared on its own; the bent
                    // samples then feed the comparison of the way down.
                    juceUpsampled.push_back (StereoSample { oversampled.getSample (0, i), oversampled.getSample (1, i) });
                    for (int c = 0; c < 2; ++c)
                        oversampled.setSample (c, i, bend (oversampled.getSample (c, i)));
                }

                juceOversampling.processSamplesDown (block);
            },
            [&] (StereoSample* frames, int n) {
                auto* oversampled = ours.processSamplesUp (frames, n);
                // Both upsamplers must yield n × factor frames for every block, including the
                // one-sample and three-sample ones.
                EXPECT_EQ ((size_t) (n * ours.getFactor()), juceUpsampled.size());

                for (int i = 0; i < n * ours.getFactor(); ++i)
                {
                    for (int c = 0; c < 2; ++c)
                        up.compare (juceUpsampled[(size_t) i][c], oversampled[i][c]);

                    // The same bend as on the JUCE side, so if the way up agreed, both
                    // downsamplers receive identical oversampled content.
                    oversampled[i] = StereoSample { bend (oversampled[i][0]), bend (oversampled[i][1]) };
                }

                ours.processSamplesDown (frames, n);
            },
            [] (int) {});

        // Guards against a vacuous pass: a silent upsampled stream would agree trivially.
        EXPECT_GT (up.peak, 0.1);
        // The oversampler alone is held to 1e-12, a thousand times tighter than tolerance for the
        // full stages.
        EXPECT_LE (up.relative(), 1.0e-12) << "order " << order;
        EXPECT_LE (down.relative(), 1.0e-12) << "order " << order;
    }
}

//==============================================================================
TEST (OptimisedAudioPath, SaturationStageMatchesTheStraightforwardForm)
{
    using S = Setting;
    struct Scenario
    {
        const char* name;
        double rate;
        int channels;
        std::vector<Change> changes;
    };
    // With 8000 samples a run spans 41 blocks, so every change listed, up to block 14, is applied.
    const Scenario scenarios[] = {
        { "defaults", 48000.0, 2, {} },
        { "everything engaged", 48000.0, 2, { { 0, S::gain, 3.98 }, { 0, S::soft, 1 }, { 0, S::amount, 1 }, { 0, S::threshold, -24 }, { 0, S::link, 1 } } },
        { "hard, caps and bias, unlinked, mono", 44100.0, 1, { { 0, S::gain, 10.0 }, { 0, S::caps, 0.2 }, { 0, S::bias, 0.05 }, { 0, S::amount, 0.7 }, { 0, S::threshold, -30 } } },
        { "blend and settings gliding mid-stream", 96000.0, 2, { { 2, S::blend, 0.4 }, { 3, S::gain, 7.0 }, { 5, S::amount, 0.5 }, { 6, S::release, 0.05 }, { 6, S::attack, 0.00002 }, { 9, S::blend, 1.0 }, { 10, S::soft, 1 }, { 12, S::link, 0 }, { 14, S::amount, 0.0 } } },
        { "a rate that oversamples 32 times", 8000.0, 2, { { 0, S::gain, 5.0 }, { 1, S::amount, 1 }, { 1, S::threshold, -12 } } },
        { "a rate that is not oversampled", 192000.0, 2, { { 0, S::gain, 5.0 }, { 0, S::blend, 0.5 }, { 1, S::amount, 1 } } },
    };

    for (const auto& scenario : scenarios)
    {
        reference::OversampledSaturation straightforward;
        OversampledSaturation optimised;
        straightforward.prepare (scenario.rate, 512, scenario.channels);
        // The optimised unit takes a JUCE-style spec and the reference plain arguments; both get
        // the same rate, block ceiling and channel count.
        optimised.prepare ({ scenario.rate, 512, (juce::uint32) scenario.channels });
        EXPECT_EQ (optimised.getLatencyInSamples(), straightforward.getLatencyInSamples()) << scenario.name;

        Agreement gainReduction;
        const auto agreement = runBoth (
            makeSignal (scenario.channels, 8000, scenario.rate),
            [&] (juce::AudioBuffer<double>& buffer, int n) {
                juce::dsp::AudioBlock<double> block (buffer.getArrayOfWritePointers(), (size_t) scenario.channels, (size_t) n);
                straightforward.process (juce::dsp::ProcessContextReplacing<double> (block));
            },
            [&] (StereoSample* frames, int n) {
                optimised.process (frames, n, scenario.channels);
                // Each unit's smallest gain is read and reset once per block, after both have
                // processed it, since the reference lambda ran first.
                gainReduction.compare (straightforward.getAndResetMinimumGain(), optimised.getAndResetMinimumGain());
            },
            [&] (int block) {
                // A scan per block; several changes can share a block and reach both units in the
                // order listed.
                for (const auto& change : scenario.changes)
                {
                    if (change.block == block)
                    {
                        apply (straightforward, change);
                        apply (optimised, change);
                    }
                }
            });

        // A peak check so that a silenced output cannot pass the relative bound.
        EXPECT_GT (agreement.peak, 0.05) << scenario.name;
        EXPECT_LE (agreement.relative(), tolerance) << scenario.name;
        // Gains are compared by absolute difference, not relative to any peak.
        EXPECT_LE (gainReduction.largestDifference, tolerance) << scenario.name;
    }
}

TEST (OptimisedAudioPath, TransformerMatchesTheStraightforwardForm)
{
    struct Scenario
    {
        double rate;
        double impedance, tuning;
        double laterImpedance, laterTuning;
    };
    const Scenario scenarios[] = {
        { 48000.0, 0.0, 18.5, 1.0, 40.0 },
        { 44100.0, 1.0, 10.0, 0.3, 18.5 },
        { 8000.0, 0.5, 40.0, 0.0, 10.0 },
    };

    for (const auto& scenario : scenarios)
    {
        reference::Transformer straightforward;
        Transformer optimised;

        // A generic lambda, so the same impedance and tuning reach both units and only the
        // reference is told to rebuild its filters.
        const auto set = [] (auto& unit, double impedance, double tuning) {
            unit.setImpedance (impedance);
            unit.setTuning (tuning);

            if constexpr (std::is_same_v<std::decay_t<decltype (unit)>, reference::Transformer>)
                unit.updateFilters(); // the optimised unit's setters redesign it themselves
        };

        // Settings are applied before prepare, so both units start from the scenario's first
        // design at the given rate.
        set (straightforward, scenario.impedance, scenario.tuning);
        set (optimised, scenario.impedance, scenario.tuning);
        straightforward.prepare (scenario.rate, 512);
        optimised.prepare ({ scenario.rate, 512, 2 });

        const auto agreement = runBoth (
            makeSignal (2, 9000, scenario.rate),
            [&] (juce::AudioBuffer<double>& buffer, int n) { straightforward.processBlock (buffer, n); },
            [&] (StereoSample* frames, int n) { optimised.process (frames, n); },
            [&] (int block) {
                // Block 8 starts at sample 1933 (512 + 1 + 37 + 256 + 3 + 512 + 100 + 512) and is
                // one sample long, so the redesign lands mid-signal on a tiny block.
                if (block == 8)
                {
                    set (straightforward, scenario.laterImpedance, scenario.laterTuning);
                    set (optimised, scenario.laterImpedance, scenario.laterTuning);
                }
            });

        EXPECT_GT (agreement.peak, 0.05) << scenario.rate;
        EXPECT_LE (agreement.relative(), tolerance) << scenario.rate;
    }
}

TEST (OptimisedAudioPath, FiltersMatchTheStraightforwardFormThroughFlatDesigns)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    // A shelf that goes flat while still ringing, stays flat, and comes back: the flat stretch
    // is where the optimised filter stops processing.
    const double gains[] = { 2.0, 1.0, 1.0, 1.0, 0.5, 1.0 };
    // The shelves get their first design at block 0; only the low cuts are given a rate through
    // prepare.
    reference::StereoFilter straightforwardShelf;
    StereoFilter optimisedShelf;
    reference::HiPass straightforwardLowCut;
    HiPass optimisedLowCut;
    straightforwardLowCut.prepare (44100.0);
    optimisedLowCut.prepare ({ 44100.0, 512, 2 });

    const auto agreement = runBoth (
        makeSignal (2, 30000, 44100.0),
        [&] (juce::AudioBuffer<double>& buffer, int n) {
            straightforwardShelf.process (buffer, n);
            // Only the reference shelf is snapped after each block; the optimised shelf gets no
            // such call.
            straightforwardShelf.snapToZero();
            straightforwardLowCut.process (buffer, n);
        },
        [&] (StereoSample* frames, int n) {
            optimisedShelf.process (frames, n);
            optimisedLowCut.process (frames, n);
        },
        [&] (int block) {
            // Every tenth block both sides get the same new shelf design and low-cut frequency;
            // 30000 samples make 148 blocks, so the designs change 15 times.
            if (block % 10 == 0)
            {
                // The gain cycles every six redesigns: block 0 gives 2.0, blocks 10 to 30 give 1.0
                // (flat), block 40 gives 0.5, block 50 gives 1.0, and block 60 starts over at 2.0.
                const auto design = Design::makeHighShelf (44100.0, 10000.0, 0.5, gains[(size_t) (block / 10) % std::size (gains)]);
                straightforwardShelf.setDesign (design);
                optimisedShelf.setDesign (design);
                // The cutoff climbs with the block: 20 Hz at block 0, 60 Hz at block 40, up to 160
                // Hz at block 140.
                straightforwardLowCut.setFrequency (20.0 + block);
                optimisedLowCut.setFrequency (20.0 + block);
            }
        });

    // A peak check so that a silenced output cannot pass the relative bound.
    EXPECT_GT (agreement.peak, 0.05);
    EXPECT_LE (agreement.relative(), tolerance);
}
