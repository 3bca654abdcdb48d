#pragma once

#include "plugin/PluginProcessor.h"

#include <utility>

/** Settings the tests and the benchmark share. Everything engaged: transformer on, drive, soft
    clipping, compression, low cut and shelves. The tests and the benchmark share these settings, so a cost measured is the cost of the
    path the tests check. No test framework here: the benchmark includes it too. */
namespace test
{
    /** A parameter's value in its own units. */
    struct Setting
    {
        Parameters::Slot slot;
        float value;
    };

    inline constexpr Setting engagedSettings[] {
        { Parameters::transformerSlot, 1.0f },
        { Parameters::saturationSlot, 12.0f },
        // clang-format off
        { Parameters::softSlot, 1.0f },        { Parameters::amountSlot, 1.0f },
        { Parameters::thresholdSlot, -24.0f }, { Parameters::lowCutSlot, 80.0f },
        { Parameters::airSlot, 6.0f },         { Parameters::liftSlot, 6.0f },
    };
    // clang-format on

    /** Every parameter away from its default but the bypass, which is off (tests that want it on
        set it). One row per parameter, checked: a new parameter does not compile until it has
        one, so the tests that move everything move it too. */
    inline constexpr Setting everyParameterMoved[] {
        // clang-format off
        { Parameters::bypassSlot, 0 },         { Parameters::transformerSlot, 1 }, { Parameters::softSlot, 1 },
        { Parameters::impedanceSlot, 0.37f },  { Parameters::tuningSlot, 42.5f },  { Parameters::saturationSlot, 13.25f },
        { Parameters::capsSlot, 2.5f },        { Parameters::biasSlot, 0.3f },     { Parameters::blendSlot, 0.8f },
        { Parameters::lowCutSlot, 95 },        { Parameters::airSlot, -4.5f },     { Parameters::liftSlot, 7.3f },
        { Parameters::outSlot, -3.2f },        { Parameters::linkSlot, 0 },        { Parameters::thresholdSlot, -21.7f },
        { Parameters::amountSlot, 0.66f },     { Parameters::releaseSlot, 2 },     { Parameters::attackSlot, 1 },
    };
    // clang-format on

    static_assert (Parameters::holdsEachSlotOnce (everyParameterMoved), "every parameter moves");

    /** Sets a parameter in its own units, as a host does. */
    inline void setSlot (OrvantiAudioProcessor& processor, Parameters::Slot slot, float value)
    {
        auto& parameter = processor.parameterOf (slot);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    inline void engageEverything (OrvantiAudioProcessor& processor)
    {
        for (const auto& [slot, value] : engagedSettings)
            setSlot (processor, slot, value);
    }

    inline void moveEveryParameter (OrvantiAudioProcessor& processor)
    {
        for (const auto& [slot, value] : everyParameterMoved)
            setSlot (processor, slot, value);
    }
}
