/*
 * Implements the LED meter. tick pulls the audio path's latest value, merges it with the decayed
 * hold and asks for a repaint only when the set of lit LEDs changes. paint draws every LED from
 * that same hold. The layout is worked out anew from the component's size at each use. A 64-bit
 * mask of the lit LEDs, plus their count, is what tick compares against the last painted state.
 */
#include "gui/Meter.h"

#include "gui/Drawing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

Meter::Meter (bool gainReduction)
    : isGainReduction (gainReduction), held (nothingNew())
{
}

void Meter::tick()
{
    if (source == nullptr)
        return;

    // The exchange takes the audio path's reading and resets it to "nothing new" in one step. Any
    // peak published between two ticks is therefore seen exactly once.
    const auto reading = source->exchange (nothingNew());
    const auto hold = decayed (held);
    // A gain reduction is a gain below 1, so the stronger reading is the smaller one. A level's
    // stronger reading is the larger one.
    held = isGainReduction ? juce::jmin (reading, hold) : juce::jmax (reading, hold);

    // Redraw only when the LEDs would change.
    if (! hasPainted || layout().count > maxTrackedLeds || litMaskFor (held) != paintedMask)
        repaint();
}

float Meter::decayed (float value) const noexcept
{
    // The level falls towards silence; the gain reduction returns towards none (1.0) by the same
    // number of decibels, so that with no audio running both meters go dark alike.
    if (! isGainReduction)
        return value * decayFactor;

    // Values of 1 or more are kept as they are. NaN is treated as no reduction.
    if (! (value < 1.0f))
        return std::isnan (value) ? 1.0f : value;

    // Below the meter's floor every reading looks alike, so the climb starts from there.
    const auto floorGain = juce::Decibels::decibelsToGain (floorDecibels);
    // A reduction at the floor (about 0.004) climbs to about 0.22 (-13 dB) after one tick. The
    // next tick caps it at 1.0.
    return juce::jmin (1.0f, juce::jmax (value, floorGain) / decayFactor);
}

float Meter::levelFor (float value) noexcept
{
    // Zero, negative and NaN values all read as the floor, since `value > 0` is false for each of
    // them.
    const auto level = value > 0.0f ? 20.0f * std::log10 (value) : floorDecibels;
    return level > floorDecibels ? level : floorDecibels;
}

bool Meter::isLit (int index, float level) const noexcept
{
    const auto threshold = thresholdFor (isGainReduction, index);
    // A reduction of -7 dB lights the -3 and -6 LEDs. A level of -7 dB lights every LED from -12
    // dB down, whose thresholds it reaches.
    return isGainReduction ? threshold >= level : level >= threshold;
}

Meter::Layout Meter::layout() const noexcept
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto thickness = juce::jmin (w, h);
    // Each LED takes half the short side. The long side divided by that gives the count, so a
    // 20x200 strip holds 20 LEDs.
    const auto pitch = 0.5f * thickness;
    const auto disc = thickness * 0.5f * 0.85f - 1.0f;
    const auto innerDisc = 0.8f * disc;

    return { w<h, pitch, pitch> 0.0f ? (int) std::floor (juce::jmax (w, h) / pitch) : 0,
             disc, innerDisc, (disc - innerDisc) * 0.5f };
}

juce::uint64 Meter::litMaskFor (float value) const noexcept
{
    const auto level = levelFor (value);
    const auto count = layout().count;
    // The count sits above the 48 LED bits, so the same LEDs at a new size still give a different
    // mask and force a repaint.
    juce::uint64 mask = (juce::uint64) count << maxTrackedLeds; // a resize changes the mask too

    for (int i = 0; i < count && i < maxTrackedLeds; ++i)
        if (isLit (i, level))
            mask |= (juce::uint64) 1 << i;

    return mask;
}

float Meter::thresholdFor (bool gainReduction, int index) noexcept
{
    // The gain-reduction scale starts one step down: its first LED means -3 dB.
    return gainReduction ? -3.0f * (float) (index + 1) : -6.0f * (float) index;
}

juce::String Meter::captionFor (bool gainReduction, int index)
{
    const auto threshold = (int) thresholdFor (gainReduction, index);
    // Only a level meter's first LED has a 0 dB threshold, and it is captioned "-0" to match the
    // negative captions.
    return threshold == 0 ? juce::String ("-0") : juce::String (threshold);
}

void Meter::paint (juce::Graphics& g)
{
    using namespace Drawing;
    using Palette::black, Palette::white;

    if (source == nullptr)
        return;

    const auto level = levelFor (held);
    // Records what is painted now, so that tick repaints only when a later hold would light
    // different LEDs.
    paintedMask = litMaskFor (held);
    hasPainted = true;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto [vertical, pitch, count, d, inner, inset] = layout();

    for (int i = 0; i < count; ++i)
    {
        const auto off = (float) i * pitch;
        juce::Rectangle<float> outerDisc, innerDisc;
        juce::Rectangle<int> captionBox;

        if (vertical)
        {
            // The disc sits in the first quarter of the thickness and the caption in the second
            // half.
            outerDisc = { w / 4.0f - d / 2.0f, off, d, d };
            innerDisc = { w / 4.0f - inner / 2.0f, off + inset, inner, inner };
            captionBox = { (int) (w / 2.0f), (int) off, (int) pitch, (int) pitch };
        }
        else
        {
            outerDisc = { off, h / 4.0f - d / 2.0f, d, d };
            innerDisc = { off + inset, h / 4.0f - inner / 2.0f, inner, inner };
            captionBox = { (int) off, (int) (h / 2.0f), (int) pitch, (int) pitch };
        }

        fillCircle (g, outerDisc, black);
        strokeCircle (g, outerDisc, black.withAlpha (0.33f), white.withAlpha (0.33f));

        g.setColour (Palette::ledCaption);
        g.setFont (0.8f * d);
        g.drawFittedText (captionFor (isGainReduction, i), captionBox, juce::Justification::topLeft, 1, 0.0f);

        auto base = Palette::ledGreen;
        // On a level meter, the two loudest LEDs (0 and -6 dB) are red and orange. Every other LED
        // is green.
        if (! isGainReduction && i == 0) base = Palette::ledRed;
        if (! isGainReduction && i == 1) base = Palette::ledOrange;

        const bool lit = isLit (i, level);

        if (! lit)
            base = base.darker (0.99f);

        const auto edge = base.darker (lit ? 0.2f : 0.8f);
        fillCircle (g, innerDisc, juce::ColourGradient (base, innerDisc.getCentreX(), innerDisc.getY(), edge, innerDisc.getCentreX(), innerDisc.getBottom(), true));
    }
}
