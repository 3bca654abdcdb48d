/*
 * Checks the processor's published parameters against a table of expected IDs, names, kinds,
 * ranges and defaults, then checks interval snapping, skew, choice texts and listener callbacks.
 * Table rows are matched to processor.getParameters() by position, so the table's order must be
 * the order the processor lists them in. The listener test sets each parameter in turn through
 * test::setParameter and expects one callback carrying the value in real units.
 */
#include "TestProcessor.h"

namespace
{
    struct ParameterRow
    {
        const char* id;
        const char* name;
        enum Kind
        {
            toggle,
            number,
            choice
        } kind;
        // Range fields are compared only for number rows; for a choice row defaultValue is the
        // choice index, so "reles" at 1 reads "Medium".
        float minimum, maximum, interval, skew, defaultValue;
    };

    // The published parameter set: hosts store these IDs, ranges and defaults in their projects.
    const ParameterRow parameterTable[] = {
        // clang-format off
        { "byp",   "Bypass unit",             ParameterRow::toggle, 0, 1, 1, 1, 0 },
        { "tract", "Input transformer",       ParameterRow::toggle, 0, 1, 1, 1, 0 },
        { "soft",  "Soft mode",               ParameterRow::toggle, 0, 1, 1, 1, 0 },
        { "imp",   "Input impedence",         ParameterRow::number, 0, 1, 0.01f, 1, 0 },
        { "tun",   "Transformer tuning (Hz)", ParameterRow::number, 10, 80, 0.1f, 1, 18.5f },
        { "gain",  "Saturation (dB)",         ParameterRow::number, 0, 20, 0.01f, 0.5f, 0 },
        { "caps",  "Power cap scale",         ParameterRow::number, 0, 4, 0.001f, 0.5f, 1 },
        { "bias",  "Bias cap scale",          ParameterRow::number, 0, 1, 0.001f, 0.5f, 1 },
        { "dw",    "Blend (%)",               ParameterRow::number, 0, 1, 0.01f, 1, 1 },
        { "hpf",   "Low cut (Hz)",            ParameterRow::number, 20, 200, 1, 1, 20 },
        { "air",   "Air (dB)",                ParameterRow::number, -12, 12, 0.1f, 1, 0 },
        { "lift",  "Bass lift (dB)",          ParameterRow::number, 0, 12, 0.1f, 1, 0 },
        { "out",   "Out level (dB)",          ParameterRow::number, -20, 20, 0.1f, 1, 0 },
        { "lnk",   "Comp. linked channels",   ParameterRow::toggle, 0, 1, 1, 1, 1 },
        { "thres", "Threshold (dB)",          ParameterRow::number, -48, 0, 0.1f, 1, 0 },
        { "amt",   "Amount (%)",              ParameterRow::number, 0, 1, 0.01f, 1, 0 },
        { "reles", "Release",                 ParameterRow::choice, 0, 2, 1, 1, 1 },
        { "attak", "Attack",                  ParameterRow::choice, 0, 2, 1, 1, 2 },
    };
    // clang-format on
}

TEST (Parameters, FreshProcessorListsEighteenParametersInOrderAtTheirDefaults)
{
    OrvantiAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Asserted rather than expected, so the loop below never indexes past the table's end.
    ASSERT_EQ (parameters.size(), (int) std::size (parameterTable));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = parameterTable[i];
        // Every entry must be a RangedAudioParameter for its range to be read; the assertion stops
        // the test instead of dereferencing null.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (row.id);

        EXPECT_EQ (parameter->paramID, row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_TRUE (parameter->isAutomatable());
        // The default is checked twice: as the current value in real units, and as the stored
        // normalised default converted back through the range.
        EXPECT_FLOAT_EQ (test::getParameter (processor, row.id), row.defaultValue);
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);

        // The kind as hosts see it: a toggle, named steps, or a continuous value.
        EXPECT_EQ (parameter->isBoolean(), row.kind == ParameterRow::toggle);
        // Toggles and choices both count as discrete; only number rows are continuous.
        EXPECT_EQ (parameter->isDiscrete(), row.kind != ParameterRow::number);

        switch (row.kind)
        {
            case ParameterRow::toggle:
                EXPECT_EQ (parameter->getNumSteps(), 2);
                EXPECT_EQ (parameter->getText (1.0f, 10), "On");
                break;
            case ParameterRow::choice:
                EXPECT_EQ (parameter->getAllValueStrings().size(), 3);
                EXPECT_EQ (parameter->getNumSteps(), 3);
                break;
            case ParameterRow::number:
            {
                const auto& range = parameter->getNormalisableRange();
                EXPECT_EQ (range.start, row.minimum);
                EXPECT_EQ (range.end, row.maximum);
                EXPECT_EQ (range.interval, row.interval);
                // Skew is compared exactly: 0.5 for "gain", "caps" and "bias", and 1 for the other
                // number rows.
                EXPECT_EQ (range.skew, row.skew);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            }
        }
    }
}

TEST (Parameters, ValuesSnapToTheirInterval)
{
    struct Case
    {
        const char* id;
        float set, expected;
    };
    // Each set value rounds to the nearest interval step: "gain" with step 0.01 turns 7.126 into
    // 7.13, "caps" with step 0.001 turns 0.12345 into 0.123, and "hpf" with step 1 turns 20.4 into
    // 20.
    const Case cases[] = {
        { "tun", 18.53f, 18.5f },
        { "hpf", 20.4f, 20.0f },
        { "gain", 7.126f, 7.13f },
        { "caps", 0.12345f, 0.123f },
        { "out", -3.04f, -3.0f },
    };

    OrvantiAudioProcessor processor;

    for (const auto& c : cases)
    {
        test::setParameter (processor, c.id, c.set);
        // The tolerance covers float error in the snapped value, not a wrong step.
        EXPECT_NEAR (test::getParameter (processor, c.id), c.expected, 1.0e-5f) << c.id;
    }
}

TEST (Parameters, SkewedRangesGiveFinerControlAtTheLowEnd)
{
    OrvantiAudioProcessor processor;
    // For range 0 to 20 with skew 0.5, normalised 0.5 maps to 20 × 0.5^(1/0.5) = 20 × 0.25 = 5.
    auto* gain = processor.valueTreeState.getParameter ("gain");

    // Skew 0.5: the knob's middle sits at a quarter of the range.
    EXPECT_NEAR (gain->convertFrom0to1 (0.5f), 5.0f, 0.01f);
}

TEST (Parameters, ChoiceListsDifferInOrder)
{
    OrvantiAudioProcessor processor;
    // "Fast" sits at index 1 in one list and index 2 in the other, so the same stored index means
    // different settings.
    EXPECT_EQ (processor.valueTreeState.getParameter ("attak")->getAllValueStrings(), juce::StringArray ({ "Slow", "Fast", "Limiter" }));
    EXPECT_EQ (processor.valueTreeState.getParameter ("reles")->getAllValueStrings(), juce::StringArray ({ "Slow", "Medium", "Fast" }));
    // The table defaults 1 and 2 select these texts.
    EXPECT_EQ (processor.valueTreeState.getParameter ("reles")->getCurrentValueAsText(), "Medium");
    EXPECT_EQ (processor.valueTreeState.getParameter ("attak")->getCurrentValueAsText(), "Limiter");
}

namespace
{
    // Records every callback in the order it arrives, so the test can count them and check each ID
    // and value.
    struct RecordingListener : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String& id, float value) override { calls.emplace_back (id, value); }
        std::vector<std::pair<juce::String, float>> calls;
    };
}

TEST (Parameters, ListenerOnAllParametersHearsEachChangeWithItsDenormalisedValue)
{
    OrvantiAudioProcessor processor;
    RecordingListener listener;
    Parameters::addListenerToAllParameters (processor.valueTreeState, &listener);

    for (const auto& row : parameterTable)
    {
        listener.calls.clear();
        // A value other than the current one (the default): setting a parameter to the value it
        // has is no change, and listeners hear of none.
        const auto value = row.kind == ParameterRow::number ? (row.maximum != row.defaultValue ? row.maximum : row.minimum)
                                                            : (row.defaultValue > 0.5f ? 0.0f : 1.0f);
        // Number rows take the maximum unless that is the default ("dw" then gets 0); toggles and
        // choices take 0 when the default is above 0.5, else 1, so "attak" (default 2) gets 0 and
        // "byp" gets 1.
        test::setParameter (processor, row.id, value);

        // Exactly one call: a repeated notification for one change fails here.
        ASSERT_EQ (listener.calls.size(), 1u) << row.id;
        EXPECT_EQ (listener.calls[0].first, row.id);
        // Listeners hear real units, not the 0 to 1 value: "tun" reports 80.
        EXPECT_FLOAT_EQ (listener.calls[0].second, value) << row.id;
    }

    // The listener is destroyed before the processor, so it is removed from every parameter first.
    for (const auto& row : parameterTable)
        processor.valueTreeState.removeParameterListener (row.id, &listener);
}
