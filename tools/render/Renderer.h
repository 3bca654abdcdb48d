#pragma once

#include "RenderCommandLine.h"

#include <iosfwd>
#include <memory>
#include <optional>

class OrvantiAudioProcessor;

/** Why a render cannot go ahead: the exit status and a one-line message. */
struct RenderFailure
{
    int status;
    juce::String message;
};

/** Sets a processor up as zelmor-render does: the preset (a "Bank/Name" the preset list shows, or
    a file, relative to folder), then the settings (ID, value as text) over it. */
[[nodiscard]] std::optional<RenderFailure> configureProcessor (OrvantiAudioProcessor& processor, const juce::String& preset,
                                                               const std::vector<std::pair<juce::String, juce::String>>& settings,
                                                               const juce::File& folder);

/** A processor with the settings of a state block, set to the channels and prepared as every
    render prepares one; null when the channels cannot be had. */
[[nodiscard]] std::unique_ptr<OrvantiAudioProcessor> makeRenderProcessor (const juce::MemoryBlock& settings, int numChannels,
                                                                          double sampleRate, int blockSize);

/** Checks parsed options as a run would before it renders anything (settings, preset, where
    every output goes), without rendering or creating anything. */
[[nodiscard]] std::optional<RenderFailure> checkRender (const RenderOptions& options);

/** Runs zelmor-render with parsed options. Writes results to out and one-line errors to err,
    and returns the exit status (see RenderExit). A failed run leaves OUTPUT as it was. */
int runRender (const RenderOptions& options, std::ostream& out, std::ostream& err, bool showProgress);

/** Parses and runs in one go, as the command does. */
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress);

/** The same from the raw command line (the program name excluded). */
int runRenderCommand (const std::vector<std::string>& raw, std::ostream& out, std::ostream& err, bool showProgress);
