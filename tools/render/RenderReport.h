#pragma once

// What a run prints: each file's line (a summary or a JSON object) and error, in the order of
// the inputs, the progress bar between them, the batch's closing count and the exit status.
// zelmor-render prints through it, and so does the Dask batch (through the Python module), so
// that both print the same lines.

#include "FileRender.h"
#include "ProgressBar.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

/** One file's lines, as the run prints them: to standard output (its summary or JSON object,
    each with its newline; nothing under --quiet) and to standard error (its error). */
struct FileResult
{
    int status = RenderExit::ok;
    std::string out, err;
};

/** A failure as a run prints it on standard error: one line, the program named. */
[[nodiscard]] std::string errorLine (const juce::String& message);

/** The lines of a file's report under the run's options. */
[[nodiscard]] FileResult resultOf (const FileJob& job, const FileReport& report, const RenderOptions& options);

/** How a run prints its results. */
struct PrintOptions
{
    bool batch = false; // --output-dir: the progress bar counts files, and a closing count follows
    bool json = false; // the closing count goes to standard error, away from the objects
    bool quiet = false; // no progress bar, no closing count
    bool progress = false; // standard error is a terminal
};

/** Prints the results of a run's files on its streams, each as soon as it and those before it
    are in, whatever order they come in. */
class ResultPrinter
{
public:
    ResultPrinter (std::ostream& out, std::ostream& err, size_t numFiles, const PrintOptions& options);

    /** The result of the input at index. */
    void add (size_t index, FileResult result);

    /** Redraws the bar: done of total frames (or files), with the files printed so far in a batch. */
    void showProgress (juce::int64 done, juce::int64 total);

    [[nodiscard]] size_t printed() const noexcept { return next; }

    /** Clears the bar, prints a batch's closing count, and returns the run's exit status: a
        single file keeps its own, a batch with any failure ends with RenderExit::io. Call it once
        every file is in. */
    [[nodiscard]] int finish();

private:
    std::ostream& out;
    std::ostream& err;
    PrintOptions options;
    ProgressBar progress;
    std::vector<std::optional<FileResult>> results;
    size_t next = 0, failed = 0;
    int firstStatus = RenderExit::ok;
};
