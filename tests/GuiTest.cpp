// The editor's drawing, painted headless into images: the pixels the geometry fixes are checked,
// and sheets of every control are written as PNG into the build folder for a person to look at.

#include "gui/PluginGUI.h"
#include "TestGui.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    juce::Image blank (int w, int h)
    {
        return juce::Image (juce::Image::ARGB, w, h, true);
    }

    int brightness (juce::Colour c)
    {
        return juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    }

    bool isEmpty (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    struct PathPoints
    {
        std::vector<juce::Point<float>> points;
        int subPaths = 0, closes = 0;
    };

    PathPoints pointsOf (const juce::Path& path)
    {
        PathPoints result;
        for (juce::Path::Iterator it (path); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath) ++result.subPaths;
            if (it.elementType == juce::Path::Iterator::closePath)
            {
                ++result.closes;
                continue;
            }
            result.points.push_back ({ it.x1, it.y1 });
        }
        return result;
    }

    std::pair<float, float> radiusRange (const juce::Path& path)
    {
        float lo = 1.0e9f, hi = 0.0f;
        for (auto p : pointsOf (path).points)
        {
            lo = juce::jmin (lo, p.getDistanceFromOrigin());
            hi = juce::jmax (hi, p.getDistanceFromOrigin());
        }
        return { lo, hi };
    }

    void configure (VectorKnobElement& e, float radius, float dents, float offset, float shape, float thickness, float asymmetry)
    {
        e.setResolution (375);
        e.setGeometryProperty ("radiusScale", radius);
        e.setGeometryProperty ("numberOfDents", dents);
        e.setGeometryProperty ("dentOffset", offset);
        e.setGeometryProperty ("dentShape", shape);
        e.setGeometryProperty ("dentThickness", thickness);
        e.setGeometryProperty ("dentAsimmetry", asymmetry);
    }
}

//==============================================================================
namespace
{
    /** The outline's distance from the centre, point by point around it. */
    std::vector<float> radiiOf (VectorKnobElement& element)
    {
        std::vector<float> radii;
        for (auto p : pointsOf (element.getPath()).points)
            radii.push_back (p.getDistanceFromOrigin());
        return radii;
    }

    /** How many dents the outline has: the stretches that dip below its middle radius. */
    int dentsOf (const std::vector<float>& radii)
    {
        const auto [lowest, highest] = std::minmax_element (radii.begin(), radii.end());
        const auto middle = 0.5f * (*lowest + *highest);
        int dents = 0;
        const auto n = radii.size();
        for (size_t i = 0; i < n; ++i)
            dents += radii[i] < middle && radii[(i + n - 1) % n] >= middle ? 1 : 0;
        return dents;
    }
}

TEST (KnobGeometry, OutlinesAreEvenlyFlutedLoopsOfTheirSize)
{
    // The panel's two knob outlines and the default one.
    struct Case
    {
        float radius, dents, offset, shape, thickness, asymmetry;
    };
    const Case cases[] = {
        { 1.12f, 7.0f, 0.0f, 0.7f, 0.16f, -1.0f },
        { 0.83f, 24.0f, 1.5707964f, 1.5f, 0.02f, 0.0f },
        { 1.0f, 12.0f, 1.5707964f, 4.0f, 0.03f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dents);
        VectorKnobElement outline;
        const auto shapeAs = [&outline, &c] (float offset, float thickness) {
            configure (outline, c.radius, c.dents, offset, c.shape, thickness, c.asymmetry);
            outline.setResolution (360 * 7); // a whole number of points for every dent
        };
        shapeAs (c.offset, c.thickness);

        // One closed loop, starting on the horizontal axis and turning anticlockwise.
        const auto loop = pointsOf (outline.getPath());
        ASSERT_EQ (loop.points.size(), 2520u);
        EXPECT_EQ (loop.subPaths, 1);
        EXPECT_EQ (loop.closes, 1);
        EXPECT_EQ (loop.points[0].y, 0.0f);
        EXPECT_GT (loop.points[0].x, 0.0f);
        EXPECT_GT (loop.points[1].y, 0.0f);

        // As many dents as asked for, evenly spaced: the outline looks the same every 1/n turn.
        const auto radii = radiiOf (outline);
        EXPECT_EQ (dentsOf (radii), (int) c.dents);
        const auto perDent = radii.size() / (size_t) c.dents;
        for (size_t i = 0; i < radii.size(); ++i)
            ASSERT_NEAR (radii[i], radii[(i + perDent) % radii.size()], 1.0e-5f) << i;

        // Dents cut into the radius and never stand out of it; twice the thickness, twice as deep.
        const auto [lowest, highest] = std::minmax_element (radii.begin(), radii.end());
        EXPECT_LE (*highest, c.radius + 1.0e-6f);
        EXPECT_GT (*highest - *lowest, 0.0f);
        shapeAs (c.offset, 2.0f * c.thickness);
        const auto deeper = radiiOf (outline);
        for (size_t i = 0; i < radii.size(); i += 37)
            ASSERT_NEAR (c.radius - deeper[i], 2.0f * (c.radius - radii[i]), 1.0e-5f) << i;

        // Without thickness, a circle of the radius.
        shapeAs (c.offset, 0.0f);
        for (auto r : radiiOf (outline))
            ASSERT_NEAR (r, c.radius, 1.0e-6f);

        // The offset turns the dents: by offset / n of a turn, against the direction of travel.
        shapeAs (c.offset + 0.5f, c.thickness);
        const auto turned = radiiOf (outline);
        const auto step = (size_t) std::lround (0.5 / c.dents / juce::MathConstants<double>::twoPi * (double) radii.size());
        EXPECT_NEAR (turned[0], radii[step], 2.0e-3f);
    }
}

TEST (KnobGeometry, ResolutionAndPropertyNames)
{
    VectorKnobElement e;
    e.setResolution (0);
    EXPECT_TRUE (pointsOf (e.getPath()).points.empty());
    e.setResolution (-3);
    EXPECT_TRUE (pointsOf (e.getPath()).points.empty());

    e.setResolution (1);
    const auto single = pointsOf (e.getPath()).points;
    ASSERT_EQ (single.size(), 1u);

    // Letter case does not matter; an unknown name changes nothing.
    e.setResolution (70);
    const auto before = e.getPath();
    e.setGeometryProperty ("RADIUSSCALE", 2.24f);
    EXPECT_NEAR (pointsOf (e.getPath()).points[0].x, pointsOf (before).points[0].x + (2.24f - 1.12f), 1.0e-5f);
    e.setGeometryProperty ("radiusscale", 1.12f);
    e.setGeometryProperty ("noSuchProperty", 99.0f);
    EXPECT_EQ (e.getPath(), before);

    // Nothing is validated: a negative thickness pushes the dents outwards.
    e.setGeometryProperty ("dentThickness", -0.16f);
    EXPECT_GT (radiusRange (e.getPath()).second, 1.12f);
}

//==============================================================================
namespace
{
    /** A meter (of the panel's size unless told) reading its own value, and what it painted. */
    struct MeterOnCanvas
    {
        explicit MeterOnCanvas (float reading, bool gainReduction = false, int w = 30, int h = 112)
            : value (reading), meter (gainReduction), image (blank (juce::jmax (w, 1), juce::jmax (h, 1)))
        {
            meter.source = &value;
            meter.setSize (w, h);
        }

        /** One tick of the meter's clock (which takes what value holds), then a paint. */
        juce::Image& paint()
        {
            meter.tick();
            image.clear (image.getBounds());
            juce::Graphics g (image);
            meter.paint (g);
            return image;
        }

        /** Which of the seven LEDs the last paint lit: the middle of LED i's inner disc is at
            (w / 4, 15 i + 1.175 + 4.7). */
        std::vector<bool> lit() const
        {
            std::vector<bool> leds;
            for (int i = 0; i < 7; ++i)
                leds.push_back (brightness (image.getPixelAt (7, 15 * i + 5)) > 110);
            return leds;
        }

        std::atomic<float> value;
        Meter meter;
        juce::Image image;
    };

    using Leds = std::vector<bool>;
    constexpr bool o = true, _ = false;
}

TEST (Meter, LedsLightAccordingToTheReading)
{
    struct Case
    {
        bool gainReduction;
        float reading;
        Leds expected;
    };
    const Case cases[] = {
        // clang-format off
        { false, 1.0f,  { o, o, o, o, o, o, o } },   // 0 dB lights all, the red "-0" included
        { false, 0.5f,  { _, _, o, o, o, o, o } },   // -6.02 dB is below -6
        { false, 0.0f,  { _, _, _, _, _, _, _ } },
        { false, std::nanf (""), { _, _, _, _, _, _, _ } },
        { true,  1.0f,  { _, _, _, _, _, _, _ } },   // no reduction
        { true,  0.5f,  { o, o, _, _, _, _, _ } },   // -6.02 dB: "-3" and "-6"
        { true,  0.0f,  { o, o, o, o, o, o, o } },   // the floor lies below every threshold
    };
    // clang-format on

    for (const auto& c : cases)
    {
        MeterOnCanvas canvas (c.reading, c.gainReduction);
        canvas.paint();
        EXPECT_EQ (canvas.lit(), c.expected) << (c.gainReduction ? "GR " : "level ") << c.reading;
    }
}

TEST (Meter, LitColoursAreRedOrangeAndGreen)
{
    MeterOnCanvas canvas (1.0f);
    const auto& image = canvas.paint();

    const auto red = image.getPixelAt (7, 5), orange = image.getPixelAt (7, 20), green = image.getPixelAt (7, 35);
    EXPECT_GT (red.getRed(), 150);
    EXPECT_LT (red.getGreen(), 40);
    EXPECT_GT (orange.getRed(), 150);
    EXPECT_GT (orange.getGreen(), 80);
    EXPECT_LT (green.getRed(), 40);
    EXPECT_GT (green.getGreen(), 110);
}

TEST (Meter, CaptionsAndThresholds)
{
    juce::StringArray level, reduction;
    for (int i = 0; i < 7; ++i)
    {
        level.add (Meter::captionFor (false, i));
        reduction.add (Meter::captionFor (true, i));
    }

    EXPECT_EQ (level, juce::StringArray ({ "-0", "-6", "-12", "-18", "-24", "-30", "-36" }));
    EXPECT_EQ (reduction, juce::StringArray ({ "-3", "-6", "-9", "-12", "-15", "-18", "-21" }));
}

TEST (Meter, EachTickTakesTheReadingAndDecaysItsOwnHold)
{
    // With no new blocks (audio stopped) both meters go dark at the same pace: the level falls
    // towards silence and the gain reduction returns towards none, by about 34.7 dB a tick.
    struct Case
    {
        bool gainReduction;
        float reading;
        std::vector<Leds> paints;
    };
    const Case cases[] = {
        { false, 1.0f, { { o, o, o, o, o, o, o }, { _, _, _, _, _, _, o }, { _, _, _, _, _, _, _ } } },
        { true, 0.0f, { { o, o, o, o, o, o, o }, { o, o, o, o, _, _, _ }, { _, _, _, _, _, _, _ } } },
    };

    for (const auto& c : cases)
    {
        MeterOnCanvas canvas (c.reading, c.gainReduction);

        for (size_t paint = 0; paint < c.paints.size(); ++paint)
        {
            canvas.paint();
            EXPECT_EQ (canvas.lit(), c.paints[paint]) << c.gainReduction << " paint " << paint;

            // The reading was taken, and what is left is what means nothing new: the published
            // value is never a decayed copy of its own.
            EXPECT_EQ (canvas.value.load(), c.gainReduction ? 1.0f : 0.0f);
        }
    }

    // The steps themselves: a factor of e^-4 down for the level, up for the gain reduction
    // (from the meter's floor at most, and never above 1, meaning none).
    const std::tuple<bool, float, float> steps[] = {
        { false, 1.0f, 0.018315639f }, { true, 0.25f, 1.0f }, { true, 0.001f, 0.0039810717f / 0.018315639f }, // below the floor (-48 dB): climbs from the floor
    };
    for (const auto& [gainReduction, before, after] : steps)
    {
        MeterOnCanvas canvas (before, gainReduction);
        canvas.meter.tick();
        EXPECT_EQ (canvas.meter.getHeld(), before);
        canvas.meter.tick();
        EXPECT_FLOAT_EQ (canvas.meter.getHeld(), after) << gainReduction << " " << before;
    }
}

TEST (Meter, TheStrongerOfANewReadingAndTheDecayedHoldIsShown)
{
    struct Case
    {
        bool gainReduction;
        float held, reading, shown;
    };
    const Case cases[] = {
        // clang-format off
        { false, 1.0f,  0.01f, 0.018315639f }, // the hold, decayed, is still louder
        { false, 1.0f,  0.5f,  0.5f },
        { false, 0.0f,  0.25f, 0.25f },
        { true,  0.25f, 0.9f,  0.9f },          // the hold climbs to none; the new reduction is deeper
        { true,  0.5f,  0.1f,  0.1f },
        { true,  0.001f, 0.3f, 0.0039810717f / 0.018315639f }, // from below the floor the hold climbs from it
    };
    // clang-format on

    for (const auto& c : cases)
    {
        MeterOnCanvas canvas (c.held, c.gainReduction);
        canvas.meter.tick();
        canvas.value = c.reading;
        canvas.meter.tick();
        EXPECT_FLOAT_EQ (canvas.meter.getHeld(), c.shown) << c.gainReduction << " " << c.held << " " << c.reading;
    }
}

TEST (Meter, DrawsNothingWithoutASourceOrWithoutASize)
{
    MeterOnCanvas withoutSource (1.0f);
    withoutSource.meter.source = nullptr;
    EXPECT_TRUE (isEmpty (withoutSource.paint()));

    for (auto [w, h] : { std::pair { 0, 112 }, std::pair { 30, 0 } })
    {
        MeterOnCanvas withoutSize (1.0f, false, w, h);
        EXPECT_TRUE (isEmpty (withoutSize.paint())) << w << " x " << h;
    }
}

TEST (Meter, HorizontalMetersRunFromTheLeft)
{
    MeterOnCanvas canvas (1.0f, false, 112, 30);
    const auto& image = canvas.paint();

    // LED 0 (red) at the left, its inner disc around (5.875, 7.5).
    EXPECT_GT (image.getPixelAt (5, 7).getRed(), 150);
    EXPECT_GT (image.getPixelAt (15 * 3 + 5, 7).getGreen(), 110);
}

//==============================================================================
namespace
{
    constexpr float startAngle = -2.35619449f, endAngle = 2.35619449f; // 7:30 to 4:30

    juce::Image drawKnob (MyLookAndFeel& lookAndFeel, int w, int h, float sliderPos)
    {
        auto image = blank (w, h);
        juce::Graphics g (image);
        juce::Slider slider;
        lookAndFeel.drawRotarySlider (g, 0, 0, w, h, sliderPos, startAngle, endAngle, slider);
        return image;
    }
}

TEST (LookAndFeel, KnobClassFollowsTheSmallerSide)
{
    using K = MyLookAndFeel::KnobClass;
    EXPECT_EQ (MyLookAndFeel::knobClassFor (49, 49), K::small);
    EXPECT_EQ (MyLookAndFeel::knobClassFor (200, 49), K::small);
    EXPECT_EQ (MyLookAndFeel::knobClassFor (50, 50), K::medium);
    EXPECT_EQ (MyLookAndFeel::knobClassFor (89, 120), K::medium);
    EXPECT_EQ (MyLookAndFeel::knobClassFor (90, 90), K::large);

    // What is drawn a little beside the centre (off the upright pointer) tells the classes apart:
    // the small knob's grey metal face, the medium knob's black cap, the large knob's silver cap.
    MyLookAndFeel lookAndFeel;
    auto besideCentre = [&] (int size) {
        const auto image = drawKnob (lookAndFeel, size, size, 0.5f);
        return brightness (image.getPixelAt (size / 2 + size / 10, size / 2));
    };

    EXPECT_GT (besideCentre (49), 0x40);
    EXPECT_LT (besideCentre (49), 0xa0);
    EXPECT_LT (besideCentre (50), 0x30);
    EXPECT_LT (besideCentre (89), 0x30);
    EXPECT_GT (besideCentre (90), 0x90);
}

TEST (LookAndFeel, PointerSitsAtTheStartAndEndAngles)
{
    MyLookAndFeel lookAndFeel;
    const int w = 71, h = 72;
    const float cx = w / 2.0f, cy = h / 2.0f, r = juce::jmin (w / 2.0f, h / 2.0f) - 4.0f;

    // A point half way out along an angle (JUCE's angles: 0 at 12 o'clock, clockwise).
    auto along = [&] (float angle) { return juce::Point<int> ((int) std::lround (cx + 0.45f * r * std::sin (angle)),
                                                              (int) std::lround (cy - 0.45f * r * std::cos (angle))); };

    const auto atStart = drawKnob (lookAndFeel, w, h, 0.0f);
    const auto atEnd = drawKnob (lookAndFeel, w, h, 1.0f);
    const auto s = along (startAngle), e = along (endAngle);

    EXPECT_GT (brightness (atStart.getPixelAt (s.x, s.y)), 200);
    EXPECT_LT (brightness (atStart.getPixelAt (e.x, e.y)), 80);
    EXPECT_GT (brightness (atEnd.getPixelAt (e.x, e.y)), 200);
    EXPECT_LT (brightness (atEnd.getPixelAt (s.x, s.y)), 80);

    // The first and last scale dots sit exactly at those angles, just inside the top edge.
    const auto dotRadius = cy - 0.75f * 3.0f;
    auto dotAt = [&] (float angle) { return juce::Point<int> ((int) std::floor (cx + dotRadius * std::sin (angle)),
                                                              (int) std::floor (cy - dotRadius * std::cos (angle))); };
    EXPECT_GT (brightness (atStart.getPixelAt (dotAt (startAngle).x, dotAt (startAngle).y)), 120);
    EXPECT_GT (brightness (atStart.getPixelAt (dotAt (endAngle).x, dotAt (endAngle).y)), 120);
}

TEST (LookAndFeel, PushSwitchKeyShrinksWhenPressed)
{
    MyLookAndFeel lookAndFeel;
    juce::ToggleButton button;
    button.setSize (40, 30);

    auto keyWidth = [&] (bool ticked, bool down) {
        auto image = blank (40, 30);
        juce::Graphics g (image);
        lookAndFeel.drawTickBox (g, button, 0, 0, 40, 30, ticked, true, false, down);

        int bright = 0;
        for (int x = 0; x < 40; ++x)
            bright += brightness (image.getPixelAt (x, 15)) > 150 ? 1 : 0;
        return bright;
    };

    EXPECT_NEAR (keyWidth (false, true), 0.75 * 40, 1.5);
    EXPECT_NEAR (keyWidth (true, false), 0.80 * 40, 1.5);
    EXPECT_NEAR (keyWidth (false, false), 0.88 * 40, 1.5);
}

TEST (LookAndFeel, PushSwitchSymbols)
{
    MyLookAndFeel lookAndFeel;

    auto darkPixelsOnKey = [&] (juce::Component& button) {
        button.setSize (48, 32);
        auto image = blank (48, 32);
        juce::Graphics g (image);
        lookAndFeel.drawTickBox (g, button, 0, 0, 48, 32, false, true, false, false);

        int dark = 0;
        for (int y = 8; y < 24; ++y)
            for (int x = 10; x < 38; ++x)
                dark += brightness (image.getPixelAt (x, y)) < 150 ? 1 : 0;
        return dark;
    };

    juce::ToggleButton plain;
    using Icon = MyToggleButton::Icon;
    MyToggleButton none ("none", Icon::none), transformer ("tract", Icon::transformer), bypass ("byp", Icon::bypassText);

    EXPECT_EQ (darkPixelsOnKey (plain), 0);
    EXPECT_EQ (darkPixelsOnKey (none), 0);
    EXPECT_GT (darkPixelsOnKey (transformer), 20);
    EXPECT_GT (darkPixelsOnKey (bypass), 20);
}

TEST (LookAndFeel, LeverTipFollowsThreeQuartersOfTheThumb)
{
    MyLookAndFeel lookAndFeel;
    const int w = 40, h = 60;
    const float cy = h / 2.0f, m = 40.0f;
    const float tipDiameter = 1.1f * 0.6f * 0.7f * 0.85f * (m - 1.0f);

    for (float thumb : { 0.0f, cy, (float) h })
    {
        auto image = blank (w, h);
        juce::Graphics g (image);
        juce::Slider slider;
        lookAndFeel.drawLinearSlider (g, 0, 0, w, h, thumb, 0, (float) h, juce::Slider::LinearVertical, slider);

        // The tip's highlight: the brightest pixel of the middle column.
        int brightestRow = 0;
        for (int y = 0; y < h; ++y)
            if (brightness (image.getPixelAt (w / 2, y)) > brightness (image.getPixelAt (w / 2, brightestRow)))
                brightestRow = y;

        const auto p = cy + 0.75f * (thumb - cy);
        EXPECT_NEAR (brightestRow, p - 0.25f * tipDiameter, 2.0f) << thumb;
    }
}

TEST (LookAndFeel, BubbleIsAFramedBlackBox)
{
    struct Bubble : juce::BubbleComponent
    {
        void getContentSize (int& w, int& h) override { w = h = 10; }
        void paintContent (juce::Graphics&, int, int) override {}
    };

    MyLookAndFeel lookAndFeel;
    Bubble bubble;
    auto image = blank (80, 40);
    {
        juce::Graphics g (image);
        lookAndFeel.drawBubble (g, bubble, {}, { 10.0f, 10.0f, 50.0f, 20.0f });
        lookAndFeel.drawBubble (g, bubble, {}, { 70.0f, 10.0f, 0.5f, 0.5f }); // narrower than a pixel: no fault
    }

    EXPECT_EQ (image.getPixelAt (30, 20), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (10, 20).getRed(), 0x7f);

    // Where the bubble goes (below the knob) and that it casts no shadow are seen in the editor
    // itself: EditorTest.TheValueBubbleIsDrawnInsideTheEditor.
}

//==============================================================================
namespace
{
    /** Everything the look and feel draws, on one sheet, at a scale. */
    juce::Image drawSheet (float scale)
    {
        MyLookAndFeel lookAndFeel;
        const int width = 900, height = 400;
        juce::Image image (juce::Image::ARGB, (int) (width * scale), (int) (height * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (juce::Colour (0xff2b2d31));
        juce::Slider slider;

        auto at = [&g] (int x, int y, auto&& draw) {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (x, y);
            draw();
        };

        // Knobs in the panel's three sizes, from the start to the end of their travel.
        const float values[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
        int y = 10;
        for (auto size : { std::pair { 31, 32 }, std::pair { 71, 72 }, std::pair { 111, 112 } })
        {
            // Plain names, not structured bindings: C++17 lets no lambda capture those.
            const int w = size.first, h = size.second;
            int x = 10;
            for (auto value : values)
            {
                at (x, y, [&] { lookAndFeel.drawRotarySlider (g, 0, 0, w, h, value, startAngle, endAngle, slider); });
                x += w + 20;
            }
            y += h + 10;
        }

        // Lever switches with the thumb at the top, the middle and the bottom.
        for (int i = 0; i < 3; ++i)
            at (700 + i * 60, 10, [&] { lookAndFeel.drawLinearSlider (g, 0, 0, 40, 60, (float) i * 30.0f, 0, 60,
                                                                      juce::Slider::LinearVertical, slider); });

        // Push switches off, on and pressed, without a symbol, with the transformer and with "BYP".
        for (int icon = 0; icon < 3; ++icon)
            for (int state = 0; state < 3; ++state)
            {
                MyToggleButton button ("switch", static_cast<MyToggleButton::Icon> (icon));
                button.setSize (44, 30);
                at (700 + state * 54, 90 + icon * 40, [&] { lookAndFeel.drawTickBox (g, button, 0, 0, 44, 30, state == 1, true, false, state == 2); });
            }

        // Both meters at readings of 0, -6, -20, -40 dB and silence, upright and lying.
        const float readings[] = { 1.0f, 0.5f, 0.1f, 0.01f, 0.0f };
        for (int kind = 0; kind < 2; ++kind)
            for (int i = 0; i < 5; ++i)
            {
                Meter meter (kind == 1);
                std::atomic<float> value { readings[i] };
                meter.source = &value;
                meter.setSize (30, 112);
                meter.tick();
                at (10 + kind * 220 + i * 40, 270, [&] { meter.paint (g); });

                if (i < 2)
                {
                    meter.setSize (112, 30);
                    at (460 + kind * 130, 270 + i * 45, [&] { meter.paint (g); });
                }
            }

        return image;
    }
}

// Every control drawn at 100 % and 200 %, against the sheets a person looked at and kept
// (tests/fixtures/snapshots): the same pixels, but for the edges of antialiased strokes and
// glyphs, which a different FreeType may shade a step or two apart. A control drawn elsewhere,
// in another colour or at another size shows far beyond that. The new sheets go to
// build/snapshots for a person to compare; one that is meant to change is copied over the old.
TEST (Snapshots, SheetsOfEveryControlAtOneAndTwoTimesScaleLookAsTheyDid)
{
    const juce::File folder (ZELMOR_SNAPSHOT_DIR), references (ZELMOR_SOURCE_DIR "/tests/fixtures/snapshots");
    ASSERT_TRUE (folder.createDirectory());

    for (auto [scale, name] : { std::pair { 1.0f, "controls-1x.png" }, std::pair { 2.0f, "controls-2x.png" } })
    {
        const auto image = drawSheet (scale);
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        {
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (stream.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
        }

        const auto reference = juce::ImageFileFormat::loadFrom (references.getChildFile (name));
        ASSERT_TRUE (reference.isValid()) << name;
        ASSERT_EQ (reference.getBounds(), image.getBounds()) << name;

        const juce::Image::BitmapData a (image, juce::Image::BitmapData::readOnly), b (reference, juce::Image::BitmapData::readOnly);
        long differing = 0;
        double total = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                const auto d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
                total += d;
                differing += d > 24 ? 1 : 0;
            }

        const auto pixels = (double) image.getWidth() * image.getHeight();
        // The smallest control, a screw, covers about 250 pixels at 100 %: it must not go unseen.
        EXPECT_LE ((double) differing / pixels, 0.0001) << name << ": " << differing << " pixels differ clearly from the reference";
        EXPECT_LE (total / pixels, 0.2) << name << ": the mean difference from the reference";
    }
}

//==============================================================================
TEST (MySlider, DragHidesThePointerAndReleaseBringsItBackWhereItBegan)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "moving the pointer needs a display: run under xvfb-run";

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();

    for (auto style : { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::LinearVertical })
    {
        MySlider slider ("knob");
        slider.setSliderStyle (style);
        slider.setRange (0.0, 1.0);
        slider.setBounds (0, 0, 72, 72);

        mouse.setScreenPosition ({ 200.0f, 150.0f });
        slider.mouseDown (test::pressAt (slider, { 36.0f, 36.0f }));
        EXPECT_EQ (slider.lastMousePosition, juce::Point<float> (200.0f, 150.0f));
        EXPECT_EQ (slider.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));

        mouse.setScreenPosition ({ 640.0f, 420.0f }); // the drag went somewhere else
        slider.mouseUp (test::pressAt (slider, { 36.0f, 36.0f }));
        EXPECT_EQ (slider.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

        const auto expected = style == juce::Slider::LinearVertical ? juce::Point<float> (640.0f, 420.0f)
                                                                    : juce::Point<float> (200.0f, 150.0f);
        EXPECT_EQ (mouse.getScreenPosition(), expected) << (int) style;
    }
}
