#pragma once

#include "plugin/PluginProcessor.h"
#include "gui/VectorKnobElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

//==============================================================================
/** A row or column of round LEDs with dB captions showing one value the audio path publishes:
    the compressor's gain reduction (3 dB steps, lit at or below the reading) or the output peak
    (6 dB steps, lit at or above it). It repaints at 25 Hz and each time leaves a strongly decayed
    copy of the value behind, which releases the audio path's peak hold between paints: the level
    decays towards silence, the gain reduction back towards none.
*/
class Meter : public juce::Component
{
public:
    Meter() = default;

    void paint (juce::Graphics& g) override;

    /** true: gain-reduction meter; false: output level meter. */
    bool isGainReduction = false;
    /** Factor the published level is scaled by each time the meter reads it (e^-4); a gain
        reduction is divided by it instead, up to 1 (none). */
    float decayFactor = 0.018315639f;
    /** The processor's published value (not owned); null draws nothing. */
    std::atomic<float>* source = nullptr;

    static constexpr int repaintHz = 25;
    static constexpr float floorDecibels = -48.0f;

    /** The threshold in dB of LED i, and its caption ("-0" for 0 dB). */
    [[nodiscard]] static float thresholdFor (bool gainReduction, int index) noexcept;
    [[nodiscard]] static juce::String captionFor (bool gainReduction, int index);

    /** Called repaintHz times a second by the owner's clock (one clock for all meters, so they
        cost one wake-up of the message thread between them): redraws if the LEDs change. */
    void tick();

private:
    /** What the meter leaves behind after reading a value. */
    [[nodiscard]] float decayed (float value) const noexcept;
    [[nodiscard]] static float levelFor (float value) noexcept;
    [[nodiscard]] bool isLit (int index, float level) const noexcept;
    [[nodiscard]] int ledCount() const noexcept;
    /** Which LEDs a value lights at the current size. */
    [[nodiscard]] juce::uint64 litMaskFor (float value) const noexcept;

    static constexpr int maxTrackedLeds = 48; // longer meters are redrawn at every tick
    juce::uint64 paintedMask = 0;
    bool hasPainted = false;
};

//==============================================================================
/** The knob: a drag hides the pointer and is not stopped by the screen edges; on release the
    pointer shows again where the drag began. */
class MySlider : public juce::Slider
{
public:
    explicit MySlider (const juce::String& name);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Screen position of the main mouse source at construction and at every press. */
    juce::Point<float> lastMousePosition;
};

//==============================================================================
/** A push switch carrying the symbol it shows. */
class MyToggleButton : public juce::ToggleButton
{
public:
    enum class Icon { none, transformer, bypassText };

    MyToggleButton (const juce::String& name, Icon icon) : iconType (icon) { setName (name); }

    const Icon iconType;
};

//==============================================================================
/** The control panel's hardware look: knobs in three sizes, lever switches, push switches and
    the value bubble. Everything else is LookAndFeel_V4's. */
class MyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MyLookAndFeel();
    ~MyLookAndFeel() override = default;

    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    /** Takes the drop shadow off a value bubble. JUCE 7 has no look-and-feel hook for this, so
        MySlider calls it on its bubble as soon as the bubble exists. */
    void setComponentEffectForBubbleComponent (juce::BubbleComponent& bubble);
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    enum class KnobClass { small, medium, large };

    /** Small up to 49 px, medium from 50 to 89 px, large from 90 px (the area's smaller side). */
    [[nodiscard]] static KnobClass knobClassFor (int width, int height) noexcept;

    /** Grip outlines of the large and the medium knobs. */
    VectorKnobElement largeKnobOutline, mediumKnobOutline;

private:
    void drawSmallKnob (juce::Graphics&, int x, int y, int width, int height, float angle);
    void drawFlutedKnob (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                         float rotaryStartAngle, float rotaryEndAngle, bool large);
};

//==============================================================================
/** The control panel: a 980 x 240 hardware-style face with one control per parameter, the two
    meters, the product name and the maker's line. Every position is fixed in these coordinates;
    the editor scales the whole panel. Each gesture on a control is one undo step.

    The controls come from the parameter table: a number is a knob, a choice a lever, and a switch
    a lever or, when its place on the panel gives it a symbol, a push switch.
*/
class PluginGUI : public juce::Component,
                  private juce::Timer
{
public:
    PluginGUI (OrvantiAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~PluginGUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** Value bubble while dragging, and the unit after the value when there is one. */
    void setupSlider (MySlider& slider, juce::String suffix);

    /** Shows the knobs' value bubbles inside area (an ancestor of the panel, with room around
        the knobs at its edges) instead of inside the panel itself. */
    void showValueBubblesIn (juce::Component& area);

    /** The control of a parameter. */
    [[nodiscard]] juce::Component& controlFor (Parameters::Slot slot) const noexcept;

    static constexpr int width = 980, height = 240;

private:
    void timerCallback() override;

    /** A parameter's control and the attachment binding it, which goes first on destruction
        because it observes the control. */
    struct Control
    {
        std::unique_ptr<juce::Component> component;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachment;
    };

    [[nodiscard]] Control makeControl (Parameters::Slot slot, juce::AudioProcessorValueTreeState& state);

    OrvantiAudioProcessor& processor;
    MyLookAndFeel myLookAndFeel;

    std::unique_ptr<juce::Label> productLabel;
    std::array<Control, Parameters::numParameters> controls; // indexed by slot
    std::unique_ptr<Meter> grMeter, outMeter;
    std::unique_ptr<juce::Label> versionLabel;

    JUCE_DECLARE_NON_COPYABLE (PluginGUI)
};
