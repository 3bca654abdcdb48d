#pragma once

// zelmor-render's run, from parsed options to an exit status: the lists, --print-latency, and
// the renders of one file or a batch on worker threads with their results printed in order. The
// Python module runs it too (render_file, and each file of a Dask batch).

#include "RenderReport.h"

#include <iosfwd>

/** Checks parsed options as a run would before it renders anything (settings, preset, where
    every output goes), without rendering or creating anything: where each input goes, or why
    the run would not start. */
[[nodiscard]] std::variant<std::vector<FileJob>, RenderFailure> checkRender (const RenderOptions& options);

/** Runs zelmor-render with parsed options. Writes results to out and one-line errors to err,
    and returns the exit status (see RenderExit). A failed run leaves OUTPUT as it was. */
int runRender (const RenderOptions& options, std::ostream& out, std::ostream& err, bool showProgress);

/** One input of a batch (the index-th of the options'), rendered as the whole batch renders it
    and named as the batch names it, but written into folder under its output's file name; with
    the lines the batch prints for it. The Dask batch renders each file so and moves it into place. */
[[nodiscard]] FileResult renderBatchFile (const RenderOptions& options, size_t index, const juce::File& folder);

/** Parses and runs in one go, as the command does. */
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress);

/** The same from the raw command line (the program name excluded). */
int runRenderCommand (const std::vector<std::string>& raw, std::ostream& out, std::ostream& err, bool showProgress);
