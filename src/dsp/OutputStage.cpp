#include "OutputStage.h"

#include "Glide.h"

void OutputStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    lowCut.prepare (spec);
    airShelf.prepare (sampleRate);
    liftShelf.prepare (sampleRate);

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

    update();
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
        lowCut.setFrequency (hz);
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

void OutputStage::update() noexcept
{
    lowCut.setFrequency (lowCutHz.getCurrentValue());
    air.setDesign (airShelf.design (airGain.getCurrentValue()));
    lift.setDesign (liftShelf.design (liftGain.getCurrentValue()));
}

void OutputStage::process (StereoSample* frames, int numFrames) noexcept
{
    glide::walk (
        numFrames, Span::maxFrames, [this] { return isGliding(); },
        [this] (int count) { designSpan (count); },
        [this, frames] (int start, int count, bool spanDesigned) { run (frames + start, count, spanDesigned); });

    stereo::applyGain (outputGain, frames, numFrames);
}

void OutputStage::designSpan (int count) noexcept
{
    // A glide that ends within the span hands its last frames the setting's own design, which the
    // filter then keeps.
    const auto designGliding = [count] (auto& glide, double* values, Span& span, auto&& designFrames, auto&& settle) -> const Span* {
        if (! glide.isSmoothing())
            return nullptr;

        glide::nextValues (glide, values, count);
        designFrames (values, span);

        if (! glide.isSmoothing())
            settle (glide::endOf (values, count, glide.getTargetValue()), span);

        return &span;
    };

    lowCutDesigns = designGliding (
        lowCutHz, lowCutValues.data(), lowCutSpan,
        [&] (const double* hz, Span& span) { lowCut.designSpan (hz, count, span); },
        [&] (int end, Span& span) { lowCut.setFrequency (lowCutHz.getTargetValue()); span.hold (end, count, lowCut.getFirstStage()); });

    airDesigns = designGliding (
        airGain, airValues.data(), airSpan,
        [&] (const double* gains, Span& span) { airShelf.designSpan (gains, count, span); },
        [&] (int end, Span& span) { air.setDesign (airShelf.design (airGain.getTargetValue())); span.hold (end, count, air); });

    liftDesigns = designGliding (
        liftGain, liftValues.data(), liftSpan,
        [&] (const double* gains, Span& span) { liftShelf.designSpan (gains, count, span); },
        [&] (int end, Span& span) { lift.setDesign (liftShelf.design (liftGain.getTargetValue())); span.hold (end, count, lift); });

    // While the low cut fades in or out, it runs on every frame of the fade, the last one that
    // reaches 0 excepted (out of the circuit), and its output is crossfaded with its input.
    crossfading = lowCutMix.isSmoothing();
    lowCutFrames = count;

    if (crossfading)
    {
        glide::nextValues (lowCutMix, mixValues.data(), count);

        if (! lowCutMix.isSmoothing() && lowCutMix.getTargetValue() == 0.0)
            lowCutFrames = glide::endOf (mixValues.data(), count, 0.0);
    }
}

void OutputStage::run (StereoSample* frames, int numFrames, bool spanDesigned) noexcept
{
    const auto [first, second] = lowCut.sections();

    if (! spanDesigned)
    {
        if (lowCutMix.getCurrentValue() > 0.0)
            StereoFilter::processInSeries ({ first, second, &air, &lift }, frames, numFrames);
        else
            StereoFilter::processInSeries ({ &air, &lift }, frames, numFrames);

        return;
    }

    if (crossfading)
    {
        StereoSample dry[Span::maxFrames];
        std::copy (frames, frames + lowCutFrames, dry);
        StereoFilter::processInSeries ({ first, second }, { lowCutDesigns, lowCutDesigns }, frames, lowCutFrames);

        for (int i = 0; i < lowCutFrames; ++i)
        {
            const auto mix = mixValues[(size_t) i];
            if (mix < 1.0)
                frames[i] = frames[i] * mix + dry[i] * (1.0 - mix);
        }
    }
    else if (lowCutMix.getCurrentValue() > 0.0)
    {
        StereoFilter::processInSeries ({ first, second, &air, &lift }, { lowCutDesigns, lowCutDesigns, airDesigns, liftDesigns },
                                       frames, numFrames);
        return;
    }

    StereoFilter::processInSeries ({ &air, &lift }, { airDesigns, liftDesigns }, frames, numFrames);
}
