#pragma once

// Where each input of a run goes, named as the user will read it: the one place that names a
// batch's outputs (zelmor-render's, and the Dask batch's through the Python module) and checks
// them before anything is rendered.

#include "RenderCommandLine.h"

#include <variant>
#include <vector>

/** One input and where its render goes, with the names as the user gave them. */
struct FileJob
{
    juce::String inputName, outputName;
    juce::File input, output;
};

/** Where each input goes, checked before anything is rendered: a format for every output,
    --float only into WAV, and no output written twice or over its own input. */
[[nodiscard]] std::variant<std::vector<FileJob>, RenderFailure> planJobs (const RenderOptions& options);
