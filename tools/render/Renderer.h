#pragma once

#include "RenderCommandLine.h"

#include <iosfwd>

/** Runs zelmor-render with parsed options. Writes results to out and one-line errors to err,
    and returns the exit status (see RenderExit). A failed run leaves OUTPUT as it was. */
int runRender (const RenderOptions& options, std::ostream& out, std::ostream& err, bool showProgress);

/** Parses and runs in one go, as the command does. */
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress);

/** The same from the raw command line (the program name excluded). */
int runRenderCommand (const std::vector<std::string>& raw, std::ostream& out, std::ostream& err, bool showProgress);
