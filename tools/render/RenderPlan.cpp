// The outputs of a run (see RenderPlan.h).

#include "RenderPlan.h"

#include "OutputFile.h"

// Goes through the inputs in order and returns the first failure found, so a bad name anywhere
// stops the run before anything is rendered.
std::variant<std::vector<FileJob>, RenderFailure> planJobs (const RenderOptions& options)
{
    using Failure = RenderFailure;

    const auto cwd = baseFolderOf (options);
    const auto batch = options.outputDir.isNotEmpty();
    const auto folder = cwd.getChildFile (options.outputDir);
    std::vector<FileJob> jobs;

    for (const auto& name : options.inputs)
    {
        FileJob job { name, options.output, cwd.getChildFile (name), {} };

        if (batch)
        {
            // Without --format the input's own name is kept; with "--format flac", "take.aiff"
            // becomes "take.flac".
            auto fileName = job.input.getFileName();

            if (options.format.isNotEmpty())
                fileName = job.input.getFileNameWithoutExtension() + "." + options.format;

            job.output = folder.getChildFile (fileName);
            // The name shown to the user is the folder as typed plus the file name, for example
            // "out" and "take.flac" give "out/take.flac".
            job.outputName = juce::File::addTrailingSeparator (options.outputDir) + fileName;
        }
        else
        {
            job.output = cwd.getChildFile (options.output);
        }

        const auto format = formatForOutput (job.output);

        if (format == nullptr)
            return Failure { RenderExit::usage, "cannot tell the format of '" + job.outputName + "' (use .wav, .aif, .aiff or .flac"
                                                    + juce::String (batch ? ", or --format" : "") + ")" };

        if (options.floatOutput && dynamic_cast<juce::WavAudioFormat*> (format.get()) == nullptr)
            return Failure { RenderExit::usage, "--float needs a .wav output, and '" + job.outputName + "' is not one" };

        if (batch)
        {
            // Only batch mode can land an output on its own input without the user naming it,
            // since the name comes from the input.
            if (job.output == job.input)
                return Failure { RenderExit::usage, "'" + job.outputName + "' would replace its own input" };

            // Each output is compared with every earlier job's output, so a/take.wav and
            // b/take.wav going to out/take.wav are reported under both input names.
            for (const auto& other : jobs)
                if (other.output == job.output)
                    return Failure { RenderExit::usage, "'" + other.inputName + "' and '" + name + "' would both be written to '" + job.outputName + "'" };
        }

        jobs.push_back (std::move (job));
    }

    return jobs;
}
