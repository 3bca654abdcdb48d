#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

/** A parameter that only ever holds a value of its own range.

    Hosts, state blocks and preset files can carry a NaN, an infinity or a value far outside the
    range, and JUCE's parameters keep what they are given: a NaN stays a NaN, reaches every
    listener (the audio path among them) and is saved with the session. Every value a host, the
    parameter tree or the editor sets passes setValue, so this is the one place to check it: a NaN
    becomes the default, anything else outside 0..1 the nearest bound.

    Everything else (name, text, steps, range, kind) is the wrapped JUCE parameter's, so hosts see
    exactly what that parameter would show them. JUCE declares its parameters' value functions
    private, so they are reached through AudioProcessorParameter, where they are public.
*/
class CheckedParameter final : public juce::RangedAudioParameter
{
public:
    explicit CheckedParameter (std::unique_ptr<juce::RangedAudioParameter> parameterToWrap)
        : juce::RangedAudioParameter (juce::ParameterID { parameterToWrap->paramID, parameterToWrap->getVersionHint() },
                                      parameterToWrap->name,
                                      juce::AudioProcessorParameterWithIDAttributes().withLabel (parameterToWrap->label)),
          wrapped (std::move (parameterToWrap)),
          range (checkedRange (wrapped->getNormalisableRange(), wrapped->convertFrom0to1 (inner().getDefaultValue()), wrapped->isBoolean()))
    {
    }

    /** The value a parameter takes for a normalised value from anywhere. */
    [[nodiscard]] static float checked (float normalised, float defaultValue) noexcept
    {
        return std::isnan (normalised) ? defaultValue : juce::jlimit (0.0f, 1.0f, normalised);
    }

    float getValue() const override { return inner().getValue(); }

    void setValue (float newValue) override
    {
        // A toggle is off or on: JUCE's keeps whatever a host sent (0.25 is "off" but reads back
        // as 0.25), so a state restored to "off" looked unchanged to it and was not applied. It is
        // on strictly above one half, as everywhere in the program: exactly 0.5 is off.
        const auto value = checked (newValue, getDefaultValue());
        inner().setValue (isBoolean() ? (value > 0.5f ? 1.0f : 0.0f) : value);
    }
    // clang-format off
    float getDefaultValue() const override                { return inner().getDefaultValue(); }

    juce::String getText (float value, int maximumLength) const override    { return inner().getText (value, maximumLength); }
    float getValueForText (const juce::String& text) const override         { return inner().getValueForText (text); }
    int getNumSteps() const override                      { return inner().getNumSteps(); }
    bool isDiscrete() const override                      { return inner().isDiscrete(); }
    bool isBoolean() const override                       { return inner().isBoolean(); }
    juce::StringArray getAllValueStrings() const override { return inner().getAllValueStrings(); }
    bool isOrientationInverted() const override           { return inner().isOrientationInverted(); }
    bool isAutomatable() const override                   { return inner().isAutomatable(); }
    bool isMetaParameter() const override                 { return inner().isMetaParameter(); }
    Category getCategory() const override                 { return inner().getCategory(); }
    // clang-format on

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    juce::AudioProcessorParameter& inner() const noexcept { return *wrapped; }

    /** The wrapped range, step for step, but for a NaN, which it would snap to a bound or let
        through (a choice's rounding makes it 0), and which this one snaps to the default; and for
        a toggle's value of exactly one half, which its rounding makes on and which is off. */
    static juce::NormalisableRange<float> checkedRange (const juce::NormalisableRange<float>& original, float defaultValue, bool isToggle)
    {
        juce::NormalisableRange<float> checked { original.start, original.end,
                                                 [&original] (float, float, float v) { return original.convertFrom0to1 (v); },
                                                 [&original] (float, float, float v) { return original.convertTo0to1 (v); },
                                                 [&original, defaultValue, isToggle] (float, float, float v) {
                                                     if (std::isnan (v))
                                                         return defaultValue;
                                                     return isToggle ? (v > 0.5f ? 1.0f : 0.0f) : original.snapToLegalValue (v);
                                                 } };
        checked.interval = original.interval;
        checked.skew = original.skew;
        checked.symmetricSkew = original.symmetricSkew;
        return checked;
    }

    std::unique_ptr<juce::RangedAudioParameter> wrapped;
    const juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE (CheckedParameter)
};
