#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Sets a parameter to a normalised value as one gesture (begin, set, end), as a host or the
    editor does: whatever records gestures (the undo history, a host's automation) sees one
    change. Reset and randomise (ResetAndRandomise) use it, and so does every offline front end
    that sets a value from text (zelmor-render's --set, the Python module's attributes). */
inline void setAsGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}
