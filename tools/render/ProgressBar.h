#pragma once

// The progress bar of a run on standard error: the one drawing of it, for zelmor-render (by
// frames) and the Dask batch (by files, through the Python module).

#include <juce_core/juce_core.h>

#include <iosfwd>

/** One bar for the whole run, redrawn on its line when its percentage or label changes. */
class ProgressBar
{
public:
    ProgressBar (std::ostream& stream, bool enabled);

    void show (juce::int64 done, juce::int64 total, const juce::String& label);

    /** Takes the bar off the line, so that a result can be printed there. */
    void clear();

private:
    static constexpr int width = 40;
    std::ostream& stream;
    bool active;
    int lastPercent = -1;
    juce::String lastLabel;
};
