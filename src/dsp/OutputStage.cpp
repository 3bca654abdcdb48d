#include "OutputStage.h"

void OutputStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    lowCut.prepare (spec);

    lowCutHz.reset (sampleRate, Voicing::rampSeconds);

    for (auto* steps : { &airGain, &liftGain, &lowCutMix })
        steps->reset (sampleRate, Voicing::rampSeconds);

    // The output level has always counted its glide's steps from the ramp time in single
    // precision (440 steps at 44.1 kHz rather than 441); it keeps doing so, so that it sounds
    // as it did.
    outputGain.reset (sampleRate, static_cast<double> (static_cast<float> (Voicing::rampSeconds)));
    reset();
}

void OutputStage::reset() noexcept
{
    lowCutHz.setCurrentAndTargetValue (lowCutHz.getTargetValue());

    for (auto* glide : { &airGain, &liftGain, &lowCutMix, &outputGain })
        glide->setCurrentAndTargetValue (glide->getTargetValue());

    design();
    lowCut.reset();
    air.reset();
    lift.reset();
}

void OutputStage::setLowCut (double hz) noexcept
{
    const auto inCircuit = hz > lowCutOffAtOrBelow;

    // Out of the circuit (faded out, and no fade under way) the filter comes back from silence
    // at its new frequency: what it held belongs to the signal it last filtered, and a glide
    // from where it rested would sweep. It fades in from there.
    const auto wasOut = lowCutMix.getCurrentValue() == 0.0 && ! lowCutMix.isSmoothing();
    lowCutMix.setTargetValue (inCircuit ? 1.0 : 0.0);

    if (inCircuit && wasOut)
    {
        lowCutHz.setCurrentAndTargetValue (hz);
        lowCut.reset();
        return;
    }

    lowCutHz.setTargetValue (inCircuit ? hz : lowCutOffAtOrBelow);
}

void OutputStage::setAirGain (double gain) noexcept
{
    airGain.setTargetValue (gain);
}

void OutputStage::setLiftGain (double gain) noexcept
{
    liftGain.setTargetValue (gain);
}

void OutputStage::setOutputGain (double gain) noexcept
{
    outputGain.setTargetValue (gain);
}

bool OutputStage::isGliding() const noexcept
{
    return lowCutHz.isSmoothing() || airGain.isSmoothing() || liftGain.isSmoothing() || lowCutMix.isSmoothing();
}

void OutputStage::design() noexcept
{
    lowCut.setFrequency (lowCutHz.getCurrentValue());
    air.setDesign (Shelves::air (sampleRate, airGain.getCurrentValue()));
    lift.setDesign (Shelves::lift (sampleRate, liftGain.getCurrentValue()));
}

void OutputStage::process (StereoSample* frames, int numFrames) noexcept
{
    if (isGliding())
    {
        processGliding (frames, numFrames);
    }
    else if (lowCutMix.getCurrentValue() > 0.0)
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

void OutputStage::processGliding (StereoSample* frames, int numFrames) noexcept
{
    const auto [first, second] = lowCut.sections();

    for (int i = 0; i < numFrames; ++i)
    {
        lowCutHz.getNextValue();
        airGain.getNextValue();
        liftGain.getNextValue();
        const auto mix = lowCutMix.getNextValue();
        design();

        auto* frame = frames + i;

        if (mix >= 1.0)
        {
            StereoFilter::processInSeries ({ first, second }, frame, 1);
        }
        else if (mix > 0.0 || lowCutMix.isSmoothing())
        {
            const auto dry = *frame;
            StereoFilter::processInSeries ({ first, second }, frame, 1);
            *frame = *frame * mix + dry * (1.0 - mix);
        }

        StereoFilter::processInSeries ({ &air, &lift }, frame, 1);
    }
}
