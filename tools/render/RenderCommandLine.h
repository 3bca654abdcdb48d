#pragma once

#include "OfflineEngine.h"

#include <string>

#include <optional>
#include <vector>

/** What zelmor-render was asked to do. */
struct RenderOptions
{
    juce::StringArray inputs; // one, or any number with --output-dir
    juce::String output; // the one output file, when there is no --output-dir
    juce::String outputDir; // --output-dir: each input's name in this folder
    juce::String format; // --format (wav, flac or aiff); empty keeps each input's own
    std::vector<std::pair<juce::String, juce::String>> settings; // --set ID=VALUE, in order
    juce::String preset;
    int blockSize = defaultBlockSize;
    int jobs = 0; // files rendered at once; 0 for one per core
    bool raw = false;
    bool floatOutput = false;
    bool quiet = false;
    bool json = false;
    bool matchLoudness = false;
    bool printLatency = false;
    bool listParameters = false;
    bool listPresets = false;
    bool showHelp = false;
    juce::File workingDirectory; // what relative names are relative to; the process's when empty
};

/** The folder the options' relative names are relative to. */
[[nodiscard]] inline juce::File baseFolderOf (const RenderOptions& options)
{
    return options.workingDirectory == juce::File() ? juce::File::getCurrentWorkingDirectory() : options.workingDirectory;
}

/** The names --format takes. */
inline const juce::StringArray renderFormats { "wav", "flac", "aiff" };

/** The most files rendered at once that -j accepts: each holds a processor and its buffers. */
constexpr int maxRenderJobs = 64;

struct ParsedCommandLine
{
    RenderOptions options;
    juce::String error; // empty when the arguments are usable
};

/** Parses the arguments (without the program name). Never throws. */
[[nodiscard]] ParsedCommandLine parseRenderCommandLine (const juce::StringArray& args);

/** The arguments as strings, or nothing (with the reason in error) when one is not valid UTF-8:
    JUCE's strings read past the end of such text. */
[[nodiscard]] std::optional<juce::StringArray> argumentsFromUtf8 (const std::vector<std::string>& raw, juce::String& error);

/** The usage text printed by --help. */
[[nodiscard]] juce::String renderUsage();
