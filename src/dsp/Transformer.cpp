/*
 * Adds a transformer's low-frequency colour to a stereo block in place. prepare sizes the work
 * buffer and designs every filter; process then walks the block in spans, calling designSpan while
 * the tuning glides so that each frame gets its own band and roll-off designs. run copies the
 * block into the band buffer, filters that copy, shapes it through the four paths and adds the
 * result onto the untouched frames before the output high-pass. update and designFilters redesign
 * from the glide's current value, so a settled tuning and the last frame of a glide share one
 * design.
 */
#include "Transformer.h"

#include "Glide.h"

#include <algorithm>
#include <cmath>

namespace
{
    using namespace Voicing::Transformer;
    using Voicing::rampSeconds;

    /** x^n for the path orders, by multiplication. */
    template <typename Value>
    inline ZELMOR_FORCE_INLINE Value integerPower (int order, Value x) noexcept
    {
        // x2 is shared by every case, so order 4 costs two multiplications and order 9 four.
        const auto x2 = x * x;

        switch (order)
        {
            // clang-format off
            case 2:  return x2;
            case 3:  return x2 * x;
            case 4:  return x2 * x2;
            // clang-format on
            default:
            {
                // Any order other than 2, 3 or 4 lands here and gets x^9, since (x^4)^2 * x = x^9.
                const auto x4 = x2 * x2;
                return x4 * x4 * x;
            }
        }
    }

    /** The nonlinearity of a path. Called with the path's order as a constant, the order's
        switch folds away, so the per-sample loops carry none. */
    template <typename Value>
    inline ZELMOR_FORCE_INLINE Value pathShape (int path, int order, Value x) noexcept
    {
        const auto scale = paths[(size_t) path].scale;
        // For path 0 (order 2, scale 0.5) at x = 1: -(0.5)^2 / 2 / 0.5 = -0.25.
        return -integerPower (order, x * scale) / static_cast<double> (order) / scale;
    }

    /** frames + the four paths' shapes of band, each times its level at the frame (level (path,
        i)), summed in the order 0, 1, 2, 3. */
    template <typename Level>
    inline ZELMOR_FORCE_INLINE void addPaths (StereoSample* frames, const StereoSample* band, int numFrames, Level&& level) noexcept
    {
        for (int i = 0; i < numFrames; ++i)
        {
            const auto x = band[i];
            // The sum is written as one expression so the order 0, 1, 2, 3 is fixed, and the
            // gliding and settled loops round alike.
            frames[i] = frames[i] + pathShape (0, paths[0].order, x) * level (0, i) + pathShape (1, paths[1].order, x) * level (1, i)
                        + pathShape (2, paths[2].order, x) * level (2, i) + pathShape (3, paths[3].order, x) * level (3, i);
        }
    }
}

double Transformer::pathLevelDecibels (int path, double impedanceValue) noexcept
{
    const auto& p = paths[(size_t) path];
    // For path 0 (slope 24, offset 57, lift 24), impedance 0 gives -33 dB and impedance 1 gives -9
    // dB.
    return p.levelSlope * impedanceValue - p.levelOffset + levelLift;
}

double Transformer::shape (int path, double x) noexcept
{
    return pathShape (path, paths[(size_t) path].order, x);
}

void Transformer::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // run asserts against this size, so process must never be given more frames than
    // spec.maximumBlockSize.
    band.assign ((size_t) spec.maximumBlockSize, StereoSample {});

    outputHighPass.prepare (spec);
    bandFilter.prepare (spec);

    for (auto& gain : harmonicGains)
        gain.reset (sampleRate, rampSeconds);

    tuningGlide.reset (sampleRate, rampSeconds);
    // The glide starts settled on the current tuning, so the update below designs for it directly.
    tuningGlide.setCurrentAndTargetValue (tuning);

    inputLowPass.reset();
    // The input low-pass never glides, so it is designed only here and takes no span in run.
    inputLowPass.setDesign (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, clampBelowNyquist (inputLowPassCutoff, sampleRate)));

    update();
}

void Transformer::reset() noexcept
{
    outputHighPass.reset();
    bandFilter.reset();
    inputLowPass.reset();

    for (auto& gain : harmonicGains)
        gain.setCurrentAndTargetValue (gain.getTargetValue());

    // Only a glide in progress leaves the filters designed for an intermediate frequency; jumping
    // it to the tuning and redesigning clears that.
    if (tuningGlide.isSmoothing())
    {
        tuningGlide.setCurrentAndTargetValue (tuning);
        designFilters();
    }
}

void Transformer::release()
{
    band = {};
}

void Transformer::setImpedance (double newImpedance) noexcept
{
    impedance = newImpedance;
    update();
}

void Transformer::setTuning (double newTuning) noexcept
{
    tuning = newTuning;
    // No redesign happens here; process sees the glide smoothing and designs each frame's filters
    // span by span.
    tuningGlide.setTargetValue (newTuning);
}

void Transformer::update() noexcept
{
    designFilters();

    for (int k = 0; k < numPaths; ++k)
        harmonicGains[(size_t) k].setTargetValue (juce::Decibels::decibelsToGain (pathLevelDecibels (k, impedance)));
}

void Transformer::designFilters() noexcept
{
    const auto hz = tuningGlide.getCurrentValue();
    outputHighPass.setFrequency (hz);
    // The Q runs linearly with impedance, e.g. impedance 0.5 gives 3 * 0.5 + 1 = 2.5.
    bandFilter.setFrequencyAndQ (clampBelowNyquist (hz, sampleRate), bandQPerImpedance * impedance + bandQAtLowImpedance);
}

void Transformer::process (StereoSample* frames, int numFrames) noexcept
{
    glide::walk (
        numFrames, Span::maxFrames, [this] { return tuningGlide.isSmoothing(); },
        [this] (int count) { designSpan (count); },
        [this, frames] (int start, int count, bool spanDesigned) { run (frames + start, count, spanDesigned); });
}

void Transformer::designSpan (int count) noexcept
{
    double hz[Span::maxFrames], bandHz[Span::maxFrames];
    glide::nextValues (tuningGlide, hz, count);

    for (int i = 0; i < count; ++i)
        bandHz[i] = clampBelowNyquist (hz[i], sampleRate);

    outputHighPass.designSpan (hz, count, outputSpan);
    bandFilter.designSpan (bandHz, count, bandHighPassSpan, bandPassSpan);

    // The glide ends on the tuning's own designs, which the filters then keep.
    if (! tuningGlide.isSmoothing())
    {
        designFilters();
        // From frame end onward the spans take the filters' own settled designs, so the final
        // frames match what designFilters installed.
        const auto end = glide::endOf (hz, count, tuning);
        bandHighPassSpan.hold (end, count, bandFilter.getHighPass());
        bandPassSpan.hold (end, count, bandFilter.getBandPass());
        outputSpan.hold (end, count, outputHighPass.getFirstStage());
    }
}

// The vector clones (chosen at run time, see CodeGeneration.h) save the register copies of
// two-operand SSE2.
ZELMOR_VECTOR_CLONES
void Transformer::run (StereoSample* frames, int numFrames, bool spanDesigned) noexcept
{
    jassert (numFrames <= (int) band.size());
    auto* isolated = band.data();

    // The doubled copy goes to the work buffer, so frames keep the dry signal that the paths are
    // added onto.
    for (int i = 0; i < numFrames; ++i)
        isolated[i] = frames[i] * 2.0;

    const auto [bandHighPass, bandPass] = bandFilter.sections();

    if (spanDesigned)
        StereoFilter::processInSeries ({ &inputLowPass, bandHighPass, bandPass }, { nullptr, &bandHighPassSpan, &bandPassSpan }, isolated, numFrames);
    else
        StereoFilter::processInSeries ({ &inputLowPass, bandHighPass, bandPass }, isolated, numFrames);

    const auto gliding = std::any_of (harmonicGains.begin(), harmonicGains.end(), [] (auto& g) { return g.isSmoothing(); });

    if (gliding)
    {
        // Each path's level at each frame, a span at a time; the sum in the same order.
        constexpr int spanFrames = 64;
        // Fixed 64-frame chunks keep the per-frame level table on the stack whatever the block
        // size.
        double levels[numPaths][spanFrames];

        for (int start = 0; start < numFrames; start += spanFrames)
        {
            const auto count = std::min (spanFrames, numFrames - start);

            glide::nextValues (harmonicGains, levels, count);

            addPaths (frames + start, isolated + start, count, [&] (int k, int i) ZELMOR_FORCE_INLINE { return levels[k][i]; });
        }
    }
    else
    {
        // Settled ramps sit at their targets, so one value per path serves the whole block.
        const double settled[] { harmonicGains[0].getTargetValue(), harmonicGains[1].getTargetValue(),
                                 harmonicGains[2].getTargetValue(), harmonicGains[3].getTargetValue() };
        addPaths (frames, isolated, numFrames, [&] (int k, int) ZELMOR_FORCE_INLINE { return settled[k]; });
    }

    const auto [first, second] = outputHighPass.sections();

    if (spanDesigned)
        StereoFilter::processInSeries ({ first, second }, { &outputSpan, &outputSpan }, frames, numFrames);
    else
        StereoFilter::processInSeries ({ first, second }, frames, numFrames);
}
