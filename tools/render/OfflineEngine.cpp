// The offline engine (see OfflineEngine.h): setting a processor up from a preset and settings,
// and the block loop with its latency alignment, written once for every offline front end.

#include "OfflineEngine.h"

#include "plugin/ParameterGesture.h"
#include "plugin/PluginProcessor.h"
#include "state/StateBlock.h"

namespace
{
    /** A preset given as a path, or as "Bank/Name" of a program in the preset list (the
        factory programs included, whether or not they could be written to the preset folders). */
    std::optional<RenderFailure> readPreset (OrvantiAudioProcessor& processor, const juce::String& preset, const juce::File& folder,
                                             juce::MemoryBlock& data)
    {
        // The preset is tried first as a path relative to folder; only when no such file exists is
        // it looked up by display name.
        const auto file = folder.getChildFile (preset);

        if (file.existsAsFile())
        {
            if (! PresetsHandler::readPresetFile (file, data))
                return RenderFailure { RenderExit::io, "cannot read preset '" + preset + "' (or it is far too large to be one)" };

            return std::nullopt;
        }

        auto& handler = processor.presetsHandler;
        // Refreshes the list so the match sees the folder's current contents.
        handler.refreshPresetList();

        for (int i = 0; i < (int) handler.getPresets().size(); ++i)
        {
            // The first program whose display name matches is used.
            if (handler.getPresets()[(size_t) i].displayName() == preset)
            {
                if (! handler.readPreset (i, data))
                    return RenderFailure { RenderExit::io, "cannot read preset '" + preset + "'" };

                return std::nullopt;
            }
        }

        return RenderFailure { RenderExit::io, "no preset '" + preset + "': neither a file nor a program listed by --list-presets" };
    }
}

// An unknown ID or an unparsable value is a usage failure, unlike preset problems, which are io
// failures.
std::variant<ParameterSetting, RenderFailure> parseSetting (OrvantiAudioProcessor& processor, const juce::String& id,
                                                            const juce::String& text)
{
    auto* parameter = processor.valueTreeState.getParameter (id);

    if (parameter == nullptr)
        return RenderFailure { RenderExit::usage, "unknown parameter '" + id + "' (see --list-params)" };

    juce::String error;
    const auto value = ParameterText::parseValue (*parameter, text, error);

    if (! value)
        return RenderFailure { RenderExit::usage, error };

    return ParameterSetting { parameter, *value };
}

std::optional<RenderFailure> configureProcessor (OrvantiAudioProcessor& processor, const juce::String& preset,
                                                 const std::vector<std::pair<juce::String, juce::String>>& settings,
                                                 const juce::File& folder)
{
    // Every setting is parsed before the preset is read, so a bad setting is reported without
    // touching the preset. The settings are applied after it, so they override the preset's
    // values.
    std::vector<ParameterSetting> values;

    for (const auto& [id, text] : settings)
    {
        auto parsed = parseSetting (processor, id, text);

        if (auto* failure = std::get_if<RenderFailure> (&parsed))
            return *failure;

        values.push_back (std::get<ParameterSetting> (parsed));
    }

    if (preset.isNotEmpty())
    {
        juce::MemoryBlock data;

        if (auto failure = readPreset (processor, preset, folder, data))
            return failure;

        // The data is checked as a state block before the processor is given it, so a foreign file
        // is reported as an error instead of being loaded.
        if (StateBlock::read (data.getData(), (int) data.getSize()) == nullptr)
            return RenderFailure { RenderExit::io, "'" + preset + "' is not a Zelmor preset" };

        processor.setStateInformation (data.getData(), (int) data.getSize());
    }

    for (const auto& setting : values)
        setAsGesture (*setting.parameter, setting.value);

    return std::nullopt;
}

// Configures a processor that is discarded afterwards and returns its state; OfflineEngine::make
// restores that block.
std::variant<juce::MemoryBlock, RenderFailure> settingsBlock (const juce::String& preset,
                                                              const std::vector<std::pair<juce::String, juce::String>>& settings,
                                                              const juce::File& folder)
{
    OrvantiAudioProcessor processor;

    if (auto failure = configureProcessor (processor, preset, settings, folder))
        return *failure;

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

//==============================================================================
std::unique_ptr<OfflineEngine> OfflineEngine::make (const juce::MemoryBlock& settings, int numChannels, double sampleRate, int blockSize)
{
    auto processor = std::make_unique<OrvantiAudioProcessor>();
    // The state is restored before the bus layout and prepareToPlay.
    processor->setStateInformation (settings.getData(), (int) settings.getSize());

    // The same channel set is used on input and output; if the processor refuses the layout, make
    // returns nullptr.
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor->setBusesLayout (layout))
        return nullptr;

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return std::unique_ptr<OfflineEngine> (new OfflineEngine (std::move (processor), numChannels, blockSize));
}

OfflineEngine::OfflineEngine (std::unique_ptr<OrvantiAudioProcessor> processor, int channels, int size)
    : owned (std::move (processor)), numChannels (channels), blockSize (size)
{
}

OfflineEngine::~OfflineEngine() = default;

// Pulls input from source and pushes output to sink, and writes exactly as many frames as the
// input holds.
void OfflineEngine::render (juce::int64 inputFrames, bool aligned, const Source& source, const Sink& sink)
{
    // When aligned, the first latency frames of output are dropped and the same number of extra
    // tail frames are processed, so the output lines up with the input.
    const auto skip = aligned ? (juce::int64) owned->getLatencySamples() : 0;

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    juce::int64 readPosition = 0, produced = 0, written = 0;

    while (written < inputFrames)
    {
        // For example, with 1000 input frames, a skip of 64 and blocks of 512, the blocks are 512,
        // 512 and 40. The sink gets 448 frames starting at 64, then 512, then 40, for 1000 in all.
        const auto frames = (int) juce::jmin ((juce::int64) blockSize, inputFrames + skip - produced);
        // Resizing avoids reallocation, and clearing makes any frames past the input reach the
        // processor as silence.
        buffer.setSize (numChannels, frames, false, false, true);
        buffer.clear();

        // This is zero once the input is used up, so tail blocks are pure silence.
        const auto toRead = (int) juce::jmin ((juce::int64) frames, inputFrames - readPosition);

        if (toRead > 0)
        {
            source (buffer, toRead);
            readPosition += toRead;
        }

        owned->processBlock (buffer, midi);

        // The first `skip` frames are the latency; anything past the input's length is tail.
        const auto first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) frames, skip - produced);
        const auto count = (int) juce::jmin ((juce::int64) (frames - first), inputFrames - written);

        // When a whole block lies within the latency, which can happen if the skip exceeds the
        // block size, count is zero.
        sink (buffer, first, count);
        written += count;
        produced += frames;
    }
}

// Parses the setting the same way as parseSetting and applies it to this engine's live processor
// as a gesture.
std::optional<RenderFailure> OfflineEngine::set (const juce::String& id, const juce::String& text)
{
    auto parsed = parseSetting (*owned, id, text);

    if (auto* failure = std::get_if<RenderFailure> (&parsed))
        return *failure;

    const auto& setting = std::get<ParameterSetting> (parsed);
    setAsGesture (*setting.parameter, setting.value);
    return std::nullopt;
}

// Returns the processor's current state, including any changes made through set.
juce::MemoryBlock OfflineEngine::settings()
{
    juce::MemoryBlock block;
    owned->getStateInformation (block);
    return block;
}

int OfflineEngine::latency() const
{
    return owned->getLatencySamples();
}
