// What a run prints (see RenderReport.h).

#include "RenderReport.h"

#include <cmath>
#include <ostream>

namespace
{
    // NaN prints as "n/a" and infinities as "-inf" or "inf"; any other value is printed with the
    // given number of decimals.
    juce::String decibels (double value, int decimals)
    {
        if (std::isnan (value))
            return "n/a";

        if (std::isinf (value))
            return value < 0 ? "-inf" : "inf";

        return juce::String (value, decimals);
    }

    juce::String summaryOf (const FileReport& report)
    {
        // With a floor of -200, a zero peak prints as -200.00 dBFS rather than -inf; a minimum
        // gain of 0.5 prints as a gain reduction of -6.02 dB.
        auto text = "peak " + decibels (juce::Decibels::gainToDecibels (report.peak, -200.0f), 2) + " dBFS"
                    + ", gain reduction " + decibels (juce::Decibels::gainToDecibels (report.minimumGain, -200.0f), 2) + " dB"
                    + ", loudness " + decibels (report.inputLufs, 1) + " LUFS in, " + decibels (report.outputLufs, 1) + " LUFS out"
                    + ", range " + decibels (report.outputRange, 1) + " LU"
                    + ", true peak " + decibels (report.outputTruePeak, 1) + " dBTP";

        // Only the plus sign is added here, because a negative value already prints its own minus:
        // 3.5 becomes "+3.50" and -2 becomes "-2.00".
        if (report.matchGainDb)
            text << ", matched by " << (*report.matchGainDb >= 0 ? "+" : "") << decibels (*report.matchGainDb, 2) << " dB";

        if (report.clipped)
            text << "; CLIPPED: the matched output's true peak is above " << decibels (truePeakCeilingDbtp, 0)
                 << " dBTP in a fixed-point file (--float keeps it)";

        return text;
    }

    juce::String jsonString (const juce::String& text)
    {
        juce::String quoted ("\"");

        for (auto c : text)
        {
            // clang-format off
            if (c == '"' || c == '\\')          quoted << '\\' << c;
            else if (c == '\n')                 quoted << "\\n";
            else if (c == '\t')                 quoted << "\\t";
            else if (c < 0x20 || c == 0x7f)     quoted << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
            else                                quoted << c;
        }
        // clang-format on

        return quoted + "\"";
    }

    /** A number, or null where there is none (the loudness of silence). */
    juce::String jsonNumber (double value)
    {
        return std::isfinite (value) ? juce::String (value, 2) : juce::String ("null");
    }

    juce::String jsonOf (const FileJob& job, const FileReport& report, bool matching)
    {
        juce::String json;
        json << "{\"input\": " << jsonString (job.inputName) << ", \"output\": " << jsonString (job.outputName);

        // A failed file's object carries only the two names and the error, with no measurements.
        if (report.status != RenderExit::ok)
            return json + ", \"error\": " + jsonString (report.error) + "}";

        json << ", \"peak_dbfs\": " << jsonNumber (juce::Decibels::gainToDecibels (report.peak, -200.0f))
             << ", \"gain_reduction_db\": " << jsonNumber (juce::Decibels::gainToDecibels (report.minimumGain, -200.0f))
             << ", \"input_lufs\": " << jsonNumber (report.inputLufs)
             << ", \"output_lufs\": " << jsonNumber (report.outputLufs)
             << ", \"output_lra\": " << jsonNumber (report.outputRange)
             << ", \"output_true_peak_dbtp\": " << jsonNumber (report.outputTruePeak);

        // The match fields appear only when matching is on; a missing match gain becomes NaN here
        // and is printed as null.
        if (matching)
            json << ", \"match_gain_db\": " << jsonNumber (report.matchGainDb.value_or (std::nan (""))) << ", \"clipped\": " << (report.clipped ? "true" : "false");

        return json + "}";
    }

    std::string line (const juce::String& text)
    {
        return text.toStdString() + "\n";
    }
}

std::string errorLine (const juce::String& message)
{
    return line ("zelmor-render: " + message);
}

// An error line goes to standard error in every mode. A JSON object is written for every file,
// failed or not, while the plain summary is written only for a file that succeeded and only when
// not quiet.
FileResult resultOf (const FileJob& job, const FileReport& report, const RenderOptions& options)
{
    FileResult result;
    result.status = report.status;

    if (report.status != RenderExit::ok)
        result.err = errorLine (report.error);

    if (options.json)
        result.out = line (jsonOf (job, report, options.matchLoudness));
    else if (report.status == RenderExit::ok && ! options.quiet)
        result.out = line ((options.outputDir.isNotEmpty() ? job.inputName + " -> " + job.outputName + ": " : juce::String()) + summaryOf (report));

    return result;
}

//==============================================================================
ResultPrinter::ResultPrinter (std::ostream& o, std::ostream& e, size_t numFiles, const PrintOptions& printOptions)
    : out (o), err (e), options (printOptions), progress (e, printOptions.progress && ! printOptions.quiet), results (numFiles)
{
}

// Results may arrive in any order, but they are printed in input order: if results 1 and 2 arrive
// before 0, nothing is printed until 0 comes, and then 0, 1 and 2 are printed together.
void ResultPrinter::add (size_t index, FileResult result)
{
    jassert (index < results.size() && ! results[index].has_value());
    results[index] = std::move (result);

    for (; next < results.size() && results[next].has_value(); ++next)
    {
        auto& ready = *results[next];
        progress.clear();

        if (ready.status != RenderExit::ok)
            ++failed;

        // In single-file mode, index 0 is the only file, so its status becomes the exit status.
        if (next == 0)
            firstStatus = ready.status;

        err << ready.err << std::flush;
        out << ready.out << std::flush;
        // The slot stays engaged after this reset, so the assertion in add still catches an index
        // that is added twice.
        ready = {}; // printed: its text is no longer needed
    }
}

void ResultPrinter::showProgress (juce::int64 done, juce::int64 total)
{
    // In batch mode the label counts printed files, for example "3/10 files"; otherwise there is
    // no label.
    progress.show (done, total, options.batch ? juce::String (next) + "/" + juce::String (results.size()) + " files" : juce::String());
}

// Under --json the summary goes to standard error, so standard output holds nothing but JSON
// objects. Any failure in a batch exits with io; a single file exits with its own status.
int ResultPrinter::finish()
{
    jassert (next == results.size());
    progress.clear();

    if (options.batch && ! options.quiet)
        (options.json ? err : out) << (results.size() - failed) << " done, " << failed << " failed" << std::endl;

    if (failed == 0)
        return RenderExit::ok;

    return options.batch ? RenderExit::io : firstStatus;
}
