#include "Filters.h"

using Design = juce::dsp::IIR::ArrayCoefficients<double>;

//==============================================================================
void HiPass::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    firstStage.reset();
    secondStage.reset();
    design();
}

void HiPass::setFrequency (double hz) noexcept
{
    frequency = clampBelowNyquist (hz, sampleRate);
    design();
}

void HiPass::design() noexcept
{
    const auto coefficients = Design::makeHighPass (sampleRate, cornerFactor * frequency, sectionQ);
    firstStage.setDesign (coefficients);
    secondStage.setDesign (coefficients);
}

void HiPass::process (StereoSample* frames, int numFrames) noexcept
{
    StereoFilter::processInSeries ({ &firstStage, &secondStage }, frames, numFrames);
}

//==============================================================================
void SelectorFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    highPass.reset();
    bandPass.reset();
    updateCoefficients();
}

void SelectorFilter::updateCoefficients() noexcept
{
    highPass.setDesign (Design::makeHighPass (sampleRate, frequency));
    bandPass.setDesign (Design::makeBandPass (sampleRate, frequency, q));
}

void SelectorFilter::process (StereoSample* frames, int numFrames) noexcept
{
    StereoFilter::processInSeries ({ &highPass, &bandPass }, frames, numFrames);
}

