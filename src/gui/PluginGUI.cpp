#include "gui/PluginGUI.h"

#include <cmath>

namespace
{
    const juce::Colour black = juce::Colours::black;
    const juce::Colour white = juce::Colours::white;
    const juce::Colour light { 0xffededed };
    const juce::Colour mid { 0xff5d5d5d };

    /** A linear gradient from top to bottom of an area, both points on its left edge. */
    juce::ColourGradient topToBottom (juce::Colour top, juce::Colour bottom, juce::Rectangle<float> area)
    {
        return { top, area.getX(), area.getY(), bottom, area.getX(), area.getBottom(), false };
    }

    juce::Rectangle<float> circleAround (float cx, float cy, float diameter)
    {
        return { cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter };
    }

    void fillCircle (juce::Graphics& g, juce::Rectangle<float> circle, const juce::ColourGradient& gradient)
    {
        g.setGradientFill (gradient);
        g.fillEllipse (circle);
    }

    void fillCircle (juce::Graphics& g, juce::Rectangle<float> circle, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillEllipse (circle);
    }

    /** A 1 px rim shaded from top to bottom. */
    void strokeCircle (juce::Graphics& g, juce::Rectangle<float> circle, juce::Colour top, juce::Colour bottom)
    {
        g.setGradientFill (topToBottom (top, bottom, circle));
        g.drawEllipse (circle, 1.0f);
    }

    /** The light face with a darker band across its middle, lit from above. */
    juce::ColourGradient metalFace (juce::Rectangle<float> circle, juce::Colour bottom)
    {
        auto gradient = topToBottom (light, bottom, circle);
        gradient.addColour (0.5, mid);
        return gradient;
    }

    //==============================================================================
    /** The style of a fluted (medium or large) knob. */
    struct KnobStyle
    {
        int numTicks;
        float tickWidth, tickHeight;
        juce::Colour tickColour;
        float outerInset, bodyInset;
        juce::Colour bodyColourBottom, bodyColourTop;
        float knobScale;
        juce::Colour knobColourCentre, knobColourEdge;
        float capScale;
        juce::Colour capColourBottom, capColourTop;
        juce::Colour pointerColour;
        float pointerLength, pointerWidth, pointerCornerSize, pointerOuterEnd;
        float dotSize, dotPosition;
        bool drawPointerBar, drawPointerDot, drawGripBar;
    };

    const KnobStyle mediumKnob { 11, 3.0f, 3.0f, juce::Colour (0xffd7d8de), 3.0f, 0.0f,
                                 juce::Colour (0xff0e0f11), juce::Colour (0xff1d1e21), 0.89f,
                                 juce::Colour (0xff1d1e21), juce::Colour (0xff0e0f11), 0.78f,
                                 juce::Colour (0xff0e0f11), juce::Colour (0xff1d1e21), juce::Colour (0xffd7d8de),
                                 0.75f, 2.5f, 1.0f, 0.75f, 0.0f, 0.0f, true, false, false };

    const KnobStyle largeKnob { 21, 3.0f, 3.0f, juce::Colour (0xffd7d8de), 3.0f, 7.0f,
                                juce::Colour (0xff0e0f11), juce::Colour (0xff1d1e21), 0.7f,
                                juce::Colour (0xff1d1e21), juce::Colour (0xff0e0f11), 0.45f,
                                juce::Colour (0xff9d9faa), juce::Colour (0xffcacdd4), juce::Colour (0xffd7d8de),
                                0.28f, 2.5f, 1.0f, 0.91f, 0.0f, 0.0f, true, false, true };

    void configureOutline (VectorKnobElement& outline, float radiusScale, float numberOfDents, float dentShape, float dentThickness)
    {
        outline.setResolution (375);
        outline.setGeometryProperty ("radiusScale", radiusScale);
        outline.setGeometryProperty ("numberOfDents", numberOfDents);
        outline.setGeometryProperty ("dentOffset", 1.5707964f);
        outline.setGeometryProperty ("dentShape", dentShape);
        outline.setGeometryProperty ("dentThickness", dentThickness);
        outline.setGeometryProperty ("dentAsimmetry", 0.0f);
    }
}

//==============================================================================
void Meter::tick()
{
    if (source == nullptr)
        return;

    // Redraw only when the LEDs would change. Otherwise do the decay a paint would have done;
    // if the audio thread published a new value meanwhile, that value stands.
    auto value = source->load();

    if (hasPainted && ledCount() <= maxTrackedLeds && litMaskFor (value) == paintedMask)
    {
        source->compare_exchange_strong (value, decayed (value));
        return;
    }

    repaint();
}

float Meter::decayed (float value) const noexcept
{
    // The level falls towards silence; the gain reduction returns towards none (1.0) by the same
    // number of decibels, so that with no audio running both meters go dark alike.
    if (! isGainReduction)
        return value * decayFactor;

    if (! (value < 1.0f))
        return std::isnan (value) ? 1.0f : value;

    // Below the meter's floor every reading looks alike, so the climb starts from there.
    const auto floorGain = juce::Decibels::decibelsToGain (floorDecibels);
    return juce::jmin (1.0f, juce::jmax (value, floorGain) / decayFactor);
}

float Meter::levelFor (float value) noexcept
{
    const auto level = value > 0.0f ? 20.0f * std::log10 (value) : floorDecibels;
    return level > floorDecibels ? level : floorDecibels;
}

bool Meter::isLit (int index, float level) const noexcept
{
    const auto threshold = thresholdFor (isGainReduction, index);
    return isGainReduction ? threshold >= level : level >= threshold;
}

int Meter::ledCount() const noexcept
{
    const auto thickness = (float) juce::jmin (getWidth(), getHeight());
    const auto pitch = 0.5f * thickness;
    return pitch > 0.0f ? (int) std::floor ((float) juce::jmax (getWidth(), getHeight()) / pitch) : 0;
}

juce::uint64 Meter::litMaskFor (float value) const noexcept
{
    const auto level = levelFor (value);
    const auto count = ledCount();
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
    return threshold == 0 ? juce::String ("-0") : juce::String (threshold);
}

void Meter::paint (juce::Graphics& g)
{
    if (source == nullptr)
        return;

    // Read, then leave a decayed copy: the audio path publishes again with its next block.
    const auto value = source->load();
    source->store (decayed (value));
    const auto level = levelFor (value);
    paintedMask = litMaskFor (value);
    hasPainted = true;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool vertical = w < h;
    const auto thickness = juce::jmin (w, h);
    const auto pitch = 0.5f * thickness;

    if (pitch <= 0.0f)
        return;

    const auto count = (int) std::floor (juce::jmax (w, h) / pitch);
    const float d = thickness * 0.5f * 0.85f - 1.0f;
    const float inner = 0.8f * d;
    const float inset = (d - inner) * 0.5f;

    for (int i = 0; i < count; ++i)
    {
        const auto off = (float) i * pitch;
        juce::Rectangle<float> outerDisc, innerDisc;
        juce::Rectangle<int> captionBox;

        if (vertical)
        {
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

        g.setColour (juce::Colour (0xffd1d1d1));
        g.setFont (0.8f * d);
        g.drawFittedText (captionFor (isGainReduction, i), captionBox, juce::Justification::topLeft, 1, 0.0f);

        auto base = juce::Colour (0xff00aa00);
        if (! isGainReduction && i == 0) base = juce::Colours::red;
        if (! isGainReduction && i == 1) base = juce::Colours::orange;

        const bool lit = isLit (i, level);

        if (! lit)
            base = base.darker (0.99f);

        const auto edge = base.darker (lit ? 0.2f : 0.8f);
        fillCircle (g, innerDisc, juce::ColourGradient (base, innerDisc.getCentreX(), innerDisc.getY(),
                                                        edge, innerDisc.getCentreX(), innerDisc.getBottom(), true));
    }
}

void PluginGUI::timerCallback()
{
    grMeter->tick();
    outMeter->tick();
}

//==============================================================================
MySlider::MySlider (const juce::String& name)
    : juce::Slider (name)
{
    setSliderSnapsToMousePosition (false);
    lastMousePosition = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    setMouseDragSensitivity (1000);
}

void MySlider::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);

    if (auto* bubble = dynamic_cast<juce::BubbleComponent*> (getCurrentPopupDisplay()))
        if (auto* style = dynamic_cast<MyLookAndFeel*> (&getLookAndFeel()))
            style->setComponentEffectForBubbleComponent (*bubble);

    e.source.enableUnboundedMouseMovement (true, false);
    lastMousePosition = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    setMouseCursor (juce::MouseCursor::NoCursor);
}

void MySlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    e.source.enableUnboundedMouseMovement (false, false);

    // The pointer comes back where the drag began, so a knob can be turned again and again.
    if (isRotary())
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (lastMousePosition);

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
MyLookAndFeel::MyLookAndFeel()
{
    configureOutline (largeKnobOutline, 0.83f, 24.0f, 1.5f, 0.02f);
    configureOutline (mediumKnobOutline, 1.0f, 12.0f, 4.0f, 0.03f);
}

MyLookAndFeel::KnobClass MyLookAndFeel::knobClassFor (int width, int height) noexcept
{
    const auto m = juce::jmin (width, height);
    return m <= 49 ? KnobClass::small : (m <= 89 ? KnobClass::medium : KnobClass::large);
}

void MyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    switch (knobClassFor (width, height))
    {
        case KnobClass::small:
            drawSmallKnob (g, x, y, width, height, rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle));
            break;
        case KnobClass::medium:
            drawFlutedKnob (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, false);
            break;
        case KnobClass::large:
            drawFlutedKnob (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, true);
            break;
    }
}

void MyLookAndFeel::drawSmallKnob (juce::Graphics& g, int x, int y, int width, int height, float angle)
{
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const auto m = (float) juce::jmin (width, height);

    const auto body = circleAround (cx, cy, 0.6f * m - 1.0f);
    fillCircle (g, body, black);
    strokeCircle (g, body, black.withAlpha (0.33f), white.withAlpha (0.33f));

    const auto faceDiameter = 0.85f * body.getWidth();
    const auto face = circleAround (cx, cy, faceDiameter);
    fillCircle (g, face, metalFace (face, light.darker (0.5f)));
    strokeCircle (g, face, white.withAlpha (0.8f), black.withAlpha (0.8f));

    // A bar through the whole face, so angles half a turn apart look the same.
    juce::Path pointer;
    pointer.addRectangle (-0.1f * faceDiameter, -0.5f * faceDiameter, 0.2f * faceDiameter, faceDiameter);
    g.setColour (juce::Colours::darkgrey.darker (0.8f));
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
}

void MyLookAndFeel::drawFlutedKnob (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, bool large)
{
    const auto& style = large ? largeKnob : mediumKnob;
    auto& outline = large ? largeKnobOutline : mediumKnobOutline;

    const auto r = juce::jmin ((float) width / 2.0f, (float) height / 2.0f) - 4.0f;
    const auto centreX = (float) x + (float) width / 2.0f;
    const auto centreY = (float) y + (float) height / 2.0f;
    const auto faceX = centreX - r + style.outerInset;
    const auto faceY = centreY - r + style.outerInset;
    const auto faceDiameter = 2.0f * (r - style.outerInset);
    const auto knobAngle = sliderPos * (rotaryEndAngle - rotaryStartAngle) + rotaryStartAngle;
    const auto place = [&] (float angle) { return juce::AffineTransform::rotation (angle).translated (centreX, centreY); };

    // 1. Scale dots, their centres on a circle just inside the component's top edge.
    {
        juce::Path dot;
        const auto y0 = style.tickHeight - centreY - 0.75f * style.tickHeight;

        if (style.tickWidth == style.tickHeight)
            dot.addEllipse (-style.tickWidth / 2.0f, y0, style.tickWidth, style.tickHeight);
        else
            dot.addRoundedRectangle (-style.tickWidth / 2.0f, y0, style.tickWidth, style.tickHeight, style.tickWidth / 2.0f);

        g.setColour (style.tickColour);

        for (int i = 0; i < style.numTicks; ++i)
        {
            const auto proportion = style.numTicks == 1 ? 0.5f : (float) i / (float) (style.numTicks - 1);
            g.fillPath (dot, place (rotaryStartAngle + proportion * (rotaryEndAngle - rotaryStartAngle)));
        }
    }

    // 2. Body.
    {
        const auto d = faceDiameter - 2.0f * style.bodyInset;
        const juce::Rectangle<float> body (faceX + style.bodyInset, faceY + style.bodyInset, d, d);
        fillCircle (g, body, topToBottom (style.bodyColourTop, style.bodyColourBottom, body));
        strokeCircle (g, body, white.withAlpha (0.4f), black.withAlpha (0.6f));
    }

    // 3. Grip bar across the large knob.
    if (style.drawGripBar)
    {
        juce::Path bar;
        bar.addRoundedRectangle (-0.12f, -1.0f, 0.24f, 2.0f, 0.07f, 0.38f, true, true, true, true);
        bar.applyTransform (juce::AffineTransform::scale (0.95f * r).followedBy (place (knobAngle)));

        g.setGradientFill (juce::ColourGradient (style.knobColourCentre.brighter (0.1f), faceX + r, faceY + 2.0f * (r - 0.95f * r),
                                                 style.knobColourEdge.darker (0.1f), faceX + r, faceY + 0.95f * faceDiameter, true));
        g.fillPath (bar);
        g.setGradientFill (juce::ColourGradient (white.withAlpha (0.4f), faceX, faceY,
                                                 black.withAlpha (0.6f), faceX, faceY + 0.95f * faceDiameter, false));
        g.strokePath (bar, juce::PathStrokeType (1.0f));
    }

    // 4. Fluted grip, lit from above.
    {
        auto grip = outline.getPath();
        grip.applyTransform (juce::AffineTransform::scale (style.knobScale * r).followedBy (place (knobAngle)));

        g.setGradientFill (juce::ColourGradient (style.knobColourCentre, faceX + r, faceY + 2.0f * (r - style.knobScale * r),
                                                 style.knobColourEdge, faceX + r, faceY + style.knobScale * faceDiameter, true));
        g.fillPath (grip);
        g.setGradientFill (juce::ColourGradient (white.withAlpha (0.4f), faceX, faceY,
                                                 black.withAlpha (0.6f), faceX, faceY + style.knobScale * faceDiameter, false));
        g.strokePath (grip, juce::PathStrokeType (outline.strokeThickness));
    }

    // 5. Cap.
    {
        const auto cap = circleAround (centreX, centreY, 2.0f * style.capScale * r);
        fillCircle (g, cap, topToBottom (style.capColourTop, style.capColourBottom, cap));
        strokeCircle (g, cap, juce::Colour (0x30ffffff), juce::Colour (0x50000000));
    }

    // 6. Pointer.
    if (style.drawPointerBar || style.drawPointerDot)
    {
        juce::Path pointer;

        if (style.drawPointerBar)
            pointer.addRoundedRectangle (-style.pointerWidth / 2.0f, -r * style.pointerOuterEnd,
                                         style.pointerWidth, r * style.pointerLength, style.pointerCornerSize);

        if (style.drawPointerDot)
            pointer.addEllipse (-style.dotSize / 2.0f, -r * style.dotPosition, style.dotSize, style.dotSize);

        g.setGradientFill (juce::ColourGradient (style.pointerColour.brighter (0.9f), faceX, faceY,
                                                 style.pointerColour.brighter (0.1f), faceX, faceY + faceDiameter, false));
        g.fillPath (pointer, place (knobAngle));
    }
}

void MyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const auto m = (float) juce::jmin (width, height);

    // The lever leans towards the value's end: its tip is pulled a quarter of the way to the centre.
    const auto p = cy + 0.75f * (sliderPos - cy);

    const auto bezel = circleAround (cx, cy, m - 1.0f);
    fillCircle (g, bezel, black);
    strokeCircle (g, bezel, black.withAlpha (0.33f), white.withAlpha (0.33f));

    const auto bezelFace = circleAround (cx, cy, 0.85f * bezel.getWidth());
    fillCircle (g, bezelFace, metalFace (bezelFace, light));
    strokeCircle (g, bezelFace, white.withAlpha (0.8f), black.withAlpha (0.8f));

    const auto well = circleAround (cx, cy, 0.7f * bezelFace.getWidth());
    fillCircle (g, well, black);
    strokeCircle (g, well, black.withAlpha (0.8f), white.withAlpha (0.8f));

    const auto nut = circleAround (cx, cy, 0.83f * well.getWidth());
    fillCircle (g, nut, juce::ColourGradient (light.darker (1.0f), cx, nut.getY() + 0.25f * nut.getWidth(),
                                              mid.darker (2.0f), cx, nut.getBottom(), true));

    const auto w = 0.6f * well.getWidth();
    const auto left = cx - w / 2.0f;
    const auto yb = 0.85f * cy + 0.15f * p - w / 2.0f;
    const juce::ColourGradient along (mid, left, cy, light, left, p - 0.25f * w, false);
    juce::ColourGradient across (light.withAlpha (0.0f), left, yb, light.withAlpha (0.0f), left + w, yb, false);
    across.addColour (0.5, white.withAlpha (0.2f));

    for (const auto& gradient : { along, across })
    {
        g.setGradientFill (gradient);
        g.fillEllipse (left, yb, w, w);
    }

    for (const auto& gradient : { along, across })
    {
        g.setGradientFill (gradient);
        g.fillRect (juce::Rectangle<float> (left, juce::jmin (p, cy), w, std::abs (cy - p)));
    }

    const auto tipDiameter = 1.1f * w;
    const auto tip = circleAround (cx, p, tipDiameter);
    fillCircle (g, tip, juce::ColourGradient (white, cx, p - tipDiameter / 2.0f + 0.25f * tipDiameter,
                                              mid, cx, p + tipDiameter / 2.0f, true));
    strokeCircle (g, tip, white.withAlpha (0.5f), black.withAlpha (0.5f));
}

void MyLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float, float, float, float,
                                 bool ticked, bool, bool, bool shouldDrawButtonAsDown)
{
    const auto W = (float) component.getWidth();
    const auto H = (float) component.getHeight();
    const auto k = shouldDrawButtonAsDown ? 0.75f : (ticked ? 0.8f : 0.88f);
    const auto iw = k * W;
    const auto ih = k * H;
    const auto ix = W / 2.0f - iw / 2.0f;
    const auto iy = H / 2.0f - ih / 2.0f;

    g.setColour (black);
    g.fillRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (black.withAlpha (0.33f), 0.0f, 0.0f, white.withAlpha (0.33f), 0.0f, H, false));
    g.drawRoundedRectangle (0.0f, 0.0f, W, H, 1.5f, 1.0f);

    g.setColour (white.darker (ticked ? 0.0f : 0.1f));
    g.fillRoundedRectangle (ix, iy, iw, ih, 3.0f);
    g.setGradientFill (juce::ColourGradient (white.withAlpha (0.33f), 0.0f, 0.0f, black.withAlpha (0.33f), 0.0f, H, false));
    g.drawRoundedRectangle (ix, iy, iw, ih, 3.0f, 1.0f);

    auto* button = dynamic_cast<MyToggleButton*> (&component);

    if (button == nullptr)
        return;

    g.setColour (mid.darker (ticked ? 0.2f : 0.0f));

    if (button->iconType == MyToggleButton::Icon::transformer)
    {
        // Two coupled windings between two leads.
        const auto radius = 0.23f * ih;
        const auto o = 0.55f * radius;
        const auto kx = ix + 0.5f * iw;
        const auto ky = iy + 0.5f * ih;

        juce::Path windings;
        windings.addEllipse (kx - radius - o, ky - radius, 2.0f * radius, 2.0f * radius);
        windings.addEllipse (kx - radius + o, ky - radius, 2.0f * radius, 2.0f * radius);
        g.strokePath (windings, juce::PathStrokeType (2.0f * k));
        g.drawLine (kx - 0.36f * iw, ky, kx - radius - o, ky, 2.0f * k);
        g.drawLine (kx + 0.36f * iw, ky, kx + radius + o, ky, 2.0f * k);
    }
    else if (button->iconType == MyToggleButton::Icon::bypassText)
    {
        g.setFont (juce::Font (0.6f * ih, juce::Font::bold));
        g.drawFittedText ("BYP", juce::Rectangle<int> ((int) ix, (int) iy, (int) iw, (int) ih),
                          juce::Justification::centred, 1, 0.0f);
    }
}

void MyLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                const juce::Rectangle<float>& body)
{
    juce::Path box;
    box.addRectangle (body.getX() + 0.5f, body.getY() + 0.5f,
                      juce::jmax (body.getWidth() - 1.0f, 0.0f), juce::jmax (body.getHeight() - 1.0f, 0.0f));
    g.setColour (black);
    g.fillPath (box);
    g.setColour (juce::Colour (0xff7f7f7f));
    g.strokePath (box, juce::PathStrokeType (1.0f));
}

void MyLookAndFeel::setComponentEffectForBubbleComponent (juce::BubbleComponent& bubble)
{
    bubble.setComponentEffect (nullptr);
}

juce::Label* MyLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setColour (juce::Label::outlineColourId, juce::Colour (0xff7f7f7f));
    label->setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xff7f7f7f));
    label->setColour (juce::Label::backgroundColourId, black);
    label->setColour (juce::Label::backgroundWhenEditingColourId, black);
    label->setFont (getSliderPopupFont (slider));
    return label;
}

juce::Font MyLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return juce::Font (12.0f, juce::Font::plain);
}

int MyLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    return juce::BubbleComponent::below;
}

//==============================================================================
namespace
{
    const juce::Colour panelColour { 0xff9f0f11 };
    const juce::Colour eqBandColour { 0x1a000000 };
    const juce::Colour paintedTextColour { 0xffebebeb };
    const juce::Colour labelTextColour { 0x6cf7db5c };

    /** A text the panel paints itself: section titles and control captions. */
    struct PaintedText
    {
        const char* text;
        float height;
        int x, y, w, h;
        bool centred;
    };

    const PaintedText paintedTexts[] = {
        { "SATURATION", 15, 176, -1, 126, 27, true },  { "EQ", 15, 455, -1, 68, 27, true },
        { "COMPRESSION", 15, 606, -1, 128, 27, true }, { "OUTPUT", 15, 800, -1, 141, 27, true },
        { "Imp", 14, 102, 31, 58, 22, true },          { "Tuning", 14, 119, 199, 56, 19, true },
        { "Pow cap", 14, 222, 159, 56, 20, true },     { "Bias cap", 14, 222, 199, 56, 20, true },
        { "Soft", 11, 342, 175, 38, 16, false },       { "Hard", 11, 342, 207, 38, 16, false },
        { "HPF", 14, 430, 31, 42, 22, true },          { "Air", 14, 426, 127, 48, 22, true },
        { "Thresh.", 14, 590, 31, 58, 22, true },      { "Amount", 14, 678, 31, 58, 22, true },
        { "Atk", 14, 590, 152, 40, 13, false },        { "Rel", 14, 662, 152, 40, 13, false },
        { "Ch", 14, 734, 152, 40, 13, false },         { "GR", 14, 767, 23, 43, 22, true },
        { "Out", 14, 920, 23, 57, 22, true },          { "Blend", 14, 318, 31, 58, 22, true },
        { "Shape", 14, 318, 151, 52, 16, false },      { "Fast", 11, 614, 175, 38, 16, false },
        { "Slow", 11, 614, 207, 38, 16, false },       { "Mid", 11, 614, 191, 38, 16, false },
        { "Fast", 11, 686, 175, 38, 16, false },       { "Slow", 11, 686, 207, 38, 16, false },
        { "Mid", 11, 686, 191, 38, 16, false },        { "Link", 11, 758, 175, 38, 16, false },
        { "Ind.", 11, 758, 207, 38, 16, false },       { "Lift", 14, 496, 79, 55, 22, true },
    };

    void configureLabel (juce::Label& label, const char* text, float fontHeight, juce::Justification justification,
                         juce::Rectangle<int> bounds)
    {
        label.setText (juce::translate (text), juce::dontSendNotification);
        label.setFont (juce::Font (fontHeight).withTypefaceStyle ("Bold"));
        label.setJustificationType (justification);
        label.setEditable (false, false, false);
        label.setColour (juce::Label::textColourId, labelTextColour);
        label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
        label.setBounds (bounds);
    }
}

//==============================================================================
namespace
{
    using Icon = MyToggleButton::Icon;

    /** Where a parameter's control sits: its component name (what tests and UI scripts find it
        by), its area, its tooltip, and the symbol that makes a switch a push switch. */
    struct Place
    {
        Parameters::Slot slot;
        const char* name;
        int x, y, w, h;
        const char* tooltip;
        Icon icon = Icon::none;
    };

    // In the order the panel adds them, which is also the order of their focus. Knobs are
    // 111 x 112 (large), 71 x 72 (medium) or 31 x 32 (small); the look and feel draws each size.
    constexpr Place places[] {
        { Parameters::transformerSlot, "transformerActive", 104, 160, 46, 24, "Enable input transformer.", Icon::transformer },
        { Parameters::tuningSlot, "transformerTune", 96, 192, 31, 32, "Change transformer tuning (involves high-pass filtering)." },
        { Parameters::impedanceSlot, "impedence", 96, 56, 71, 72, "Change input impedance from low to high Z." },
        { Parameters::saturationSlot, "saturation", 184, 32, 111, 112, "Input saturation, the dynamic behavior will let transients pass through." },
        { Parameters::capsSlot, "powerCap", 192, 152, 31, 32, "Power capacitor tuning scale (acts like a saturation attack time)." },
        { Parameters::biasSlot, "biasCap", 192, 192, 31, 32, "Bias capacitor tuning scale (acts like a saturation release time)." },
        { Parameters::blendSlot, "dryWet", 312, 56, 71, 72, "Dry/wet saturation control." },
        { Parameters::lowCutSlot, "hpf", 416, 56, 71, 72, "Low-cut frequency (off when set to 20 Hz)." },
        { Parameters::airSlot, "air", 416, 152, 71, 72, "High-shelf gain." },
        { Parameters::outSlot, "outGain", 816, 32, 111, 112, "Output gain." },
        { Parameters::thresholdSlot, "threshold", 584, 56, 71, 72, "Compressor threshold. Compressor is before EQ!" },
        { Parameters::amountSlot, "comp amount", 672, 56, 71, 72, "Compression amount (from 1:1 to brick wall limiting). Compressor is before EQ!" },
        { Parameters::releaseSlot, "release", 648, 176, 39, 48, "Compression release." },
        { Parameters::attackSlot, "attack", 576, 176, 39, 48, "Compression attack." },
        { Parameters::bypassSlot, "bypass", 848, 160, 46, 24, "Bypass.", Icon::bypassText },
        { Parameters::softSlot, "Soft saturation", 304, 176, 39, 48, "Toggle between soft and hard saturation." },
        { Parameters::linkSlot, "chLink", 720, 176, 39, 48, "Toggle between independent channel compression and linked channel compression." },
        { Parameters::liftSlot, "lift", 488, 104, 71, 72, "Bass lift." },
    };

    static_assert (Parameters::holdsEachSlotOnce (places), "every parameter has one place on the panel");

    constexpr bool symbolsOnlyOnSwitches()
    {
        for (const auto& place : places)
            if (place.icon != Icon::none && Parameters::definitionOf (place.slot).kind != Parameters::Kind::toggle)
                return false;
        return true;
    }

    static_assert (symbolsOnlyOnSwitches(), "only a switch can be a push switch");
}

PluginGUI::Control PluginGUI::makeControl (Parameters::Slot slot, juce::AudioProcessorValueTreeState& state)
{
    using Kind = Parameters::Kind;
    const auto& definition = Parameters::definitionOf (slot);
    const auto& place = Parameters::rowOf (places, slot);
    Control control;

    if (definition.kind == Kind::toggle && place.icon != Icon::none)
    {
        auto button = std::make_unique<MyToggleButton> (place.name, place.icon);
        button->setTooltip (juce::translate (place.tooltip));
        control.buttonAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, definition.id, *button);
        control.component = std::move (button);
    }
    else
    {
        // The attachment brings the parameter's range, steps and text.
        auto slider = definition.kind == Kind::number ? std::make_unique<MySlider> (place.name)
                                                      : std::make_unique<juce::Slider> (place.name);
        slider->setSliderStyle (definition.kind == Kind::number ? juce::Slider::RotaryVerticalDrag : juce::Slider::LinearVertical);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
        slider->setTooltip (juce::translate (place.tooltip));
        control.sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, definition.id, *slider);

        if (auto* knob = dynamic_cast<MySlider*> (slider.get()))
            setupSlider (*knob, juce::String (definition.unit).isEmpty() ? juce::String() : " " + juce::String (definition.unit));

        control.component = std::move (slider);
    }

    control.component->setTitle (definition.name);
    control.component->setBounds (place.x, place.y, place.w, place.h);
    return control;
}

PluginGUI::PluginGUI (OrvantiAudioProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (p)
{
    productLabel = std::make_unique<juce::Label> ("productLabel");
    configureLabel (*productLabel, "Zelmor", 68.3f, juce::Justification::centred, { 72, 168, 238, 72 });
    // The product name reads from bottom to top along the left edge.
    productLabel->setTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 72.0f, 240.0f));
    addAndMakeVisible (*productLabel);

    for (const auto& place : places)
    {
        auto& control = controls[(size_t) place.slot];
        control = makeControl (place.slot, state);
        addAndMakeVisible (*control.component);
    }

    grMeter = std::make_unique<Meter>();
    outMeter = std::make_unique<Meter>();
    grMeter->isGainReduction = true;
    grMeter->source = &processor.gainReduction;
    outMeter->source = &processor.outputLevel;

    for (auto [meter, name, bounds] : { std::tuple { grMeter.get(), "GR", juce::Rectangle<int> (776, 48, 30, 112) },
                                        std::tuple { outMeter.get(), "OutLevel", juce::Rectangle<int> (936, 48, 30, 112) } })
    {
        meter->setName (name);
        meter->setBounds (bounds);
        addAndMakeVisible (*meter);
    }

    versionLabel = std::make_unique<juce::Label> ("versionLabel");
    configureLabel (*versionLabel, "Quorvell\nVersion " ZELMOR_VERSION_MAJOR_MINOR, 14.0f, juce::Justification::centredRight, { 792, 192, 174, 40 });
    addAndMakeVisible (*versionLabel);

    // Set once every child is in place, so that each one hears of the change.
    setLookAndFeel (&myLookAndFeel);
    startTimerHz (Meter::repaintHz);
    setSize (width, height);
}

PluginGUI::~PluginGUI()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::Component& PluginGUI::controlFor (Parameters::Slot slot) const noexcept
{
    return *controls[(size_t) slot].component;
}

void PluginGUI::setupSlider (MySlider& slider, juce::String suffix)
{
    // The bubble is a child of the panel, not a window of its own: without a compositing window
    // manager a window's transparent corners show as a black slab over the neighbouring controls.
    slider.setPopupDisplayEnabled (true, false, this, -1);

    if (suffix.isNotEmpty())
        slider.setTextValueSuffix (suffix);
}

void PluginGUI::showValueBubblesIn (juce::Component& area)
{
    for (auto* child : getChildren())
        if (auto* knob = dynamic_cast<MySlider*> (child))
            knob->setPopupDisplayEnabled (true, false, &area, -1);
}

void PluginGUI::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);

    g.setColour (eqBandColour);
    g.fillRect (407, -1, 161, 243);

    g.setColour (paintedTextColour);

    for (const auto& text : paintedTexts)
    {
        g.setFont (juce::Font (text.height).withTypefaceStyle ("Regular"));
        g.drawText (juce::translate (text.text), text.x, text.y, text.w, text.h,
                    text.centred ? juce::Justification::centred : juce::Justification::centredLeft, true);
    }
}
