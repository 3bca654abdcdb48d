#include "StereoFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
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
        b0[f] = c[0]; b1[f] = c[1]; b2[f] = c[2]; a1[f] = c[3]; a2[f] = c[4];
        s1[f] = filters[f]->state1;
        s2[f] = filters[f]->state2;
    }

    for (int i = 0; i < numFrames; ++i)
    {
        auto x = frames[i];

        for (int f = 0; f < count; ++f)
        {
            // Transposed direct form II. The state is added before the feedback is taken off, so
            // that each line is two multiply-adds where the processor fuses them.
            const auto output = x * b0[f] + s1[f];
            s1[f] = (x * b1[f] + s2[f]) - output * a1[f];
            s2[f] = x * b2[f] - output * a2[f];
            x = output;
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
        case 1:  runInSeries<1> (active, frames, numFrames); break;
        case 2:  runInSeries<2> (active, frames, numFrames); break;
        case 3:  runInSeries<3> (active, frames, numFrames); break;
        case 4:  runInSeries<4> (active, frames, numFrames); break;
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
