// The entry point JUCE's wrappers (VST3, LV2, the standalone) call for the plugin: the processor,
// joined to its editor. The processor knows no editor of its own (the layers below the editor
// cannot see it), so it is handed the way to make one.

#include "gui/ResizeableAudioProcessorEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvantiAudioProcessor ([] (OrvantiAudioProcessor& processor) -> juce::AudioProcessorEditor* {
        return new ResizeableAudioProcessorEditor (processor, processor.valueTreeState);
    });
}
