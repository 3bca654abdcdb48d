#pragma once

#include "state/PresetsHandler.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The two programs made rather than loaded: the default program (every parameter back to its
    default) and a randomised one (the parameters the table randomises, drawn in its order).
    Each parameter is set as one gesture, as the editor sets it, so that a host records it and
    the undo history holds it; then the program is named, and the editor told.
*/
class ResetAndRandomise
{
public:
    ResetAndRandomise (juce::AudioProcessorValueTreeState& parameters, PresetsHandler& presets);

    /** Every parameter, the bypass and the out level included, to its default; the program is
        "Default program". */
    void resetAll();
    /** One parameter to its default. */
    void reset (const juce::String& parameterID);

    /** Every parameter the table randomises; the program is "Randomized program". */
    void randomiseAll();
    /** Either the default (half of the time) or a normalised value drawn in [lower, lower + span). */
    void randomise (const juce::String& parameterID, float lower, float span);

private:
    juce::AudioProcessorValueTreeState& parameters;
    PresetsHandler& presets;
    juce::Random random;
};
