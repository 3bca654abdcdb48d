#pragma once

#include "plugin/PluginProcessor.h"

#include <utility>

/** Everything engaged: transformer on, drive, soft clipping, compression, low cut and shelves.
    The tests and the benchmark share these settings, so a cost measured is the cost of the
    path the tests check. No test framework here: the benchmark includes it too. */
namespace test
{
    inline constexpr std::pair<Parameters::Slot, float> engagedSettings[] {
        { Parameters::transformerSlot, 1.0f }, { Parameters::saturationSlot, 12.0f },
        { Parameters::softSlot, 1.0f },        { Parameters::amountSlot, 1.0f },
        { Parameters::thresholdSlot, -24.0f }, { Parameters::lowCutSlot, 80.0f },
        { Parameters::airSlot, 6.0f },         { Parameters::liftSlot, 6.0f },
    };

    inline void engageEverything (OrvantiAudioProcessor& processor)
    {
        for (const auto& [slot, value] : engagedSettings)
        {
            auto* parameter = processor.valueTreeState.getParameter (Parameters::definitionOf (slot).id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }
}
