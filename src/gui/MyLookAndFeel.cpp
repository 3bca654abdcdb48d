/*
 * Draws the plugin's controls: rotary sliders as one of three knob kinds chosen by size, linear
 * sliders as a lever in a round bezel, and toggle buttons as a square key with an optional icon.
 * It also styles the popup bubble and the slider text box. The two fluted kinds share
 * drawFlutedKnob, which takes its sizes and colours from a KnobStyle and its grip shape from an
 * outline configured once in the constructor. Shapes are built around the bounds' centre and
 * rotated into place, so dots, bars and pointers follow the rotary range.
 */
#include "gui/MyLookAndFeel.h"

#include "gui/Drawing.h"
#include "gui/MyToggleButton.h"

#include <cmath>

namespace
{
    using namespace Drawing;
    using Palette::black, Palette::white, Palette::light, Palette::mid, Palette::rim;
    using Icon = MyToggleButton::Icon;

    /** The style of a fluted (medium or large) knob. */
    struct KnobStyle
    {
        // numTicks is the number of scale dots spread evenly over the rotary range, from its start
        // to its end angle inclusive.
        int numTicks;
        float tickWidth, tickHeight;
        juce::Colour tickColour;
        // outerInset shrinks the face inside the radius. bodyInset shrinks the body further inside
        // the face.
        float outerInset, bodyInset;
        juce::Colour bodyColourBottom, bodyColourTop;
        // knobScale and capScale are fractions of the knob's radius r that set the grip and cap
        // sizes.
        float knobScale;
        juce::Colour knobColourCentre, knobColourEdge;
        float capScale;
        juce::Colour capColourBottom, capColourTop;
        juce::Colour pointerColour;
        // The pointer bar runs from r·pointerOuterEnd out from the centre inward for
        // r·pointerLength.
        float pointerLength, pointerWidth, pointerCornerSize, pointerOuterEnd;
        float dotSize, dotPosition;
        // These switches choose which of the optional pointer bar, pointer dot and grip bar are
        // drawn.
        bool drawPointerBar, drawPointerDot, drawGripBar;
    };

    // The medium knob has 11 dots, a body as wide as the face, a large dark cap (0.78 r) and a
    // pointer bar from 0.75 r right in to the centre.
    const KnobStyle mediumKnob { 11, 3.0f, 3.0f, juce::Colour (0xffd7d8de), 3.0f, 0.0f,
                                 juce::Colour (0xff0e0f11), juce::Colour (0xff1d1e21), 0.89f,
                                 juce::Colour (0xff1d1e21), juce::Colour (0xff0e0f11), 0.78f,
                                 juce::Colour (0xff0e0f11), juce::Colour (0xff1d1e21), juce::Colour (0xffd7d8de),
                                 0.75f, 2.5f, 1.0f, 0.75f, 0.0f, 0.0f, true, false, false };

    // The large knob has 21 dots, a body inset by 7 pixels, a smaller metal-coloured cap (0.45 r),
    // a short pointer near the rim (from 0.91 r to 0.63 r) and a grip bar.
    const KnobStyle largeKnob { 21, 3.0f, 3.0f, juce::Colour (0xffd7d8de), 3.0f, 7.0f,
                                juce::Colour (0xff0e0f11), juce::Colour (0xff1d1e21), 0.7f,
                                juce::Colour (0xff1d1e21), juce::Colour (0xff0e0f11), 0.45f,
                                juce::Colour (0xff9d9faa), juce::Colour (0xffcacdd4), juce::Colour (0xffd7d8de),
                                0.28f, 2.5f, 1.0f, 0.91f, 0.0f, 0.0f, true, false, true };

    void configureOutline (VectorKnobElement& outline, float radiusScale, float numberOfDents, float dentShape, float dentThickness)
    {
        // These settings are made once here. Every paint then reuses the outline's path and only
        // scales and rotates it.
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
MyLookAndFeel::MyLookAndFeel()
{
    // The large outline has 24 dents and the medium one 12. Their other geometry settings differ
    // as well.
    configureOutline (largeKnobOutline, 0.83f, 24.0f, 1.5f, 0.02f);
    configureOutline (mediumKnobOutline, 1.0f, 12.0f, 4.0f, 0.03f);
}

MyLookAndFeel::KnobClass MyLookAndFeel::knobClassFor (int width, int height) noexcept
{
    const auto m = juce::jmin (width, height);
    // The smaller side picks the kind. For example, 60x120 gives 60, which is medium. Up to 49 is
    // small, 50 to 89 is medium and 90 or more is large.
    return m <= 49 ? KnobClass::small : (m <= 89 ? KnobClass::medium : KnobClass::large);
}

void MyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    switch (knobClassFor (width, height))
    {
        case KnobClass::small:
            // A small knob takes its angle already worked out. The fluted kinds work it out
            // themselves from sliderPos.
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

    // For m = 40, the body is 23 pixels across and the metal face 0.85 of that, about 19.6 pixels.
    const auto body = circleAround (cx, cy, 0.6f * m - 1.0f);
    fillCircle (g, body, black);
    strokeCircle (g, body, black.withAlpha (0.33f), white.withAlpha (0.33f));

    const auto faceDiameter = 0.85f * body.getWidth();
    const auto face = circleAround (cx, cy, faceDiameter);
    fillCircle (g, face, metalFace (face, light.darker (0.5f)));
    strokeCircle (g, face, white.withAlpha (0.8f), black.withAlpha (0.8f));

    // A bar through the whole face, so angles half a turn apart look the same.
    juce::Path pointer;
    // The bar is centred on the origin, 0.2 of the face wide and as long as the face. The
    // transform rotates it by the angle and then moves it to the knob's centre.
    pointer.addRectangle (-0.1f * faceDiameter, -0.5f * faceDiameter, 0.2f * faceDiameter, faceDiameter);
    g.setColour (juce::Colours::darkgrey.darker (0.8f));
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
}

void MyLookAndFeel::drawFlutedKnob (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, bool large)
{
    const auto& style = large ? largeKnob : mediumKnob;
    auto& outline = large ? largeKnobOutline : mediumKnobOutline;

    // For a 100x100 knob, r is 46 and, with an outer inset of 3, the face is 86 pixels across.
    const auto r = juce::jmin ((float) width / 2.0f, (float) height / 2.0f) - 4.0f;
    const auto centreX = (float) x + (float) width / 2.0f;
    const auto centreY = (float) y + (float) height / 2.0f;
    const auto faceX = centreX - r + style.outerInset;
    const auto faceY = centreY - r + style.outerInset;
    const auto faceDiameter = 2.0f * (r - style.outerInset);
    const auto knobAngle = sliderPos * (rotaryEndAngle - rotaryStartAngle) + rotaryStartAngle;
    // Rotates about the origin first and then moves to the centre. Every part is therefore drawn
    // as if the knob pointed straight up at angle 0.
    const auto place = [&] (float angle) { return juce::AffineTransform::rotation (angle).translated (centreX, centreY); };

    // 1. Scale dots, their centres on a circle just inside the component's top edge.
    {
        juce::Path dot;
        // At angle 0 the dot's top lands at absolute y = 0.25·tickHeight. This keeps every dot on
        // a circle that just touches the top edge.
        const auto y0 = style.tickHeight - centreY - 0.75f * style.tickHeight;

        // Equal sides give round dots. Otherwise the dots are pills with rounded ends.
        if (style.tickWidth == style.tickHeight)
            dot.addEllipse (-style.tickWidth / 2.0f, y0, style.tickWidth, style.tickHeight);
        else
            dot.addRoundedRectangle (-style.tickWidth / 2.0f, y0, style.tickWidth, style.tickHeight, style.tickWidth / 2.0f);

        g.setColour (style.tickColour);

        for (int i = 0; i < style.numTicks; ++i)
        {
            // With 11 ticks the proportions step by 0.1 from 0 to 1. A single tick sits at the
            // middle of the range.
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
        // A unit bar 2 tall is scaled by 0.95 r, so it spans 1.9 r across the knob, and then
        // turned with the knob.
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
        // The outline's path is sized by knobScale·r, so the grip follows the knob's size and
        // turns with its value.
        grip.applyTransform (juce::AffineTransform::scale (style.knobScale * r).followedBy (place (knobAngle)));

        g.setGradientFill (juce::ColourGradient (style.knobColourCentre, faceX + r, faceY + 2.0f * (r - style.knobScale * r),
                                                 style.knobColourEdge, faceX + r, faceY + style.knobScale * faceDiameter, true));
        g.fillPath (grip);
        g.setGradientFill (juce::ColourGradient (white.withAlpha (0.4f), faceX, faceY,
                                                 black.withAlpha (0.6f), faceX, faceY + style.knobScale * faceDiameter, false));
        // The rim uses the outline's own stroke thickness, so a change to the outline's thickness
        // changes the rim drawn here too.
        g.strokePath (grip, juce::PathStrokeType (outline.strokeThickness));
    }

    // 5. Cap.
    {
        // The cap has diameter 2·capScale·r. It covers the grip's centre, so only the fluted edge
        // shows around it.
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
        // The pointer is built upright like the other parts and turned by the same transform, so
        // it stays aligned with the grip.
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

    // The bezel, its metal face, the dark well and the nut are concentric circles, each a fixed
    // fraction of the one before.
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
    fillCircle (g, nut, juce::ColourGradient (light.darker (1.0f), cx, nut.getY() + 0.25f * nut.getWidth(), mid.darker (2.0f), cx, nut.getBottom(), true));

    const auto w = 0.6f * well.getWidth();
    const auto left = cx - w / 2.0f;
    // The lever's round base sits mostly at the centre, shifted by 15% of the way towards the tip.
    const auto yb = 0.85f * cy + 0.15f * p - w / 2.0f;
    const juce::ColourGradient along (mid, left, cy, light, left, p - 0.25f * w, false);
    juce::ColourGradient across (light.withAlpha (0.0f), left, yb, light.withAlpha (0.0f), left + w, yb, false);
    across.addColour (0.5, white.withAlpha (0.2f));

    // The along gradient shades the lever from the centre towards the tip. The across gradient
    // then adds a faint white highlight down its middle.
    for (const auto& gradient : { along, across })
    {
        g.setGradientFill (gradient);
        g.fillEllipse (left, yb, w, w);
    }

    for (const auto& gradient : { along, across })
    {
        g.setGradientFill (gradient);
        // The shaft runs from whichever of the centre and the tip is higher, so the lever draws
        // the same way above or below the centre.
        g.fillRect (juce::Rectangle<float> (left, juce::jmin (p, cy), w, std::abs (cy - p)));
    }

    const auto tipDiameter = 1.1f * w;
    const auto tip = circleAround (cx, p, tipDiameter);
    // The radial light source sits in the tip's upper part, so the ball looks lit from above.
    fillCircle (g, tip, juce::ColourGradient (white, cx, p - tipDiameter / 2.0f + 0.25f * tipDiameter, mid, cx, p + tipDiameter / 2.0f, true));
    strokeCircle (g, tip, white.withAlpha (0.5f), black.withAlpha (0.5f));
}

void MyLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float, float, float, float,
                                 bool ticked, bool, bool, bool shouldDrawButtonAsDown)
{
    const auto W = (float) component.getWidth();
    const auto H = (float) component.getHeight();
    // The face shrinks when ticked (0.8) and more while pressed (0.75), against 0.88 when
    // unticked, so the key looks pushed in.
    const auto k = shouldDrawButtonAsDown ? 0.75f : (ticked ? 0.8f : 0.88f);
    const auto iw = k * W;
    const auto ih = k * H;
    const auto ix = W / 2.0f - iw / 2.0f;
    const auto iy = H / 2.0f - ih / 2.0f;

    g.setColour (black);
    g.fillRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (black.withAlpha (0.33f), 0.0f, 0.0f, white.withAlpha (0.33f), 0.0f, H, false));
    // The outer rim darkens at the top and lightens at the bottom, so it looks sunken. The face's
    // rim below is shaded the opposite way and looks raised.
    g.drawRoundedRectangle (0.0f, 0.0f, W, H, 1.5f, 1.0f);

    g.setColour (white.darker (ticked ? 0.0f : 0.1f));
    g.fillRoundedRectangle (ix, iy, iw, ih, 3.0f);
    g.setGradientFill (juce::ColourGradient (white.withAlpha (0.33f), 0.0f, 0.0f, black.withAlpha (0.33f), 0.0f, H, false));
    g.drawRoundedRectangle (ix, iy, iw, ih, 3.0f, 1.0f);

    auto* button = dynamic_cast<MyToggleButton*> (&component);

    // Buttons that are not a MyToggleButton get only the key, with no icon.
    if (button == nullptr)
        return;

    g.setColour (mid.darker (ticked ? 0.2f : 0.0f));

    if (button->iconType == Icon::transformer)
    {
        // Two coupled windings between two leads.
        const auto radius = 0.23f * ih;
        // The offset is less than the radius, so the two windings overlap. With ih = 20, the
        // radius is 4.6 and the offset about 2.5.
        const auto o = 0.55f * radius;
        const auto kx = ix + 0.5f * iw;
        const auto ky = iy + 0.5f * ih;

        juce::Path windings;
        windings.addEllipse (kx - radius - o, ky - radius, 2.0f * radius, 2.0f * radius);
        windings.addEllipse (kx - radius + o, ky - radius, 2.0f * radius, 2.0f * radius);
        g.strokePath (windings, juce::PathStrokeType (2.0f * k));
        // Each lead runs from 0.36 of the face's width off the centre to the outer edge of its
        // winding.
        g.drawLine (kx - 0.36f * iw, ky, kx - radius - o, ky, 2.0f * k);
        g.drawLine (kx + 0.36f * iw, ky, kx + radius + o, ky, 2.0f * k);
    }
    else if (button->iconType == Icon::bypassText)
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
    // The rectangle is moved half a pixel inward so the 1-pixel stroke lands on whole pixels. jmax
    // keeps the size from going negative in a tiny bubble.
    box.addRectangle (body.getX() + 0.5f, body.getY() + 0.5f,
                      juce::jmax (body.getWidth() - 1.0f, 0.0f), juce::jmax (body.getHeight() - 1.0f, 0.0f));
    g.setColour (black);
    g.fillPath (box);
    g.setColour (rim);
    g.strokePath (box, juce::PathStrokeType (1.0f));
}

juce::Label* MyLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class creates the label, and only its colours and font are changed here.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setColour (juce::Label::outlineColourId, rim);
    label->setColour (juce::Label::outlineWhenEditingColourId, rim);
    label->setColour (juce::Label::backgroundColourId, black);
    label->setColour (juce::Label::backgroundWhenEditingColourId, black);
    // The text box uses the same font as the popup bubble.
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
