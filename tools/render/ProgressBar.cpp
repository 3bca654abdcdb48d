// The progress bar (see ProgressBar.h).

#include "ProgressBar.h"

#include <ostream>

ProgressBar::ProgressBar (std::ostream& s, bool enabled) : stream (s), active (enabled) {}

void ProgressBar::show (juce::int64 done, juce::int64 total, const juce::String& label)
{
    if (! active || total <= 0)
        return;

    // Clamping done into [0, total] keeps the figure in 0..100, and multiplying before dividing
    // keeps integer precision: 250 of 1000 gives 25.
    const auto percent = (int) (100 * juce::jlimit ((juce::int64) 0, total, done) / total);

    if (percent == lastPercent && label == lastLabel)
        return;

    lastPercent = percent;
    lastLabel = label;
    // At a width of 40, 25% fills 10 cells and pads the other 30 with spaces.
    const auto filled = percent * width / 100;
    stream << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ')
           << "] " << percent << "%" << (label.isEmpty() ? "" : " ") << label << std::flush;
}

void ProgressBar::clear()
{
    // lastPercent is non-negative only once something has been drawn, so a bar that was never
    // drawn prints nothing here.
    if (active && lastPercent >= 0)
        stream << "\r" << std::string ((size_t) width + 40, ' ') << "\r" << std::flush;

    lastPercent = -1;
}
