#include "Filters.h"

using Design = juce::dsp::IIR::ArrayCoefficients<double>;

//==============================================================================
void HiPass::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    reset();
    update();
}

void HiPass::reset() noexcept
{
    firstStage.reset();
    secondStage.reset();
}

void HiPass::setFrequency (double hz) noexcept
{
    frequency = clampBelowNyquist (hz, sampleRate);
    update();
}

void HiPass::update() noexcept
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
void SelectorFilter::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    reset();
    update();
}

void SelectorFilter::reset() noexcept
{
    highPass.reset();
    bandPass.reset();
}

void SelectorFilter::setFrequencyAndQ (double hz, double newQ) noexcept
{
    frequency = hz;
    q = newQ;
    update();
}

void SelectorFilter::update() noexcept
{
    highPass.setDesign (Design::makeHighPass (sampleRate, frequency));
    bandPass.setDesign (Design::makeBandPass (sampleRate, frequency, q));
}

void SelectorFilter::process (StereoSample* frames, int numFrames) noexcept
{
    StereoFilter::processInSeries ({ &highPass, &bandPass }, frames, numFrames);
}
