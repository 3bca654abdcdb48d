#pragma once

#include "Filters.h"
#include "Voicing.h"

/** What follows the saturation stage: the low cut (out of the circuit at its lowest setting),
    the air and bass-lift shelves, and the output level.

    Every setting glides over Voicing::rampSeconds, so that automation never steps the output:
    the low cut's frequency in equal ratios per frame, the shelves' gains and the output level in
    equal steps, and a filter whose setting glides takes a design of its own at every frame (in
    spans, see dsp/Glide.h); the others keep theirs. The low cut comes into and leaves the
    circuit by a crossfade of the same length; coming in, it starts at its new frequency, from
    silence. Once every glide has ended the filters run in one pass over the block again, with the
    designs of the settings themselves.

    Settings are written from the audio thread only (the processor hands parameter changes over
    there), so nothing here needs a lock.
*/
class OutputStage
{
public:
    OutputStage() = default;

    /** Takes the rate, ends every glide at its setting and clears every state. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the filters' state and ends every glide at its setting. */
    void reset() noexcept;

    /** The low cut's frequency; at lowCutOffAtOrBelow and below it is out of the circuit. */
    void setLowCut (double hz) noexcept;
    void setAirGain (double gain) noexcept;
    void setLiftGain (double gain) noexcept;
    void setOutputGain (double gain) noexcept;

    /** Processes numFrames frames in place. */
    void process (StereoSample* frames, int numFrames) noexcept;

    [[nodiscard]] const HiPass& getLowCut() const noexcept { return lowCut; }
    [[nodiscard]] bool isLowCutInCircuit() const noexcept { return lowCutMix.getCurrentValue() > 0.0 || lowCutMix.getTargetValue() > 0.0; }
    // clang-format off
    [[nodiscard]] double getAirGain() const noexcept  { return airGain.getTargetValue(); }
    [[nodiscard]] double getLiftGain() const noexcept { return liftGain.getTargetValue(); }
    [[nodiscard]] const StereoFilter& getAirFilter() const noexcept  { return air; }
    // clang-format on
    [[nodiscard]] const StereoFilter& getLiftFilter() const noexcept { return lift; }
    [[nodiscard]] const juce::SmoothedValue<double>& getOutputGain() const noexcept { return outputGain; }

    static constexpr double lowCutOffAtOrBelow = Voicing::Filters::lowCutOffAtOrBelow;

private:
    using Ratios = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative>;
    using Steps = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    using Span = StereoFilter::Span;

    [[nodiscard]] bool isGliding() const noexcept;

    /** Moves every glide count frames on and designs each of those frames for the filters whose
        setting glides. */
    void designSpan (int count) noexcept;

    /** Runs numFrames frames through the filters: a span as designSpan designed it, or with
        every filter's own design. */
    void run (StereoSample* frames, int numFrames, bool spanDesigned) noexcept;

    /** Designs the filters for the glides' current values. */
    void update() noexcept;

    double sampleRate = 44100.0;
    HiPass lowCut;
    StereoFilter air, lift;
    Shelf airShelf = Shelves::air(), liftShelf = Shelves::lift();
    // The low cut glides to lowCutOffAtOrBelow as it leaves the circuit, and rests there.
    Ratios lowCutHz { lowCutOffAtOrBelow };
    Steps airGain { 1.0 }, liftGain { 1.0 };
    Steps lowCutMix { 0.0 }; // 1 in the circuit, 0 out of it
    Steps outputGain { 1.0 };

    // The span designSpan made: each glide's values, the designs of the filters that glide
    // (nullptr for one that keeps its own), and how many frames the low cut runs and crossfades.
    std::array<double, Span::maxFrames> lowCutValues {}, airValues {}, liftValues {}, mixValues {};
    Span lowCutSpan, airSpan, liftSpan;
    const Span* lowCutDesigns = nullptr;
    const Span* airDesigns = nullptr;
    const Span* liftDesigns = nullptr;
    bool crossfading = false;
    int lowCutFrames = 0;
};
