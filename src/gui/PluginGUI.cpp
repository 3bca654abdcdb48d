#include "gui/PluginGUI.h"

#include "gui/Palette.h"

namespace
{
    /** A text the panel paints itself: section titles and control captions. */
    struct PaintedText
    {
        const char* text = nullptr;
        float height = 0;
        int x = 0, y = 0, w = 0, h = 0;
        bool centred = false;
    };

    /** The section titles and the meters' captions: painted texts that belong to no parameter. */
    constexpr PaintedText titles[] = {
        // clang-format off
        { "SATURATION", 15, 176, -1, 126, 27, true },  { "EQ", 15, 455, -1, 68, 27, true },
        { "COMPRESSION", 15, 606, -1, 128, 27, true }, { "OUTPUT", 15, 800, -1, 141, 27, true },
        { "GR", 14, 767, 23, 43, 22, true },           { "Out", 14, 920, 23, 57, 22, true },
    };
    // clang-format on

    /** What the panel paints for a parameter beside its control: a caption, and the marks at a
        toggle's two ends or at a choice's positions. One row per parameter, keyed by slot as the
        places below are; a row without text paints nothing (a push switch carries its symbol, a
        section title names the large knobs). */
    struct Captions
    {
        Parameters::Slot slot;
        PaintedText caption;
        PaintedText marks[3];
    };

    constexpr Captions captions[] {
        { Parameters::bypassSlot, {}, {} },
        { Parameters::transformerSlot, {}, {} },
        { Parameters::impedanceSlot, { "Imp", 14, 102, 31, 58, 22, true }, {} },
        { Parameters::tuningSlot, { "Tuning", 14, 119, 199, 56, 19, true }, {} },
        { Parameters::saturationSlot, {}, {} },
        { Parameters::capsSlot, { "Pow cap", 14, 222, 159, 56, 20, true }, {} },
        { Parameters::biasSlot, { "Bias cap", 14, 222, 199, 56, 20, true }, {} },
        { Parameters::softSlot, { "Shape", 14, 318, 151, 52, 16, false }, { { "Soft", 11, 342, 175, 38, 16, false }, { "Hard", 11, 342, 207, 38, 16, false } } },
        { Parameters::blendSlot, { "Blend", 14, 318, 31, 58, 22, true }, {} },
        { Parameters::lowCutSlot, { "HPF", 14, 430, 31, 42, 22, true }, {} },
        { Parameters::airSlot, { "Air", 14, 426, 127, 48, 22, true }, {} },
        { Parameters::liftSlot, { "Lift", 14, 496, 79, 55, 22, true }, {} },
        { Parameters::outSlot, {}, {} },
        { Parameters::thresholdSlot, { "Thresh.", 14, 590, 31, 58, 22, true }, {} },
        { Parameters::releaseSlot, { "Rel", 14, 662, 152, 40, 13, false }, { { "Fast", 11, 686, 175, 38, 16, false }, { "Mid", 11, 686, 191, 38, 16, false }, { "Slow", 11, 686, 207, 38, 16, false } } },
        { Parameters::attackSlot, { "Atk", 14, 590, 152, 40, 13, false }, { { "Fast", 11, 614, 175, 38, 16, false }, { "Mid", 11, 614, 191, 38, 16, false }, { "Slow", 11, 614, 207, 38, 16, false } } },
        { Parameters::amountSlot, { "Amount", 14, 678, 31, 58, 22, true }, {} },
        { Parameters::linkSlot, { "Ch", 14, 734, 152, 40, 13, false }, { { "Link", 11, 758, 175, 38, 16, false }, { "Ind.", 11, 758, 207, 38, 16, false } } },
    };

    static_assert (Parameters::holdsEachSlotOnce (captions), "every parameter has one row of captions");

    void configureLabel (juce::Label& label, const char* text, float fontHeight, juce::Justification justification,
                         juce::Rectangle<int> bounds)
    {
        label.setText (juce::translate (text), juce::dontSendNotification);
        label.setFont (juce::Font (fontHeight).withTypefaceStyle ("Bold"));
        label.setJustificationType (justification);
        label.setEditable (false, false, false);
        label.setColour (juce::Label::textColourId, Palette::labelText);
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
        by), its area, its tooltip, and the symbol that makes a toggle a push switch. */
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

    constexpr bool symbolsOnlyOnToggles()
    {
        for (const auto& place : places)
            if (place.icon != Icon::none && Parameters::definitionOf (place.slot).kind != Parameters::Kind::toggle)
                return false;
        return true;
    }

    static_assert (symbolsOnlyOnToggles(), "only a toggle can be a push switch");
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

    grMeter = std::make_unique<Meter> (true);
    outMeter = std::make_unique<Meter> (false);
    grMeter->source = &processor.gainReduction;
    outMeter->source = &processor.outputLevel;
    timerCallback(); // an editor opens with the readings the meters would show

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

void PluginGUI::timerCallback()
{
    grMeter->tick();
    outMeter->tick();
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
    g.fillAll (Palette::panel);

    g.setColour (Palette::eqBand);
    g.fillRect (407, -1, 161, 243);

    g.setColour (Palette::paintedText);

    const auto paintText = [&g] (const PaintedText& text) {
        if (text.text == nullptr)
            return;

        g.setFont (juce::Font (text.height).withTypefaceStyle ("Regular"));
        g.drawText (juce::translate (text.text), text.x, text.y, text.w, text.h,
                    text.centred ? juce::Justification::centred : juce::Justification::centredLeft, true);
    };

    for (const auto& title : titles)
        paintText (title);

    for (const auto& row : captions)
    {
        paintText (row.caption);
        for (const auto& mark : row.marks)
            paintText (mark);
    }
}
