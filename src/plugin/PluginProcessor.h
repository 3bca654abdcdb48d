#pragma once

#include "plugin/HostPrograms.h"
#include "plugin/ParameterInbox.h"
#include "plugin/Parameters.h"
#include "plugin/ResetAndRandomise.h"
#include "support/MessageThreadPoller.h"
#include "state/PresetsHandler.h"
#include "dsp/BypassDelay.h"
#include "dsp/OutputStage.h"
#include "dsp/OversampledSaturation.h"
#include "dsp/Transformer.h"

/** Zelmor's processor: the parameter tree, the audio path and the two meter values.

    Audio path, per block: keep the dry input for the bypass and widen it to double; transformer
    (when on); oversampled saturation with blend and compressor; output stage (low cut, air and
    bass-lift shelves, output level); narrow to float; when bypassed, overwrite with the dry
    input delayed by exactly the reported latency; publish the gain reduction and the output peak.

    Parameter changes may arrive on any thread. parameterChanged only posts the value to an inbox;
    the audio thread takes the posted values at the start of the next block and applies them to
    the units, which redesign their filters in place. So the units are only ever touched by one
    thread at a time, nothing is allocated or freed on the audio thread, and nobody waits.
*/
class OrvantiAudioProcessor final : public juce::AudioProcessor,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Makes the processor's editor: the formats hand it in (the editor is a layer above). */
    using EditorFactory = std::function<juce::AudioProcessorEditor*(OrvantiAudioProcessor&)>;

    /** A processor whose editor makeEditor makes; without one (the renderer, the tests) it has none. */
    explicit OrvantiAudioProcessor (EditorFactory makeEditor = {});
    ~OrvantiAudioProcessor() override;

    /** The sample rates the audio path is made for. */
    static constexpr double lowestSampleRate = 8000.0, highestSampleRate = 384000.0;

    /** The block size the units are prepared for when a host announces none (0 or less), and
        the most they are prepared for (larger blocks are served in pieces). */
    static constexpr int blockSizeWhenUnknown = 1024, largestPreparedBlock = 8192;

    /** The block size the units are prepared for when a host announces this one. */
    [[nodiscard]] static int blockSizeFor (int announced) noexcept;

    //==============================================================================
    const juce::String getName() const override { return "Zelmor"; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int announcedBlockSize) override;
    void releaseResources() override;

    /** Clears every unit's state before the next block, as prepareToPlay does. Until audio has
        run after a prepare or a reset, parameter changes (a session or a program loaded before
        playback starts) take effect at once rather than gliding in. */
    void reset() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** A host's own bypass (an LV2 host's lv2:enabled port, the bypass parameter JUCE gives VST3
        hosts, a host that calls this directly) takes the same path as "byp": the chain keeps
        running, so switching back is seamless, and the output is the input delayed by the
        reported latency. It is the host's, not the program's: it neither marks the program
        edited nor enters the undo history, and "byp" stays as it was. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return editorFactory != nullptr; }

    /** The factory programs as hosts list them, and an entry for any other settings (see
        HostPrograms). The LV2 plugin has no programs: its factory programs are presets of their
        own (src/formats/lv2). */
    int getNumPrograms() override { return hostPrograms.count(); }
    int getCurrentProgram() override { return hostPrograms.current(); }
    void setCurrentProgram (int index) override { hostPrograms.choose (index); }
    const juce::String getProgramName (int index) override { return hostPrograms.nameOf (index); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Called for every change of every parameter, on whichever thread made it. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The parameter object of a slot. */
    [[nodiscard]] juce::RangedAudioParameter& parameterOf (Parameters::Slot slot) const noexcept
    {
        return *parametersBySlot[(size_t) slot];
    }

    /** Sets a parameter to a value in its own units (a host's control port), checked as every
        value from outside is: not a number gives the default, anything else is kept in range. A
        value the parameter already has changes nothing. Any thread, the audio thread included. */
    void setParameterValue (Parameters::Slot slot, float value) noexcept;

    //==============================================================================
    /** The menu bar's "Default" and "Randomize" (see ResetAndRandomise). */
    void resetParameters() { resetAndRandomise.resetAll(); }
    void resetParameter (const juce::String& parameterID) { resetAndRandomise.reset (parameterID); }
    void randomizeParameters() { resetAndRandomise.randomiseAll(); }
    void randomizeParameter (const juce::String& parameterID, float lower, float span) { resetAndRandomise.randomise (parameterID, lower, span); }

    //==============================================================================
    /** The current program's name and description, and the preset files. */
    PresetsHandler presetsHandler;

    /** Gain-reduction meter: the smallest compressor gain since the editor's meter last took it
        (1 means none, which is also what it says before any audio has run). The audio path only
        lowers it; the meter takes it with an exchange for 1. */
    std::atomic<float> gainReduction { 1.0f };
    /** Output meter: the highest output magnitude since the meter last took it. The audio path
        only raises it; the meter takes it with an exchange for 0. */
    std::atomic<float> outputLevel { 0.0f };

    juce::AudioProcessorValueTreeState valueTreeState;
    juce::UndoManager undoManager { 30000, 30 };

    //==============================================================================
    // Read-only views of the audio path's units, for tests and tools. They are owned by the audio
    // thread: read them only while no block is being processed.
    [[nodiscard]] const Transformer& getTransformer() const noexcept { return transformer; }
    [[nodiscard]] const OversampledSaturation& getSaturation() const noexcept { return saturation; }
    [[nodiscard]] const OutputStage& getOutputStage() const noexcept { return outputStage; }
    [[nodiscard]] const BypassDelay& getBypassDelay() const noexcept { return bypassDelay; }
    [[nodiscard]] bool isBypassed() const noexcept { return bypassed; }
    [[nodiscard]] bool isTransformerOn() const noexcept { return transformerOn; }

    /** Applies parameter changes posted since the last block. The audio path does this at the
        start of every block; call it yourself only while no block is being processed. */
    void applyPendingParameters() noexcept;

private:
    //==============================================================================
    void applyParameter (Parameters::Slot slot, float newValue) noexcept;
    void process (juce::AudioBuffer<float>& buffer, bool bypassedByHost) noexcept;
    /** Processes a piece of at most the prepared size; returns its output's peak. */
    float processChunk (juce::AudioBuffer<float>& io, bool inputCleared, bool bypassedByHost) noexcept;
    /** Widens io into frames and keeps it in the bypass delay, in one pass. */
    void takeInput (const juce::AudioBuffer<float>& io, bool cleared, StereoSample* frames) noexcept;

    //==============================================================================
    std::vector<StereoSample> processFrames;
    int processChannels = 0; // 0 while not prepared
    Transformer transformer;
    OversampledSaturation saturation;
    OutputStage outputStage;
    BypassDelay bypassDelay;
    bool transformerOn = false;
    bool bypassed = false;

    const EditorFactory editorFactory;
    HostPrograms hostPrograms;
    ResetAndRandomise resetAndRandomise { valueTreeState, presetsHandler };
    std::array<juce::RangedAudioParameter*, Parameters::numParameters> parametersBySlot {};
    ParameterInbox<Parameters::numParameters> inbox;

    // Set by prepareToPlay and reset: the next block starts every unit afresh at its settings.
    std::atomic<bool> startAfresh { true };

    // Last, so that it is there for everything above; stopped first when the processor goes.
    MessageThreadPoller messageThreadWork { PresetsHandler::editPollMilliseconds, [this] { presetsHandler.takeWhatOtherThreadsLeft(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvantiAudioProcessor)
};
