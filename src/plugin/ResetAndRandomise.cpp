/*
 * Builds the default program and the randomised one by setting each parameter through
 * setAsGesture, then names and describes the program with notify set, so that a connected editor
 * is told. An id that finds no parameter is skipped silently.
 */
#include "plugin/ResetAndRandomise.h"

#include "plugin/ParameterGesture.h"
#include "plugin/Parameters.h"

namespace
{
    const juce::String randomName { "Randomized program" };
    const juce::String randomDescription { "Current settings have been randomly generated. Click here to enter a description." };
}

ResetAndRandomise::ResetAndRandomise (juce::AudioProcessorValueTreeState& p, PresetsHandler& h)
    : parameters (p), presets (h)
{
}

void ResetAndRandomise::reset (const juce::String& parameterID)
{
    if (auto* parameter = parameters.getParameter (parameterID))
        setAsGesture (*parameter, parameter->getDefaultValue());
}

void ResetAndRandomise::resetAll()
{
    for (const auto& definition : Parameters::table)
        reset (definition.id);

    // The name is set after the parameters because setCurrentPresetName replaces the name and
    // clears the edited flag. Any edit mark left by the changes above is dropped.
    presets.setCurrentPresetName (PresetsHandler::defaultName, true);
    presets.setCurrentpresetDescription (PresetsHandler::defaultDescription, true);
}

void ResetAndRandomise::randomise (const juce::String& parameterID, float lower, float span)
{
    auto* parameter = parameters.getParameter (parameterID);

    if (parameter == nullptr)
        return;

    // The coin is drawn first, and the value is drawn only when the default is not kept, so the
    // number of draws varies per parameter. For example, lower 0.2 and span 0.5 give a value in
    // [0.2, 0.7).
    const auto keepDefault = random.nextBool();
    setAsGesture (*parameter, keepDefault ? parameter->getDefaultValue() : random.nextFloat() * span + lower);
}

void ResetAndRandomise::randomiseAll()
{
    // In the table's drawing order: the draws come one after another from one generator.
    for (int order = 0; order < Parameters::randomisedCount(); ++order)
        for (const auto& definition : Parameters::table)
            if (definition.randomisation.order == order)
                randomise (definition.id, definition.randomisation.lower, definition.randomisation.span);

    presets.setCurrentPresetName (randomName, true);
    presets.setCurrentpresetDescription (randomDescription, true);
}
