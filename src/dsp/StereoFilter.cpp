#include "StereoFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** One frame through one section, transposed direct form II; the one step of both the steady
        and the gliding pass. The state is added before the feedback is taken off, so that each
        line is two multiply-adds where the processor fuses them. */
    inline ZELMOR_FORCE_INLINE StereoSample step (StereoSample x, double b0, double b1, double b2, double a1, double a2,
                                                  StereoSample& s1, StereoSample& s2) noexcept
    {
        const auto output = x * b0 + s1;
        s1 = (x * b1 + s2) - output * a1;
        s2 = x * b2 - output * a2;
        return output;
    }

    // JUCE's threshold for flushing filter state; kept so that results match its filters.
    constexpr double snapThreshold = static_cast<double> (1.0e-8f);

    StereoSample snapped (StereoSample value) noexcept
    {
        return ((value < -snapThreshold) | (value > snapThreshold)) ? value : 0.0;
    }
}

StereoFilter::StereoFilter()
    : coefficients (new Coefficients (1.0, 0.0, 0.0, 1.0, 0.0, 0.0))
{
}

void StereoFilter::Span::set (int i, const Design& design) noexcept
{
    set (i, design[0], design[1], design[2], design[3], design[4], design[5]);
}

void StereoFilter::Span::hold (int from, int to, const StereoFilter& filter) noexcept
{
    const auto* own = filter.coefficients->getRawCoefficients();

    for (size_t k = 0; k < 5; ++k)
        std::fill (coefficients[k].begin() + from, coefficients[k].begin() + to, own[k]);
}

void StereoFilter::setDesign (const Design& design) noexcept
{
    *coefficients = design;
    decideTransparency();
}

void StereoFilter::reset() noexcept
{
    state1 = StereoSample {};
    state2 = StereoSample {};
    framesToGrid = settleFrames;
    decideTransparency();
}

void StereoFilter::process (StereoSample* frames, int numFrames) noexcept
{
    processInSeries ({ this }, frames, numFrames);
}

template <int count>
ZELMOR_FORCE_INLINE inline void StereoFilter::runInSeries (StereoFilter* const* filters, StereoSample* frames, int numFrames) noexcept
{
    double b0[count], b1[count], b2[count], a1[count], a2[count];
    StereoSample s1[count], s2[count];

    for (int f = 0; f < count; ++f)
    {
        const auto* c = filters[f]->coefficients->getRawCoefficients();
        b0[f] = c[0];
        b1[f] = c[1];
        b2[f] = c[2];
        a1[f] = c[3];
        a2[f] = c[4];
        s1[f] = filters[f]->state1;
        s2[f] = filters[f]->state2;
    }

    for (int i = 0; i < numFrames; ++i)
    {
        auto x = frames[i];

        for (int f = 0; f < count; ++f)
        {
            x = step (x, b0[f], b1[f], b2[f], a1[f], a2[f], s1[f], s2[f]);
        }

        frames[i] = x;
    }

    for (int f = 0; f < count; ++f)
    {
        filters[f]->state1 = s1[f];
        filters[f]->state2 = s2[f];
    }
}

ZELMOR_FORCE_INLINE inline void StereoFilter::runActive (std::initializer_list<StereoFilter*> filters, StereoSample* frames, int numFrames) noexcept
{
    constexpr int maxInSeries = 4;
    StereoFilter* active[maxInSeries] {};
    int count = 0;

    for (auto* filter : filters)
    {
        if (filter->transparent)
            continue;

        // More than fit in one pass: the ones so far run now, the rest after them.
        if (count == maxInSeries)
        {
            runInSeries<maxInSeries> (active, frames, numFrames);
            count = 0;
        }

        active[count++] = filter;
    }

    switch (count)
    {
        // clang-format off
        case 1:  runInSeries<1> (active, frames, numFrames); break;
        case 2:  runInSeries<2> (active, frames, numFrames); break;
        case 3:  runInSeries<3> (active, frames, numFrames); break;
        case 4:  runInSeries<4> (active, frames, numFrames); break;
        // clang-format on
        default: break;
    }
}

// The vector clones (chosen at run time, see CodeGeneration.h) save the register copies of
// two-operand SSE2.
ZELMOR_VECTOR_CLONES
void StereoFilter::processInSeries (std::initializer_list<StereoFilter*> filters, StereoSample* frames, int numFrames) noexcept
{
    while (numFrames > 0)
    {
        // Up to the next point of any filter's grid (they are in step unless one was reset or
        // left out of the circuit apart from the others).
        auto segment = numFrames;
        for (const auto* filter : filters)
            segment = std::min (segment, filter->framesToGrid);

        runActive (filters, frames, segment);

        for (auto* filter : filters)
            filter->advance (segment);

        frames += segment;
        numFrames -= segment;
    }
}

template <int count>
ZELMOR_FORCE_INLINE inline void StereoFilter::runGliding (StereoFilter* const* filters, const Span* const* designs, int offset,
                                                          StereoSample* frames, int numFrames) noexcept
{
    // Every filter reads its frame's coefficients from a span (one that keeps its design from a
    // span that holds it): one pointer per filter, each coefficient at a fixed distance from it.
    // The step is runInSeries's: a glide's last frames run here or there depending on where the
    // host's blocks end, and must give the same bits.
    const Span* span[count];
    StereoSample s1[count], s2[count];

    for (int f = 0; f < count; ++f)
    {
        span[f] = designs[f];
        s1[f] = filters[f]->state1;
        s2[f] = filters[f]->state2;
    }

    for (int i = 0; i < numFrames; ++i)
    {
        auto x = frames[i];
        const auto j = (size_t) (offset + i);

        for (int f = 0; f < count; ++f)
        {
            const auto& c = span[f]->coefficients;
            x = step (x, c[0][j], c[1][j], c[2][j], c[3][j], c[4][j], s1[f], s2[f]);
        }

        frames[i] = x;
    }

    for (int f = 0; f < count; ++f)
    {
        filters[f]->state1 = s1[f];
        filters[f]->state2 = s2[f];
    }
}

ZELMOR_VECTOR_CLONES
void StereoFilter::processInSeries (std::initializer_list<StereoFilter*> filters, std::initializer_list<const Span*> designs,
                                    StereoSample* frames, int numFrames) noexcept
{
    jassert (filters.size() == designs.size() && numFrames <= Span::maxFrames);
    constexpr int maxInSeries = 4;
    Span held[maxInSeries];

    for (int offset = 0; offset < numFrames;)
    {
        auto segment = numFrames - offset;
        for (const auto* filter : filters)
            segment = std::min (segment, filter->framesToGrid);

        // A filter that keeps a transparent design is left out, as in the steady pass; one that
        // glides always runs.
        StereoFilter* active[maxInSeries] {};
        const Span* spans[maxInSeries] {};
        int count = 0;
        auto design = designs.begin();

        const auto run = [&]() ZELMOR_FORCE_INLINE {
            switch (count)
            {
                // clang-format off
                case 1:  runGliding<1> (active, spans, offset, frames + offset, segment); break;
                case 2:  runGliding<2> (active, spans, offset, frames + offset, segment); break;
                case 3:  runGliding<3> (active, spans, offset, frames + offset, segment); break;
                case 4:  runGliding<4> (active, spans, offset, frames + offset, segment); break;
                // clang-format on
                default: break;
            }
            count = 0;
        };

        for (auto* filter : filters)
        {
            const auto* span = *design++;

            if (span == nullptr && filter->transparent)
                continue;

            if (count == maxInSeries)
                run();

            // One that keeps its design reads it from a span that holds it.
            if (span == nullptr)
            {
                const auto* own = filter->coefficients->getRawCoefficients();
                for (size_t k = 0; k < 5; ++k)
                    std::fill (held[count].coefficients[k].begin() + offset, held[count].coefficients[k].begin() + offset + segment, own[k]);
                span = &held[count];
            }

            active[count] = filter;
            spans[count++] = span;
        }

        run();

        // Each gliding filter holds the design it ended the segment with, for what the grid
        // decides.
        design = designs.begin();
        for (auto* filter : filters)
        {
            if (const auto* span = *design++; span != nullptr)
                for (size_t k = 0; k < 5; ++k)
                    filter->coefficients->getRawCoefficients()[k] = span->coefficients[k][(size_t) (offset + segment - 1)];

            filter->advance (segment);
        }

        offset += segment;
    }

    auto design = designs.begin();
    for (auto* filter : filters)
        if (*design++ != nullptr)
            filter->decideTransparency();
}

void StereoFilter::advance (int numFrames) noexcept
{
    framesToGrid -= numFrames;

    if (framesToGrid > 0)
        return;

    framesToGrid = settleFrames;
    state1 = snapped (state1);
    state2 = snapped (state2);
    decideTransparency();
}

void StereoFilter::decideTransparency() noexcept
{
    const auto* c = coefficients->getRawCoefficients();
    const auto noState = state1[0] == 0.0 && state1[1] == 0.0 && state2[0] == 0.0 && state2[1] == 0.0;
    const auto close = [] (double a, double b) { return std::abs (a - b) <= transparencyTolerance * std::abs (b); };

    // Normalising by a0 multiplies with 1 / a0, so b0 of a flat design may land an ulp off 1.
    transparent = noState && std::abs (c[0] - 1.0) <= transparencyTolerance && close (c[1], c[3]) && close (c[2], c[4]);
}
