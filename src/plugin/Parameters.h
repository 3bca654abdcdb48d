#pragma once

#include "plugin/CheckedParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>

/** The eighteen automatable parameters, one row each in one table: everything the program knows
    about a parameter is written once, here, and the rest is derived from it: the host's layout,
    the audio thread's slots and the order in which it applies changes, and randomisation.
    Every other part of the program names a parameter by its ID; hosts store the IDs, names,
    ranges and defaults in their projects, so they never change.
*/
namespace Parameters
{
    /** The audio thread's slot of each parameter. Changes that arrive in the same block are
        applied in this order (the bypass and the transformer toggle first, the compressor's
        settings last, its amount before its link). */
    enum Slot : int
    {
        bypassSlot,
        transformerSlot,
        impedanceSlot,
        tuningSlot,
        saturationSlot,
        capsSlot,
        biasSlot,
        softSlot,
        blendSlot,
        lowCutSlot,
        airSlot,
        liftSlot,
        outSlot,
        thresholdSlot,
        releaseSlot,
        attackSlot,
        amountSlot,
        linkSlot
    };

    /** How many parameters there are. Not an enumerator of Slot: a switch over the slots names
        every parameter and nothing else, so that the compiler (-Wswitch) points at the case a
        new parameter still lacks. */
    inline constexpr int numParameters = linkSlot + 1;

    enum class Kind
    {
        toggle,
        number,
        choice
    };

    inline constexpr const char* attackChoices[] { "Slow", "Fast", "Limiter" };
    inline constexpr const char* releaseChoices[] { "Slow", "Medium", "Fast" };

    /** Randomisation either keeps the default (half of the time) or draws a normalised value
        uniformly in [lower, lower + span); order says when, among the parameters, it draws. */
    struct Randomisation
    {
        int order; // -1: never randomised
        float lower, span;
    };

    struct Definition
    {
        const char* id;
        const char* name;
        const char* unit; // shown after a value on the panel; empty for a plain number
        Kind kind;
        float minimum, maximum, interval, skew;
        float defaultValue; // a number's default; 0 or 1 for a toggle; a choice's index
        const char* const* choices;
        Slot slot;
        Randomisation randomisation;
    };

    /** The parameters in the order hosts list them. */
    inline constexpr Definition table[] {
        //  ID       host name                   unit  kind           min   max  interval skew  default choices         slot             random order, lower, span
        // clang-format off
        { "byp",   "Bypass unit",             "",   Kind::toggle,  0,    1,   1,     1,   0,     nullptr,        bypassSlot,      { -1, 0, 0 } },
        { "tract", "Input transformer",       "",   Kind::toggle,  0,    1,   1,     1,   0,     nullptr,        transformerSlot, {  0, 0.25f, 0.75f } },
        { "soft",  "Soft mode",               "",   Kind::toggle,  0,    1,   1,     1,   0,     nullptr,        softSlot,        {  4, 0, 1 } },
        { "imp",   "Input impedence",         "",   Kind::number,  0,    1,   0.01f, 1,   0,     nullptr,        impedanceSlot,   {  1, 0, 1 } },
        { "tun",   "Transformer tuning (Hz)", "Hz", Kind::number,  10,   80,  0.1f,  1,   18.5f, nullptr,        tuningSlot,      {  2, 0, 1 } },
        { "gain",  "Saturation (dB)",         "dB", Kind::number,  0,    20,  0.01f, 0.5f, 0,    nullptr,        saturationSlot,  {  3, 0.2f, 0.8f } },
        { "caps",  "Power cap scale",         "",   Kind::number,  0,    4,   0.001f, 0.5f, 1,   nullptr,        capsSlot,        {  5, 0, 1 } },
        { "bias",  "Bias cap scale",          "",   Kind::number,  0,    1,   0.001f, 0.5f, 1,   nullptr,        biasSlot,        {  6, 0, 1 } },
        { "dw",    "Blend (%)",               "",   Kind::number,  0,    1,   0.01f, 1,   1,     nullptr,        blendSlot,       {  7, 0.25f, 0.75f } },
        { "hpf",   "Low cut (Hz)",            "Hz", Kind::number,  20,   200, 1,     1,   20,    nullptr,        lowCutSlot,      {  8, 0, 1 } },
        { "air",   "Air (dB)",                "dB", Kind::number,  -12,  12,  0.1f,  1,   0,     nullptr,        airSlot,         {  9, 0, 1 } },
        { "lift",  "Bass lift (dB)",          "dB", Kind::number,  0,    12,  0.1f,  1,   0,     nullptr,        liftSlot,        { 10, 0, 1 } },
        { "out",   "Out level (dB)",          "dB", Kind::number,  -20,  20,  0.1f,  1,   0,     nullptr,        outSlot,         { -1, 0, 0 } },
        { "lnk",   "Comp. linked channels",   "",   Kind::toggle,  0,    1,   1,     1,   1,     nullptr,        linkSlot,        { 15, 0, 1 } },
        { "thres", "Threshold (dB)",          "dB", Kind::number,  -48,  0,   0.1f,  1,   0,     nullptr,        thresholdSlot,   { 12, 0.25f, 0.75f } },
        { "amt",   "Amount (%)",              "",   Kind::number,  0,    1,   0.01f, 1,   0,     nullptr,        amountSlot,      { 11, 0, 1 } },
        { "reles", "Release",                 "",   Kind::choice,  0,    2,   1,     1,   1,     releaseChoices, releaseSlot,     { 13, 0, 1 } },
        { "attak", "Attack",                  "",   Kind::choice,  0,    2,   1,     1,   2,     attackChoices,  attackSlot,      { 14, 0, 1 } },
    };
    // clang-format on

    //==============================================================================
    // The rows and the slots stay in step: one row per slot, each slot once, the randomisation
    // draws numbered without gaps.
    static_assert (std::size (table) == numParameters, "one row per parameter");

    /** True when rows (any table whose rows carry a slot) hold each slot exactly once: a table
        keyed by slot checks itself with this, so a missing or doubled row does not compile. */
    template <typename Rows>
    constexpr bool holdsEachSlotOnce (const Rows& rows)
    {
        if (std::size (rows) != numParameters)
            return false;

        for (int slot = 0; slot < numParameters; ++slot)
        {
            int count = 0;
            for (const auto& row : rows)
                count += row.slot == slot ? 1 : 0;
            if (count != 1)
                return false;
        }
        return true;
    }

    constexpr int randomisedCount()
    {
        int count = 0;
        for (const auto& definition : table)
            count += definition.randomisation.order >= 0 ? 1 : 0;
        return count;
    }

    constexpr bool randomOrderWithoutGaps()
    {
        for (int order = 0; order < randomisedCount(); ++order)
        {
            int rows = 0;
            for (const auto& definition : table)
                rows += definition.randomisation.order == order ? 1 : 0;
            if (rows != 1)
                return false;
        }
        return true;
    }

    static_assert (holdsEachSlotOnce (table), "every slot belongs to exactly one parameter");
    static_assert (randomOrderWithoutGaps(), "randomisation draws for each randomised parameter once, in order");

    /** The row of a slot in a table keyed by slot (the first row if none holds it, which a table
        checked with holdsEachSlotOnce rules out). */
    template <typename Rows>
    constexpr const auto& rowOf (const Rows& rows, Slot slot)
    {
        for (const auto& row : rows)
            if (row.slot == slot)
                return row;
        return rows[0];
    }

    constexpr const Definition& definitionOf (Slot slot)
    {
        return rowOf (table, slot);
    }

    /** The slot of a parameter ID, or -1 for an ID that names none. */
    inline int slotOf (const juce::String& parameterID) noexcept
    {
        for (const auto& definition : table)
            if (parameterID == definition.id)
                return definition.slot;

        return -1;
    }

    /** The JUCE parameter object of a row. */
    inline std::unique_ptr<juce::RangedAudioParameter> createParameter (const Definition& d)
    {
        const juce::ParameterID id { d.id, 0 };

        switch (d.kind)
        {
            case Kind::toggle:
                return std::make_unique<juce::AudioParameterBool> (id, d.name, d.defaultValue > 0.5f);
            case Kind::choice:
                return std::make_unique<juce::AudioParameterChoice> (id, d.name, juce::StringArray (d.choices, (int) d.maximum + 1),
                                                                     (int) d.defaultValue);
            case Kind::number:
                break;
        }

        return std::make_unique<juce::AudioParameterFloat> (
            id, d.name, juce::NormalisableRange<float> (d.minimum, d.maximum, d.interval, d.skew, false), d.defaultValue);
    }

    /** Builds the eighteen parameter objects from the table, in its order, each checking every
        value it is given (see CheckedParameter). */
    inline juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        for (const auto& d : table)
            layout.add (std::make_unique<CheckedParameter> (createParameter (d)));

        return layout;
    }

    /** Registers one listener for every parameter. */
    inline void addListenerToAllParameters (juce::AudioProcessorValueTreeState& state,
                                            juce::AudioProcessorValueTreeState::Listener* listener)
    {
        for (const auto& definition : table)
            state.addParameterListener (definition.id, listener);
    }
}
