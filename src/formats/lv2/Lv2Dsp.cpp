#include "formats/lv2/Lv2Dsp.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>

namespace
{
    /** A whole-number option in any width hosts send it: atom:Int of 4 bytes (most hosts) or of
        8 (Audacity 3.2), atom:Long. Nothing for any other type or for a value below 1. */
    std::optional<std::int64_t> integerOption (const LV2_Options_Option& option, LV2_URID atomInt, LV2_URID atomLong)
    {
        if (option.value == nullptr || (option.type != atomInt && option.type != atomLong))
            return {};

        std::int64_t value = 0;

        if (option.size == sizeof (std::int32_t))
        {
            std::int32_t narrow = 0;
            std::memcpy (&narrow, option.value, sizeof (narrow));
            value = narrow;
        }
        else if (option.size == sizeof (std::int64_t))
        {
            std::memcpy (&value, option.value, sizeof (value));
        }
        else
        {
            return {};
        }

        return value >= 1 ? std::optional<std::int64_t> (value) : std::nullopt;
    }

    std::uint32_t bitsOf (float value) noexcept
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    float valueOf (std::uint32_t bits) noexcept
    {
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    float decibels (float gain, float ceiling) noexcept
    {
        const auto floor = Lv2Ports::meterFloorDecibels;
        return gain > 0.0f ? juce::jlimit (floor, ceiling, 20.0f * std::log10 (gain)) : floor;
    }

    /** The plain value a parameter holds. */
    float plainValue (const juce::RangedAudioParameter& parameter) noexcept
    {
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    /** JUCE's base64 ("<size>.<text>") of a block no larger than any state block, or nothing:
        the size is read before JUCE allocates what it claims. */
    std::optional<juce::MemoryBlock> legacyBlock (const char* text, std::size_t size)
    {
        const auto* dot = static_cast<const char*> (std::memchr (text, '.', size));

        if (dot == nullptr || dot == text || dot - text > 12)
            return {};

        std::int64_t claimed = 0;

        for (const auto* c = text; c < dot; ++c)
        {
            if (*c < '0' || *c > '9')
                return {};
            claimed = claimed * 10 + (*c - '0');
        }

        if (claimed > StateBlock::largestFile || (std::size_t) (claimed / 3 * 4) > size + 8)
            return {};

        juce::MemoryBlock block;

        if (! block.fromBase64Encoding (juce::String::fromUTF8 (text, (int) size)))
            return {};

        return block;
    }
}

//==============================================================================
Lv2Dsp::Features Lv2Dsp::readFeatures (const LV2_Feature* const* features)
{
    Features result;
    const LV2_Options_Option* options = nullptr;

    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            result.map = static_cast<const LV2_URID_Map*> ((*f)->data);
        else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*> ((*f)->data);
    }

    // Options are typed by URID, so without the map there is nothing to read them by.
    if (options == nullptr || result.map == nullptr)
        return result;

    const auto map = [&] (const char* uri) { return result.map->map (result.map->handle, uri); };
    const auto atomInt = map (LV2_ATOM__Int), atomLong = map (LV2_ATOM__Long);
    const auto maxKey = map (LV2_BUF_SIZE__maxBlockLength), nominalKey = map (LV2_BUF_SIZE__nominalBlockLength);

    for (auto* option = options; option->key != 0; ++option)
    {
        if (option->key == maxKey)
            result.maxBlockLength = integerOption (*option, atomInt, atomLong);
        else if (option->key == nominalKey)
            result.nominalBlockLength = integerOption (*option, atomInt, atomLong);
    }

    return result;
}

bool Lv2Dsp::supportsRate (double rate) noexcept
{
    return rate >= OrvantiAudioProcessor::lowestSampleRate && rate <= OrvantiAudioProcessor::highestSampleRate;
}

Lv2Dsp::Lv2Dsp (double rate, const Features& features)
    : sampleRate (rate),
      blockSize (OrvantiAudioProcessor::blockSizeFor ((int) juce::jlimit ((std::int64_t) 0, (std::int64_t) OrvantiAudioProcessor::largestPreparedBlock,
                                                                          features.maxBlockLength.value_or (features.nominalBlockLength.value_or (0))))),
      processor (std::make_unique<OrvantiAudioProcessor>())
{
    if (features.map != nullptr)
    {
        urids.emplace (*features.map);
        lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (features.map));
        const auto map = [&] (const char* uri) { return features.map->map (features.map->handle, uri); };
        atomString = map (LV2_ATOM__String);
        atomInt = map (LV2_ATOM__Int);
        programKey = map (Lv2Uris::program);
        legacyStateKey = map (Lv2Uris::legacyState);
        legacyProgramKey = map (Lv2Uris::legacyProgram);
    }

    for (const auto& definition : Parameters::table)
        lastPortBits[(size_t) (&definition - Parameters::table)] = bitsOf (definition.defaultValue);

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    meterWindow = (std::uint32_t) std::lround (sampleRate * Lv2Ports::meterHoldSeconds);
    chunkInterval = (std::uint32_t) std::lround (sampleRate / 100.0);

    publishProgram();
    messageThreadWork = std::make_unique<MessageThreadPoller> (PresetsHandler::editPollMilliseconds, [this] { takeMessageThreadWork(); });
}

Lv2Dsp::~Lv2Dsp()
{
    // Before anything its work reaches is gone: hosts delete plugins on threads of their own.
    messageThreadWork->stop();
}

//==============================================================================
void Lv2Dsp::connect (std::uint32_t port, void* data) noexcept
{
    if (const auto row = Lv2Ports::parameterRow (port); row >= 0)
    {
        parameterPorts[(size_t) row] = static_cast<const float*> (data);
        return;
    }

    switch (port)
    {
        // clang-format off
        case Lv2Ports::audioInLeft:   audioIn[0] = static_cast<const float*> (data); break;
        case Lv2Ports::audioInRight:  audioIn[1] = static_cast<const float*> (data); break;
        case Lv2Ports::audioOutLeft:  audioOut[0] = static_cast<float*> (data); break;
        case Lv2Ports::audioOutRight: audioOut[1] = static_cast<float*> (data); break;
        case Lv2Ports::enabled:       enabledPort = static_cast<const float*> (data); break;
        case Lv2Ports::latency:       latencyPort = static_cast<float*> (data); break;
        case Lv2Ports::outputLevel:   outputLevelPort = static_cast<float*> (data); break;
        case Lv2Ports::gainReduction: gainReductionPort = static_cast<float*> (data); break;
        case Lv2Ports::control:       controlPort = static_cast<const LV2_Atom_Sequence*> (data); break;
        case Lv2Ports::notify:        notifyPort = static_cast<LV2_Atom_Sequence*> (data); break;
        default:                      break;
    }
    // clang-format on
}

void Lv2Dsp::activate()
{
    processor->prepareToPlay (sampleRate, blockSize);
    scratch.setSize (2, blockSize);
    levelHold.reset();
    reductionHold.reset();
    prepared = true;
}

void Lv2Dsp::deactivate()
{
    prepared = false;
    processor->releaseResources();
}

//==============================================================================
void Lv2Dsp::run (std::uint32_t frames) noexcept
{
    // The editor's program first: port changes that arrive with it are then known to be its.
    takeEditorMessages();
    takeControlPorts();
    processAudio (frames);
    writeOutputPorts (frames);
    expectations.elapse (frames);
}

void Lv2Dsp::takeEditorMessages() noexcept
{
    if (! urids || controlPort == nullptr || controlPort->atom.type != urids->atomSequence)
        return;

    LV2_ATOM_SEQUENCE_FOREACH (controlPort, event)
    {
        if (ProgramLink::isRequest (event->body, *urids))
        {
            editorAsked = true;
            continue;
        }

        const auto* message = ProgramLink::objectOf (event->body, *urids);

        if (message == nullptr)
            continue;

        const auto step = receiver.take (*message, *urids);
        const auto& header = receiver.getHeader();

        // Compared with the values the ports had when last read: ports that move in this very
        // run are then still expected.
        if (step.started)
            expectations.expect (header.values, portValues(), (std::uint64_t) sampleRate);

        if (step.completed)
        {
            auto& program = fromEditor.toWrite();
            std::memcpy (program.text.get(), receiver.getText(), header.textSize);
            program.size = header.textSize;
            program.factoryProgram = header.factoryProgram;
            program.serial = header.serial;
            fromEditor.publish();
        }
    }
}

void Lv2Dsp::takeControlPorts() noexcept
{
    for (size_t row = 0; row < parameterPorts.size(); ++row)
    {
        const auto* port = parameterPorts[row];

        if (port == nullptr)
            continue;

        const auto bits = bitsOf (*port);

        if (bits == lastPortBits[row])
            continue;

        lastPortBits[row] = bits;
        const auto value = valueOf (bits);
        const auto slot = Parameters::table[row].slot;

        if (expectations.isExpected (row, value))
        {
            // The editor's program arriving: its values are no edit.
            const PresetsHandler::ScopedLoad loading (processor->presetsHandler);
            processor->setParameterValue (slot, value);
        }
        else
        {
            processor->setParameterValue (slot, value);
        }
    }
}

void Lv2Dsp::processAudio (std::uint32_t frames) noexcept
{
    const auto connected = audioIn[0] != nullptr && audioIn[1] != nullptr && audioOut[0] != nullptr && audioOut[1] != nullptr;

    if (! prepared || ! connected)
    {
        for (auto* out : audioOut)
            if (out != nullptr)
                std::fill (out, out + frames, 0.0f);
        return;
    }

    // Through a buffer of our own, a piece of the prepared size at a time: the host may give
    // one buffer as an input and an output (in place, even crossed), and any number of frames.
    // Enabled above one half, as a switch; a value that is not a number takes the port's
    // default, enabled, as every other port's does.
    const auto enabled = enabledPort == nullptr || ! (*enabledPort <= 0.5f);

    for (std::uint32_t start = 0; start < frames;)
    {
        const auto count = (int) std::min (frames - start, (std::uint32_t) blockSize);
        juce::AudioBuffer<float> piece (scratch.getArrayOfWritePointers(), 2, count);

        for (int c = 0; c < 2; ++c)
            piece.copyFrom (c, 0, audioIn[(size_t) c] + start, count);

        if (enabled)
            processor->processBlock (piece, noMidi);
        else
            processor->processBlockBypassed (piece, noMidi);

        for (int c = 0; c < 2; ++c)
            std::memcpy (audioOut[(size_t) c] + start, piece.getReadPointer (c), sizeof (float) * (size_t) count);

        start += (std::uint32_t) count;
    }
}

template <typename Stronger>
float Lv2Dsp::PeakHold<Stronger>::take (float reading, std::uint32_t frames, std::uint32_t window) noexcept
{
    constexpr Stronger stronger;
    current = stronger (reading, current) ? reading : current;
    elapsed += frames;

    const auto shown = stronger (previous, current) ? previous : current;

    if (elapsed >= window)
    {
        previous = current;
        current = neutral;
        elapsed = 0;
    }

    return shown;
}

void Lv2Dsp::writeOutputPorts (std::uint32_t frames) noexcept
{
    if (latencyPort != nullptr)
        *latencyPort = (float) processor->getLatencySamples();

    // The processor keeps the strongest readings until someone takes them; here the ports do.
    const auto level = levelHold.take (processor->outputLevel.exchange (levelHold.neutral), frames, meterWindow);
    const auto reduction = reductionHold.take (processor->gainReduction.exchange (reductionHold.neutral), frames, meterWindow);

    if (outputLevelPort != nullptr)
        *outputLevelPort = decibels (level, Lv2Ports::outputLevelCeilingDecibels);

    if (gainReductionPort != nullptr)
        *gainReductionPort = decibels (reduction, 0.0f);

    writeNotifications (frames);
}

void Lv2Dsp::writeNotifications (std::uint32_t frames) noexcept
{
    if (! urids || notifyPort == nullptr)
        return;

    // The host says how much room there is (taken as the whole buffer's, which some hosts
    // mean); what is written replaces it.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (notifyPort), notifyPort->atom.size);

    LV2_Atom_Forge_Frame sequence;

    if (lv2_atom_forge_sequence_head (&forge, &sequence, 0) == 0)
        return;

    if (editorAsked.exchange (false))
        startTellingTheEditor();

    // A long text goes out a chunk at a time, one every hundredth of a second at most, so that
    // the host's queue to the editor never overflows.
    framesSinceChunk = std::min (framesSinceChunk, chunkInterval) + frames;

    if (sender.isSending() && framesSinceChunk >= chunkInterval)
        if (sender.writeNext (forge, *urids, true))
            framesSinceChunk = 0;

    lv2_atom_forge_pop (&forge, &sequence);
}

void Lv2Dsp::startTellingTheEditor() noexcept
{
    toEditor.take();
    const auto& program = toEditor.taken();

    ProgramLink::Header header;
    header.serial = nextSerial++;
    header.values = currentValues();
    header.factoryProgram = program.factoryProgram;
    header.textSize = (std::uint32_t) program.text.size();
    header.acknowledged = program.acknowledged;

    // Values the host's ports do not hold (a session of the earlier versions, whose values were
    // in the state alone): the editor hands them to the host.
    const auto ports = portValues();

    for (size_t row = 0; row < ports.size(); ++row)
        if (parameterPorts[row] != nullptr && ports[row] != header.values[row])
            header.overrides |= 1u << row;

    sender.start (header, program.text.data());
    framesSinceChunk = chunkInterval;
}

ProgramLink::Values Lv2Dsp::currentValues() const noexcept
{
    ProgramLink::Values values {};

    for (size_t row = 0; row < values.size(); ++row)
        values[row] = plainValue (processor->parameterOf (Parameters::table[row].slot));

    return values;
}

ProgramLink::Values Lv2Dsp::portValues() const noexcept
{
    ProgramLink::Values values {};

    for (size_t row = 0; row < values.size(); ++row)
        values[row] = valueOf (lastPortBits[row]);

    return values;
}

//==============================================================================
void Lv2Dsp::publishProgram()
{
    const std::lock_guard<std::mutex> lock (publishingToEditor);
    auto& presets = processor->presetsHandler;
    publishedRevision = presets.getRevision();

    auto& program = toEditor.toWrite();
    program.text = ProgramLink::encodeText (presets.getCurrentPresetName(), presets.getCurrentpresetDescription());
    program.factoryProgram = presets.getCurrentFactoryProgram();
    program.acknowledged = takenFromEditor;
    toEditor.publish();
}

void Lv2Dsp::takeEditorProgram()
{
    const std::lock_guard<std::mutex> lock (takingFromEditor);

    if (! fromEditor.take())
        return;

    const auto& program = fromEditor.taken();
    juce::String name, description;

    if (! ProgramLink::decodeText (program.text.get(), program.size, name, description))
        return;

    const auto factory = juce::isPositiveAndBelow (program.factoryProgram, (int) FactoryPrograms::all().size()) ? program.factoryProgram : -1;
    processor->presetsHandler.programLoaded ({ name, description }, factory);
    takenFromEditor = program.serial;
}

void Lv2Dsp::takeMessageThreadWork()
{
    takeEditorProgram();

    if (processor->presetsHandler.getRevision() != publishedRevision)
        publishProgram();

    // The parameter tree records every host change for undo; nobody undoes here (the editor
    // keeps its own history), so the record would only grow.
    if (processor->undoManager.canUndo())
        processor->undoManager.clearUndoHistory();
}

//==============================================================================
LV2_State_Status Lv2Dsp::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (! urids)
        return LV2_STATE_ERR_NO_FEATURE;

    // A program the editor has just sent belongs in the state.
    takeEditorProgram();

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = StateBlock::textOf (block);
    const std::string terminated (text);

    return store (handle, programKey, terminated.c_str(), terminated.size() + 1, atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

bool Lv2Dsp::load (const juce::MemoryBlock& block)
{
    // The processor ignores a block it cannot use; the host is told.
    if (StateBlock::read (block.getData(), (int) block.getSize()) == nullptr)
        return false;

    processor->setStateInformation (block.getData(), (int) block.getSize());
    return true;
}

LV2_State_Status Lv2Dsp::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (! urids)
        return LV2_STATE_ERR_NO_FEATURE;

    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;

    if (const auto* data = static_cast<const char*> (retrieve (handle, programKey, &size, &type, &flags)))
    {
        if (type != atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        // A text no larger than a state block's, without the zero an atom:String ends with.
        if (size > (std::size_t) StateBlock::limits.maxBytes + 1)
            return LV2_STATE_ERR_UNKNOWN;

        if (! load (StateBlock::blockOf ({ data, strnlen (data, size) })))
            return LV2_STATE_ERR_UNKNOWN;
    }
    else if (const auto* legacy = static_cast<const char*> (retrieve (handle, legacyStateKey, &size, &type, &flags)))
    {
        // A session of the versions before, which kept their state block here.
        if (type != atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        const auto block = legacyBlock (legacy, strnlen (legacy, size));

        if (! block || ! load (*block))
            return LV2_STATE_ERR_UNKNOWN;
    }
    else if (const auto* index = retrieve (handle, legacyProgramKey, &size, &type, &flags))
    {
        // One of their factory presets, which named a program by its index.
        if (type != atomInt || size != sizeof (std::int32_t))
            return LV2_STATE_ERR_BAD_TYPE;

        std::int32_t program = 0;
        std::memcpy (&program, index, sizeof (program));
        processor->presetsHandler.loadFactoryProgram (program);
    }
    else
    {
        return LV2_STATE_ERR_NO_PROPERTY;
    }

    publishProgram();
    editorAsked = true;
    return LV2_STATE_SUCCESS;
}
