#pragma once

#include "plugin/ParameterText.h"

#include <string>

#include <optional>
#include <vector>

/** What zelmor-render was asked to do. */
struct RenderOptions
{
    juce::String input, output;
    std::vector<std::pair<juce::String, juce::String>> settings; // --set ID=VALUE, in order
    juce::String preset;
    int blockSize = 512;
    bool raw = false;
    bool floatOutput = false;
    bool quiet = false;
    bool printLatency = false;
    bool listParameters = false;
    bool listPresets = false;
    bool showHelp = false;
};

/** Exit codes of zelmor-render. */
namespace RenderExit
{
    constexpr int ok = 0;
    constexpr int usage = 1;   // unknown option, unknown parameter, value out of range, ...
    constexpr int io = 2;      // unreadable input, unwritable output, unusable preset
}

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
