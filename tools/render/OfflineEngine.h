#pragma once

// The offline engine: Zelmor's processor set up from a preset and settings (or from a state
// block) and run over audio in blocks, with the latency aligned and the tail flushed.
// zelmor-render, the Python module's effect (fx(audio)) and its render_file all render through
// it, so that the same settings give the same samples everywhere and each of these steps is
// written once.

#include "plugin/ParameterText.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class OrvantiAudioProcessor;

/** The frames an offline render processes at a time unless told otherwise (--block-size). */
constexpr int defaultBlockSize = 512;

/** Exit codes of zelmor-render, and the status of any failure the engine reports. */
namespace RenderExit
{
    constexpr int ok = 0;
    constexpr int usage = 1; // unknown option, unknown parameter, value out of range, ...
    constexpr int io = 2; // unreadable input, unwritable output, unusable preset; in a batch, any file failed
}

/** Why a render cannot go ahead: the exit status and a one-line message. */
struct RenderFailure
{
    int status;
    juce::String message;
};

/** A parameter and the normalised value that a setting's text stands for. */
struct ParameterSetting
{
    juce::RangedAudioParameter* parameter;
    float value;
};

/** A setting (ID, value as text, as --set takes it) checked by ParameterText, or why it is not
    one: an unknown ID, or text that is not a value of that parameter. */
[[nodiscard]] std::variant<ParameterSetting, RenderFailure> parseSetting (OrvantiAudioProcessor& processor, const juce::String& id,
                                                                          const juce::String& text);

/** Sets a processor up as every render does: the preset (a "Bank/Name" the preset list shows, or
    a file, relative to folder), then the settings (ID, value as text) over it, each as one
    gesture. Every setting is checked before anything changes. */
[[nodiscard]] std::optional<RenderFailure> configureProcessor (OrvantiAudioProcessor& processor, const juce::String& preset,
                                                               const std::vector<std::pair<juce::String, juce::String>>& settings,
                                                               const juce::File& folder);

/** The settings of a preset and settings over it (see configureProcessor) as a state block, from
    which every processor of a render is made; or why there is none. */
[[nodiscard]] std::variant<juce::MemoryBlock, RenderFailure> settingsBlock (const juce::String& preset,
                                                                            const std::vector<std::pair<juce::String, juce::String>>& settings,
                                                                            const juce::File& folder);

/** A processor with the settings of a state block, laid out for a number of channels and
    prepared for a rate and a block size, and the one loop that runs audio through it. */
class OfflineEngine
{
public:
    /** An engine for the settings of a state block; null when the processor cannot have the
        channels. */
    [[nodiscard]] static std::unique_ptr<OfflineEngine> make (const juce::MemoryBlock& settings, int numChannels, double sampleRate,
                                                              int blockSize = defaultBlockSize);
    ~OfflineEngine();

    /** Fills frames [0, frames) of a block with the input's next frames; the rest of the block
        is silence. */
    using Source = std::function<void (juce::AudioBuffer<float>& block, int frames)>;

    /** Takes frames [first, first + count) of a block the processor has just processed; count is
        0 for a block that held latency only. */
    using Sink = std::function<void (juce::AudioBuffer<float>& block, int first, int count)>;

    /** Streams inputFrames frames from source through the processor, in blocks of the engine's
        size, into sink. Aligned, the output drops the processor's first `latency()` frames and
        flushes the tail with silence, so that it has as many frames as the input and lines up
        with it; otherwise it comes out delayed by the latency, as in a host. */
    void render (juce::int64 inputFrames, bool aligned, const Source& source, const Sink& sink);

    /** Sets a parameter from its text as one gesture, or says why it cannot (nothing is set). */
    [[nodiscard]] std::optional<RenderFailure> set (const juce::String& id, const juce::String& text);

    /** The settings as a state block: make gives an engine that starts afresh with them. */
    [[nodiscard]] juce::MemoryBlock settings();

    /** The delay of the output behind the input, in frames at the engine's rate. */
    [[nodiscard]] int latency() const;

    [[nodiscard]] OrvantiAudioProcessor& processor() noexcept { return *owned; }

private:
    OfflineEngine (std::unique_ptr<OrvantiAudioProcessor> processor, int numChannels, int blockSize);

    std::unique_ptr<OrvantiAudioProcessor> owned;
    int numChannels, blockSize;
};
