#pragma once

#include "Filters.h"
#include "Voicing.h"

/** What follows the saturation stage: the low cut (out of the circuit at its lowest setting),
    the air and bass-lift shelves, and the output level, which glides to each new setting.
    The filters run in one pass over the block.

    Settings are written from the audio thread only (the processor hands parameter changes over
    there), so nothing here needs a lock.
*/
class OutputStage
{
public:
    OutputStage() = default;

    /** Takes the rate, clears every state and designs the filters for the settings as they are. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the filters' state and ends a glide of the output level at its target. */
    void reset() noexcept;

    /** The low cut's frequency; at lowCutOffAtOrBelow and below it is out of the circuit. */
    void setLowCut (double hz) noexcept;
    void setAirGain (double gain) noexcept;
    void setLiftGain (double gain) noexcept;
    /** The output level glides to gain over Voicing::rampSeconds. */
    void setOutputGain (double gain) noexcept;

    /** Processes numFrames frames in place. */
    void process (StereoSample* frames, int numFrames) noexcept;

    [[nodiscard]] const HiPass& getLowCut() const noexcept { return lowCut; }
    [[nodiscard]] bool isLowCutInCircuit() const noexcept { return lowCut.getFrequency() > lowCutOffAtOrBelow; }
    [[nodiscard]] double getAirGain() const noexcept  { return airGain; }
    [[nodiscard]] double getLiftGain() const noexcept { return liftGain; }
    [[nodiscard]] const StereoFilter& getAirFilter() const noexcept  { return air; }
    [[nodiscard]] const StereoFilter& getLiftFilter() const noexcept { return lift; }
    [[nodiscard]] const juce::SmoothedValue<double>& getOutputGain() const noexcept { return outputGain; }

    static constexpr double lowCutOffAtOrBelow = Voicing::Filters::lowCutOffAtOrBelow;

private:
    double sampleRate = 44100.0;
    HiPass lowCut;
    double airGain = 1.0, liftGain = 1.0;
    StereoFilter air, lift;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> outputGain { 1.0 };
};
