#include "plugin/PluginProcessor.h"

#include "dsp/ParameterConversions.h"
#include "plugin/AudioThread.h"
#include "plugin/MeterValue.h"
#include "plugin/ProgramState.h"
#include "state/StateBlock.h"

//==============================================================================
OrvantiAudioProcessor::OrvantiAudioProcessor (EditorFactory makeEditor)
    // Stereo in and out, switched on from the start: a host that asks for nothing else (the
    // standalone application among them) gets a processor with channels to open a device for.
    : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true).withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      presetsHandler ({ [this] (const void* data, int size) { setStateInformation (data, size); },
                        [] (const FactoryPrograms::Program& program, juce::String& error) { return ProgramState::blockFor (program, error); },
                        [this] (juce::MemoryBlock& block) { getStateInformation (block); },
                        [this] { updateHostDisplay (ChangeDetails().withProgramChanged (true)); } }),
      valueTreeState (*this, &undoManager, StateBlock::rootTag, Parameters::createParameterLayout()),
      editorFactory (std::move (makeEditor)),
      hostPrograms (
          presetsHandler, [this] { updateHostDisplay (ChangeDetails().withProgramChanged (true)); }, [this] { return isNonRealtime(); })
{
    Parameters::addListenerToAllParameters (valueTreeState, this);

    for (const auto& definition : Parameters::table)
        parametersBySlot[(size_t) definition.slot] = valueTreeState.getParameter (definition.id);

    // Start every unit in step with the value its parameter shows (the compressor's own initial
    // settings differ from the parameter defaults), and keep it so after a state is restored.
    // This goes through the parameter tree, which tells its listeners of a value the first time
    // it is reported, changed or not, and from then on only of changes. It is no edit.
    {
        const PresetsHandler::ScopedLoad settingUp (presetsHandler);

        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }

    // The factory programs are read here, so that a host selecting one from its audio thread
    // finds them ready instead of reading them there.
    juce::ignoreUnused (FactoryPrograms::all());
}

OrvantiAudioProcessor::~OrvantiAudioProcessor()
{
    // Before anything the message thread's work reaches is gone: hosts destroy plugins on
    // threads of their own while that work may be running.
    messageThreadWork.stop();
}

bool OrvantiAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The audio path keeps state for two channels: mono or stereo, the same in and out.
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
int OrvantiAudioProcessor::blockSizeFor (int announced) noexcept
{
    return announced < 1 ? blockSizeWhenUnknown : juce::jmin (announced, largestPreparedBlock);
}

void OrvantiAudioProcessor::prepareToPlay (double sampleRate, int announcedBlockSize)
{
    // Changes posted while stopped take effect before the units are prepared, just as if they
    // had been applied the moment they were made.
    applyPendingParameters();

    // A host may announce no block size, or one far larger than it will use: the units are
    // prepared for a size that serves either, and larger blocks are served in pieces.
    const auto samplesPerBlock = blockSizeFor (announcedBlockSize);
    const auto numChannels = juce::jlimit (1, 2, juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()));
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) samplesPerBlock, (juce::uint32) numChannels };

    transformer.prepare (spec);
    saturation.prepare (spec);
    outputStage.prepare (spec);

    const auto latency = juce::roundToInt (saturation.getLatencyInSamples());
    bypassDelay.prepare (spec);
    bypassDelay.setLatency (latency);
    setLatencySamples (latency);

    processFrames.assign ((size_t) samplesPerBlock, StereoSample {});
    processChannels = numChannels;
    startAfresh = true;
}

void OrvantiAudioProcessor::reset()
{
    // Hosts call this between blocks, from threads of their own: the audio thread does it as
    // the next block starts.
    startAfresh = true;
}

void OrvantiAudioProcessor::releaseResources()
{
    transformer.release();
    bypassDelay.release();
    processFrames = {};
    processChannels = 0;
}

//==============================================================================
void OrvantiAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void OrvantiAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void OrvantiAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassedByHost) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    AudioThread::markCurrent();
    applyPendingParameters();

    const auto capacity = static_cast<int> (processFrames.size());
    const auto numChannels = juce::jmin (buffer.getNumChannels(), processChannels);
    const auto numSamples = buffer.getNumSamples();

    // Channels we were not prepared for, or a call while not prepared, get silence rather than
    // whatever the host left in them.
    for (int c = numChannels; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    if (numChannels == 0 || numSamples == 0 || capacity == 0)
        return;

    // Nothing has been heard since the units were prepared or reset: what was set meanwhile (a
    // session, a program) is where they start, as if they had been made with it, not a glide
    // from the values before.
    if (startAfresh.load (std::memory_order_relaxed) && startAfresh.exchange (false))
    {
        transformer.reset();
        saturation.reset();
        outputStage.reset();
        bypassDelay.reset();
    }

    // A host that sends more than it announced is served in pieces of the prepared size. The
    // pieces share the buffer's memory, not its flag that says the memory is to be taken as
    // silence, so that flag goes along explicitly.
    const bool inputCleared = buffer.hasBeenCleared();
    float peak = 0.0f;

    for (int start = 0; start < numSamples; start += capacity)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, start,
                                        juce::jmin (capacity, numSamples - start));
        peak = juce::jmax (peak, processChunk (piece, inputCleared, bypassedByHost));
    }

    // The meters see the whole block: its deepest compression and its peak, kept until the
    // editor's meter takes them.
    MeterValue::keepStrongest (gainReduction, static_cast<float> (saturation.getAndResetMinimumGain()), std::less<float>());
    MeterValue::keepStrongest (outputLevel, peak, std::greater<float>());
}

float OrvantiAudioProcessor::processChunk (juce::AudioBuffer<float>& io, bool inputCleared, bool bypassedByHost) noexcept
{
    const auto numChannels = io.getNumChannels();
    const auto numSamples = io.getNumSamples();
    auto* frames = processFrames.data();

    takeInput (io, inputCleared, frames);

    if (transformerOn)
        transformer.process (frames, numSamples);

    saturation.process (frames, numSamples, numChannels);
    outputStage.process (frames, numSamples);

    auto peak = stereo::deinterleaveToFloat (io.getArrayOfWritePointers(), numChannels, frames, numSamples);

    // Bypassed, the output (and what the meter reads) is the dry input, delayed.
    if (bypassed || bypassedByHost)
    {
        bypassDelay.read (io, numChannels);
        peak = io.getMagnitude (0, numSamples);
    }

    bypassDelay.advance (numSamples);
    return peak;
}

void OrvantiAudioProcessor::takeInput (const juce::AudioBuffer<float>& io, bool cleared, StereoSample* frames) noexcept
{
    const auto stereoInput = io.getNumChannels() > 1;

    bypassDelay.write (io.getNumSamples(), [&] (int start, int count, float* dryLeft, float* dryRight) {
        auto* destination = frames + start;

        if (! stereoInput)
            dryRight = nullptr;

        if (cleared)
        {
            // A source flagged as cleared holds silence, whatever its memory says.
            std::fill (dryLeft, dryLeft + count, 0.0f);
            if (dryRight != nullptr)
                std::fill (dryRight, dryRight + count, 0.0f);
            std::fill (destination, destination + count, StereoSample {});
        }
        else
        {
            // A sample that is not a finite number (a host's or a plugin's fault upstream) counts
            // as silence, so that it can never settle in a filter's or a clipper's state.
            stereo::interleaveFinite (destination, io.getReadPointer (0, start), stereoInput ? io.getReadPointer (1, start) : nullptr,
                                      dryLeft, dryRight, count);
        }
    });
}

//==============================================================================
void OrvantiAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto slot = Parameters::slotOf (parameterID);

    if (slot >= 0)
        inbox.post (slot, newValue);

    presetsHandler.parameterChanged();
}

void OrvantiAudioProcessor::setParameterValue (Parameters::Slot slot, float value) noexcept
{
    auto& parameter = parameterOf (slot);
    const auto normalised = parameter.convertTo0to1 (value);

    // The parameter checks what it is given (CheckedParameter); the comparison keeps a host that
    // sends the same value every block from reaching the listeners each time.
    if (normalised != parameter.getValue())
        parameter.setValueNotifyingHost (normalised);
}

void OrvantiAudioProcessor::applyPendingParameters() noexcept
{
    inbox.drain ([this] (int slot, float value) { applyParameter (static_cast<Parameters::Slot> (slot), value); });
}

void OrvantiAudioProcessor::applyParameter (Parameters::Slot slot, float newValue) noexcept
{
    using namespace ParameterConversions;
    using namespace Parameters;

    switch (slot)
    {
        case bypassSlot: bypassed = isOn (newValue); break;
        case transformerSlot:
        {
            // Out of the circuit the transformer follows no glide: switched on, it starts afresh
            // at its settings, whatever they became meanwhile.
            const auto on = isOn (newValue);
            if (on && ! transformerOn)
                transformer.reset();
            transformerOn = on;
            break;
        }
        // clang-format off
        case impedanceSlot:   transformer.setImpedance (newValue); break;
        case tuningSlot:      transformer.setTuning (newValue); break;
        case saturationSlot:  saturation.setSaturationGain (saturationGain (newValue)); break;
        case capsSlot:        saturation.setPowerCapScale (capScale (newValue)); break;
        case biasSlot:        saturation.setBiasCapScale (capScale (newValue)); break;
        case softSlot:        saturation.setSoft (isOn (newValue)); break;
        case blendSlot:       saturation.setBlend (newValue); break;
        case lowCutSlot:      outputStage.setLowCut (newValue); break;
        case airSlot:         outputStage.setAirGain (decibelsToGainSingle (newValue)); break;
        case liftSlot:        outputStage.setLiftGain (decibelsToGainSingle (newValue)); break;
        case outSlot:         outputStage.setOutputGain (decibelsToGainSingle (newValue)); break;
        case thresholdSlot:   saturation.setThreshold (newValue); break;
        case releaseSlot:     saturation.setReleaseTime (releaseSeconds (choiceIndex (newValue))); break;
        case attackSlot:      saturation.setAttackTime (attackSeconds (choiceIndex (newValue))); break;
        case amountSlot:      saturation.setAmount (newValue); break;
        case linkSlot:        saturation.setLinked (isOn (newValue)); break;
    }
    // clang-format on
}

//==============================================================================
void OrvantiAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A program a host chose and the message thread has yet to load is what the host saves:
    // its values, its name and its index agree.
    if (auto due = hostPrograms.stateOfProgramDue())
    {
        destData = std::move (*due);
        return;
    }

    // Every value from the parameters themselves: the parameter tree leaves out the values it
    // has not yet been told (a parameter a partial state left at its default), and the state is
    // then only right for a reader that takes a missing value for the default.
    StateBlock::Values values;

    for (const auto& definition : Parameters::table)
    {
        const auto& parameter = parameterOf (definition.slot);
        values.emplace_back (definition.id, parameter.convertFrom0to1 (parameter.getValue()));
    }

    // A reopened session shows the program it had.
    const auto factory = presetsHandler.getCurrentFactoryProgram();
    destData = StateBlock::write (values, { presetsHandler.getCurrentPresetName(), presetsHandler.getCurrentpresetDescription() },
                                  factory >= 0 ? FactoryPrograms::all()[(size_t) factory].displayName() : juce::String());
}

void OrvantiAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateBlock::read (data, sizeInBytes);

    if (xml == nullptr)
        return;

    {
        // The parameter tree keeps the parameters; the program is the preset handler's.
        auto parameters = juce::ValueTree::fromXml (*xml);

        for (const auto& attribute : { StateBlock::programNameAttribute, StateBlock::programDescriptionAttribute,
                                       StateBlock::factoryProgramAttribute })
            parameters.removeProperty (attribute, nullptr);

        const PresetsHandler::ScopedLoad loading (presetsHandler);
        valueTreeState.replaceState (parameters);
    }

    presetsHandler.programLoaded (StateBlock::programOf (*xml),
                                  FactoryPrograms::indexOf (xml->getStringAttribute (StateBlock::factoryProgramAttribute)));
}

//==============================================================================
juce::AudioProcessorEditor* OrvantiAudioProcessor::createEditor()
{
    return editorFactory != nullptr ? editorFactory (*this) : nullptr;
}
