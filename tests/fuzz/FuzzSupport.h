#pragma once

// What every fuzz target needs: JUCE's message manager (the parameter tree runs a timer), made
// once for the whole run, and one processor that lives as long as the run. Both are left for the
// operating system to reclaim: static destructors would run after JUCE's own shutdown.

#include "plugin/PluginProcessor.h"

namespace fuzz
{
    inline OrvantiAudioProcessor& processor()
    {
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        static auto* instance = new OrvantiAudioProcessor();
        juce::ignoreUnused (juce);
        return *instance;
    }
}
