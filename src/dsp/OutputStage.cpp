#include "OutputStage.h"

void OutputStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    lowCut.prepare (spec);
    setAirGain (airGain);
    setLiftGain (liftGain);

    // The output level has always counted its glide's steps from the ramp time in single
    // precision (440 steps at 44.1 kHz rather than 441); it keeps doing so, so that it sounds
    // as it did.
    outputGain.reset (sampleRate, static_cast<double> (static_cast<float> (Voicing::rampSeconds)));
    reset();
}

void OutputStage::reset() noexcept
{
    lowCut.reset();
    air.reset();
    lift.reset();
    outputGain.setCurrentAndTargetValue (outputGain.getTargetValue());
}

void OutputStage::setLowCut (double hz) noexcept
{
    lowCut.setFrequency (hz);
}

void OutputStage::setAirGain (double gain) noexcept
{
    airGain = gain;
    air.setDesign (Shelves::air (sampleRate, airGain));
}

void OutputStage::setLiftGain (double gain) noexcept
{
    liftGain = gain;
    lift.setDesign (Shelves::lift (sampleRate, liftGain));
}

void OutputStage::setOutputGain (double gain) noexcept
{
    outputGain.setTargetValue (gain);
}

void OutputStage::process (StereoSample* frames, int numFrames) noexcept
{
    if (isLowCutInCircuit())
    {
        const auto [first, second] = lowCut.sections();
        StereoFilter::processInSeries ({ first, second, &air, &lift }, frames, numFrames);
    }
    else
    {
        StereoFilter::processInSeries ({ &air, &lift }, frames, numFrames);
    }

    stereo::applyGain (outputGain, frames, numFrames);
}
