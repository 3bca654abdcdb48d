// zelmor-render's run (see Renderer.h): what the options ask for, in the order the command has
// always done it. The rendering is FileRender's and the engine's, the printing RenderReport's.

#include "Renderer.h"

#include "AudioInput.h"
#include "WorkerPool.h"

#include "plugin/PluginProcessor.h"

#include <ostream>

namespace
{
    // Only the first input is opened: the engine is built for its channel count, sample rate and
    // the block size, and its latency is printed on one line. A file that cannot be read, one with
    // zero or more than two channels, and a null engine from make all end in the same message and
    // RenderExit::io.
    int printLatency (const RenderOptions& options, const juce::MemoryBlock& settings, std::ostream& out, std::ostream& err)
    {
        const auto name = options.inputs[0];
        const auto file = baseFolderOf (options).getChildFile (name);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto input = openAudioInput (formats, file, name);
        const auto& reader = input.reader;
        std::unique_ptr<OfflineEngine> engine;

        // Outside one or two channels no engine is made, so the check below reports the file as
        // unreadable.
        if (reader != nullptr && reader->numChannels >= 1 && reader->numChannels <= 2)
            engine = OfflineEngine::make (settings, (int) reader->numChannels, reader->sampleRate, options.blockSize);

        if (engine == nullptr)
        {
            err << "zelmor-render: cannot read '" << name << "' as mono or stereo WAV, AIFF or FLAC audio" << std::endl;
            return RenderExit::io;
        }

        out << engine->latency() << "\n";
        return RenderExit::ok;
    }

    std::variant<juce::MemoryBlock, RenderFailure> settingsOf (const RenderOptions& options)
    {
        return settingsBlock (options.preset, options.settings, baseFolderOf (options));
    }

    /** The work ahead, for the progress bar: every frame of every input, once per pass. */
    juce::int64 framesToRender (const RenderOptions& options, const std::vector<FileJob>& jobs)
    {
        juce::int64 totalFrames = 0;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (const auto& job : jobs)
            if (const auto input = openAudioInput (formats, job.input, job.inputName); input.reader != nullptr)
                totalFrames += input.reader->lengthInSamples * (options.matchLoudness ? 2 : 1);

        return totalFrames;
    }
}

// The settings are checked before the jobs are planned, so a bad preset or settings block is
// reported even when planning would fail too. The block itself is dropped here.
std::variant<std::vector<FileJob>, RenderFailure> checkRender (const RenderOptions& options)
{
    if (auto settings = settingsOf (options); std::holds_alternative<RenderFailure> (settings))
        return std::get<RenderFailure> (settings);

    return planJobs (options);
}

int runRender (const RenderOptions& options, std::ostream& out, std::ostream& err, bool showProgress)
{
    // Prints the failure as one error line and returns the failure's own status, not a fixed one.
    auto failWith = [&err] (const RenderFailure& failure) {
        err << errorLine (failure.message) << std::flush;
        return failure.status;
    };

    // Help and both lists are handled before any inputs are planned or settings are read, so they
    // need neither.
    if (options.showHelp)
    {
        out << renderUsage();
        return RenderExit::ok;
    }

    if (options.listParameters)
    {
        OrvantiAudioProcessor processor;

        // Only ranged parameters are described. Any other parameter is skipped silently.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                out << ParameterText::describe (*ranged) << "\n";

        return RenderExit::ok;
    }

    if (options.listPresets)
    {
        OrvantiAudioProcessor processor;
        processor.presetsHandler.refreshPresetList();

        for (const auto& preset : processor.presetsHandler.getPresets())
            out << preset.displayName() << "\n";

        return RenderExit::ok;
    }

    std::vector<FileJob> jobs;

    // --print-latency plans no jobs, so jobs stays empty and only the first input has to be
    // readable.
    if (! options.printLatency)
    {
        auto plan = planJobs (options);

        if (auto* failure = std::get_if<RenderFailure> (&plan))
            return failWith (*failure);

        jobs = std::move (std::get<std::vector<FileJob>> (plan));
    }

    // The settings as a state block: each file gets a processor of its own, made from it on the
    // thread that renders it.
    auto settingsOrFailure = settingsOf (options);

    // Here planning comes before the settings, so when both fail the run reports the planning
    // failure. checkRender reports the settings failure in that case.
    if (auto* failure = std::get_if<RenderFailure> (&settingsOrFailure))
        return failWith (*failure);

    const auto& settings = std::get<juce::MemoryBlock> (settingsOrFailure);

    if (options.printLatency)
        return printLatency (options, settings, out, err);

    const auto batch = options.outputDir.isNotEmpty();
    const auto folder = baseFolderOf (options).getChildFile (options.outputDir);

    // The output folder is made only in a batch, and before any file is rendered. If it cannot be
    // made, the run stops with RenderExit::io.
    if (batch && ! folder.createDirectory())
        return failWith ({ RenderExit::io, "cannot make the folder '" + options.outputDir + "'" });

    const auto totalFrames = framesToRender (options, jobs);
    // A --jobs value of zero or less means one thread per CPU, and the count never exceeds the
    // number of files. For example, 3 files on 8 CPUs run on 3 threads.
    const auto threads = (size_t) juce::jlimit (1, (int) jobs.size(), options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    // The workers add frames to this counter through renderFile while the calling thread reads it
    // to draw the bar.
    std::atomic<juce::int64> framesDone { 0 };

    // Results are printed in the order of the inputs, each as soon as it and those before it are done.
    ResultPrinter printer (out, err, jobs.size(), { batch, options.json, options.quiet, showProgress });

    // work runs on the worker threads. The add and progress callbacks run only on this thread, so
    // the printer is never touched from two threads.
    runOnWorkerPool (
        jobs.size(), threads,
        [&] (size_t i) { return resultOf (jobs[i], renderFile (options, settings, jobs[i], framesDone), options); },
        [&] (size_t i, FileResult result) { printer.add (i, std::move (result)); },
        [&] { printer.showProgress (framesDone.load(), totalFrames); });

    return printer.finish();
}

// Each call plans every job again and reads the settings again, then takes the index-th job.
// Failures come back inside the FileResult's err line instead of being printed.
FileResult renderBatchFile (const RenderOptions& options, size_t index, const juce::File& folder)
{
    auto failWith = [] (const RenderFailure& failure) { return FileResult { failure.status, {}, errorLine (failure.message) }; };

    // The index is checked before planning, so an index past the inputs yields RenderExit::usage.
    if (index >= (size_t) options.inputs.size())
        return failWith ({ RenderExit::usage, "no input " + juce::String (index) });

    auto plan = planJobs (options);

    if (auto* failure = std::get_if<RenderFailure> (&plan))
        return failWith (*failure);

    auto settings = settingsOf (options);

    if (auto* failure = std::get_if<RenderFailure> (&settings))
        return failWith (*failure);

    auto job = std::get<std::vector<FileJob>> (plan)[index];
    job.output = folder.getChildFile (job.output.getFileName());
    // This counter is used only to satisfy renderFile. Its progress is never shown.
    std::atomic<juce::int64> framesDone { 0 };
    return resultOf (job, renderFile (options, std::get<juce::MemoryBlock> (settings), job, framesDone), options);
}

int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress)
{
    const auto parsed = parseRenderCommandLine (args);

    // A parse failure prints the parser's message with a pointer to --help and returns
    // RenderExit::usage without running anything.
    if (parsed.error.isNotEmpty())
    {
        err << "zelmor-render: " << parsed.error << " (see --help)" << std::endl;
        return RenderExit::usage;
    }

    return runRender (parsed.options, out, err, showProgress);
}

int runRenderCommand (const std::vector<std::string>& raw, std::ostream& out, std::ostream& err, bool showProgress)
{
    juce::String error;
    const auto args = argumentsFromUtf8 (raw, error);

    // argumentsFromUtf8 signals failure with an empty result and fills error. That case gets the
    // same usage line as a parse failure.
    if (! args)
    {
        err << "zelmor-render: " << error << " (see --help)" << std::endl;
        return RenderExit::usage;
    }

    return runRenderCommand (*args, out, err, showProgress);
}
