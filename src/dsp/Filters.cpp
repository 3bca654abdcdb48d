/*
 * Designs the second-order sections for a fourth-order high-pass (HiPass), a high-pass followed by
 * a band-pass (SelectorFilter) and a high or low shelf, either once for a steady setting or for
 * every frame of a glide into a Span. A setter stores its value and calls update, which designs
 * and hands the result to the StereoFilter sections. prepare sets the rate that every design
 * divides by; for Shelf it works out the corner's cosine and sine. The span functions only fill
 * the Span and leave the stored settings alone, while process runs the sections in series, in
 * place.
 */
#include "Filters.h"

#include "Glide.h"

using Design = StereoFilter::Design;
using Span = StereoFilter::Span;

// The designs are JUCE's (juce::dsp::IIR::ArrayCoefficients), step for step, so that they give
// the same coefficients to the last bit; written out here once for a single design and for the
// frames of a glide, whose loops the compiler vectorizes.
namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double inverseRootTwo = 0.70710678118654752440; // JUCE's default Q

    /** A high-pass from n = tan (pi f / rate): sink (b0, b1, b2, a0, a1, a2). */
    template <typename Sink>
    inline ZELMOR_FORCE_INLINE void highPass (double n, double q, Sink&& sink) noexcept
    {
        const auto nSquared = n * n;
        const auto invQ = 1 / q;
        // c1 divides every coefficient so that a0 comes out as 1. The numerator taps c1, -2 c1 and
        // c1 sum to 0, so the gain at DC is zero.
        const auto c1 = 1 / (1 + invQ * n + nSquared);
        sink (c1, c1 * -2, c1, 1.0, c1 * 2 * (nSquared - 1), c1 * (1 - invQ * n + nSquared));
    }

    /** A band-pass from n = 1 / tan (pi f / rate). */
    template <typename Sink>
    inline ZELMOR_FORCE_INLINE void bandPass (double n, double q, Sink&& sink) noexcept
    {
        const auto nSquared = n * n;
        const auto invQ = 1 / q;
        const auto c1 = 1 / (1 + invQ * n + nSquared);
        // b1 is 0 and b2 is -b0, so the numerator vanishes at z = 1 and at z = -1. This gives zero
        // gain at both DC and Nyquist.
        sink (c1 * n * invQ, 0.0, -c1 * n * invQ, 1.0, c1 * 2 * (1 - nSquared), c1 * (1 - invQ * n + nSquared));
    }

    Design toDesign (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        return { b0, b1, b2, a0, a1, a2 };
    }

    /** Replaces each angle pi f / rate by its tangent. */
    void tangents (double* angles, int count) noexcept
    {
        // The choice is made once for the whole span, by its largest angle, so the loop that
        // follows has no branch inside. For example, angles 0.05 and 0.12 give a largest of 0.12,
        // which is not below 0.1, so both angles take std::tan.
        const auto largest = *std::max_element (angles, angles + count);

        if (largest < glide::smallAngle)
        {
            for (int i = 0; i < count; ++i)
                angles[i] = glide::tanOfSmall (angles[i]);
        }
        else
        {
            for (int i = 0; i < count; ++i)
                angles[i] = std::tan (angles[i]);
        }
    }
}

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
    // The frequency is held below 0.499 of the rate: 30000 Hz at 44100 Hz becomes 22005.9 Hz.
    frequency = clampBelowNyquist (hz, sampleRate);
    update();
}

void HiPass::update() noexcept
{
    Design design;
    // Both sections take one design, so the fourth-order magnitude is the square of a single
    // section's.
    highPass (std::tan (pi * (cornerFactor * frequency) / sampleRate), sectionQ, [&] (auto... values) { design = toDesign (values...); });
    firstStage.setDesign (design);
    secondStage.setDesign (design);
}

// The vector clones (chosen at run time, see CodeGeneration.h) take four or eight frames per
// instruction.
ZELMOR_VECTOR_CLONES
void HiPass::designSpan (const double* hz, int count, Span& span) const noexcept
{
    double n[Span::maxFrames];

    for (int i = 0; i < count; ++i)
        n[i] = pi * (cornerFactor * clampBelowNyquist (hz[i], sampleRate)) / sampleRate;

    // n now holds tan (pi f / rate) for each frame.
    tangents (n, count);

    for (int i = 0; i < count; ++i)
        highPass (n[i], sectionQ, [&] (auto... values) ZELMOR_FORCE_INLINE { span.set (i, values...); });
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
    // One tangent serves both parts: the high-pass takes n and the band-pass takes 1 / n, since
    // its formula is written in the reciprocal.
    const auto n = std::tan (pi * frequency / sampleRate);
    ::highPass (n, inverseRootTwo, [&] (auto... values) { highPass.setDesign (toDesign (values...)); });
    ::bandPass (1 / n, q, [&] (auto... values) { bandPass.setDesign (toDesign (values...)); });
}

ZELMOR_VECTOR_CLONES
void SelectorFilter::designSpan (const double* hz, int count, Span& highPassSpan, Span& bandPassSpan) const noexcept
{
    double n[Span::maxFrames];

    for (int i = 0; i < count; ++i)
        n[i] = pi * hz[i] / sampleRate;

    tangents (n, count);

    for (int i = 0; i < count; ++i)
    {
        ::highPass (n[i], inverseRootTwo, [&] (auto... values) ZELMOR_FORCE_INLINE { highPassSpan.set (i, values...); });
        ::bandPass (1 / n[i], q, [&] (auto... values) ZELMOR_FORCE_INLINE { bandPassSpan.set (i, values...); });
    }
}

//==============================================================================
void Shelf::prepare (double sampleRate) noexcept
{
    // The corner is held below Nyquist and raised to at least 2 Hz before being turned into omega
    // = 2 pi f / rate.
    const auto omega = (2 * pi * juce::jmax (clampBelowNyquist (corner, sampleRate), 2.0)) / sampleRate;
    cosine = std::cos (omega);
    sine = std::sin (omega);
}

template <Shelf::Side shelfSide, typename Sink>
inline ZELMOR_FORCE_INLINE void Shelf::designWith (double gain, Sink&& sink) const noexcept
{
    const auto root = std::sqrt (gain);
    // A is the square root of the gain; a gain of 4 gives A = 2. When the root is not above 0 (a
    // zero or negative gain), A becomes 0.
    const auto A = 0.0 < root ? root : 0.0;
    const auto aminus1 = A - 1;
    const auto aplus1 = A + 1;
    const auto coso = cosine;
    // beta scales sin omega by the square root of A over Q, as JUCE's shelf design does.
    const auto beta = sine * std::sqrt (A) / q;
    const auto aminus1TimesCoso = aminus1 * coso;

    if constexpr (shelfSide == Side::high)
        sink (A * (aplus1 + aminus1TimesCoso + beta), A * -2 * (aminus1 + aplus1 * coso), A * (aplus1 + aminus1TimesCoso - beta),
              aplus1 - aminus1TimesCoso + beta, 2 * (aminus1 - aplus1 * coso), aplus1 - aminus1TimesCoso - beta);
    else
        sink (A * (aplus1 - aminus1TimesCoso + beta), A * 2 * (aminus1 - aplus1 * coso), A * (aplus1 - aminus1TimesCoso - beta),
              aplus1 + aminus1TimesCoso + beta, -2 * (aminus1 + aplus1 * coso), aplus1 + aminus1TimesCoso - beta);
}

Design Shelf::design (double gain) const noexcept
{
    Design result;
    const auto write = [&] (auto... values) { result = toDesign (values...); };
    // The runtime side picks the template once, and the lambda copies the six values into result.
    side == Side::high ? designWith<Side::high> (gain, write) : designWith<Side::low> (gain, write);
    return result;
}

ZELMOR_VECTOR_CLONES
void Shelf::designSpan (const double* gains, int count, Span& span) const noexcept
{
    // Testing the side outside the loops keeps each loop body free of branches.
    if (side == Side::high)
    {
        for (int i = 0; i < count; ++i)
            designWith<Side::high> (gains[i], [&] (auto... values) ZELMOR_FORCE_INLINE { span.set (i, values...); });
    }
    else
    {
        for (int i = 0; i < count; ++i)
            designWith<Side::low> (gains[i], [&] (auto... values) ZELMOR_FORCE_INLINE { span.set (i, values...); });
    }
}

void SelectorFilter::process (StereoSample* frames, int numFrames) noexcept
{
    // The high-pass runs first and its output feeds the band-pass.
    StereoFilter::processInSeries ({ &highPass, &bandPass }, frames, numFrames);
}
