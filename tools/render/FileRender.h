#pragma once

// One file through the offline engine, as zelmor-render renders each of its inputs: the input
// checked, the loudness measured on both sides (and matched when asked), and the output written
// safely. zelmor-render's workers, render_file and each task of the Dask batch run this.

#include "RenderPlan.h"

#include <atomic>
#include <optional>

/** What became of one file. Loudness is in LUFS, LU and dBTP; silence measures minus infinity. */
struct FileReport
{
    int status = RenderExit::ok;
    juce::String error;
    float peak = 0.0f, minimumGain = 1.0f;
    double inputLufs = 0.0, outputLufs = 0.0, outputRange = 0.0, outputTruePeak = 0.0;
    std::optional<double> matchGainDb; // with --match-loudness, unless either side is silent
    bool clipped = false; // the matched output's true peak is above -1 dBTP in a fixed-point file
};

/** A matched output may peak up to here before a fixed-point file is said to clip. */
constexpr double truePeakCeilingDbtp = -1.0;

/** Renders one file with the run's settings (a state block): checked input, a temporary file
    that only replaces the output once it reads back complete, nothing partial left behind.
    Counts the frames it has processed into framesDone, for a progress bar. */
[[nodiscard]] FileReport renderFile (const RenderOptions& options, const juce::MemoryBlock& settings, const FileJob& job,
                                     std::atomic<juce::int64>& framesDone);
