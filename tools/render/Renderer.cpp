#include "Renderer.h"

#include "AudioInput.h"
#include "Loudness.h"

#include "plugin/PluginProcessor.h"
#include "state/StateBlock.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <variant>

#include <unistd.h>

namespace
{
    using Failure = RenderFailure;

    std::unique_ptr<juce::AudioFormat> formatForOutput (const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();

        if (extension == ".wav")                          return std::make_unique<juce::WavAudioFormat>();
        if (extension == ".aif" || extension == ".aiff")  return std::make_unique<juce::AiffAudioFormat>();
        if (extension == ".flac")                         return std::make_unique<juce::FlacAudioFormat>();
        return nullptr;
    }

    /** A preset given as a path, or as "Bank/Name" of a program in the preset list (the
        factory programs included, whether or not they could be written to the preset folders). */
    std::optional<Failure> readPreset (OrvantiAudioProcessor& processor, const juce::String& preset, const juce::File& folder,
                                       juce::MemoryBlock& data)
    {
        const auto file = folder.getChildFile (preset);

        if (file.existsAsFile())
        {
            if (! PresetsHandler::readPresetFile (file, data))
                return Failure { RenderExit::io, "cannot read preset '" + preset + "' (or it is far too large to be one)" };

            return std::nullopt;
        }

        auto& handler = processor.presetsHandler;
        handler.refreshPresetList();

        for (int i = 0; i < (int) handler.getPresets().size(); ++i)
        {
            if (handler.getPresets()[(size_t) i].displayName() == preset)
            {
                if (! handler.readPreset (i, data))
                    return Failure { RenderExit::io, "cannot read preset '" + preset + "'" };

                return std::nullopt;
            }
        }

        return Failure { RenderExit::io, "no preset '" + preset + "': neither a file nor a program listed by --list-presets" };
    }

    /** One bar on standard error for the whole run: every file and, with --match-loudness, both
        passes over it. */
    class ProgressBar
    {
    public:
        ProgressBar (std::ostream& s, bool enabled) : stream (s), active (enabled) {}

        void show (juce::int64 done, juce::int64 total, const juce::String& label)
        {
            if (! active || total <= 0)
                return;

            const auto percent = (int) (100 * juce::jlimit ((juce::int64) 0, total, done) / total);

            if (percent == lastPercent && label == lastLabel)
                return;

            lastPercent = percent;
            lastLabel = label;
            const auto filled = percent * width / 100;
            stream << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ')
                   << "] " << percent << "%" << (label.isEmpty() ? "" : " ") << label << std::flush;
        }

        /** Takes the bar off the line, so that a result can be printed there. */
        void clear()
        {
            if (active && lastPercent >= 0)
                stream << "\r" << std::string ((size_t) width + 40, ' ') << "\r" << std::flush;

            lastPercent = -1;
        }

    private:
        static constexpr int width = 40;
        std::ostream& stream;
        bool active;
        int lastPercent = -1;
        juce::String lastLabel;
    };

    /** One input and where its render goes, with the names as the user gave them. */
    struct FileJob
    {
        juce::String inputName, outputName;
        juce::File input, output;
    };

    /** What became of one file. Loudness is in LUFS, LU and dBTP; silence measures minus infinity. */
    struct FileReport
    {
        int status = RenderExit::ok;
        juce::String error;
        float peak = 0.0f, minimumGain = 1.0f;
        double inputLufs = 0.0, outputLufs = 0.0, outputRange = 0.0, outputTruePeak = 0.0;
        std::optional<double> matchGainDb;   // with --match-loudness, unless either side is silent
        bool clipped = false;                // the matched output's true peak is above -1 dBTP in a fixed-point file
    };

    /** A matched output may peak up to here before a fixed-point file is said to clip. */
    constexpr double truePeakCeilingDbtp = -1.0;

    /** The processor for one file, with the run's settings, laid out and prepared for it. */
    struct PassResult
    {
        float peak = 0.0f;
        float minimumGain = 1.0f;
        bool written = true;
    };

    /** Streams the input through the processor, scaled by gain, into the writer when there is one.
        Aligned output drops the first `latency` frames and flushes the tail with silence, so it has
        as many frames as the input. The meters see the input as read and the output as written. */
    PassResult renderPass (OrvantiAudioProcessor& processor, juce::AudioFormatReader& reader, juce::AudioFormatWriter* writer,
                           const RenderOptions& options, float gain, LoudnessMeter* inputMeter, LoudnessMeter& outputMeter,
                           std::atomic<juce::int64>& framesDone)
    {
        const auto numChannels = (int) reader.numChannels;
        const auto totalFrames = reader.lengthInSamples;
        const auto skip = options.raw ? 0 : (juce::int64) processor.getLatencySamples();

        juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
        juce::MidiBuffer midi;
        PassResult result;

        juce::int64 readPosition = 0, produced = 0, written = 0;

        while (written < totalFrames)
        {
            const auto frames = (int) juce::jmin ((juce::int64) options.blockSize, totalFrames + skip - produced);
            buffer.setSize (numChannels, frames, false, false, true);
            buffer.clear();

            const auto toRead = (int) juce::jmin ((juce::int64) frames, totalFrames - readPosition);

            if (toRead > 0)
            {
                reader.read (&buffer, 0, toRead, readPosition, true, true);

                if (inputMeter != nullptr)
                    inputMeter->add (buffer, 0, toRead);
            }

            readPosition += juce::jmax (0, toRead);

            processor.processBlock (buffer, midi);
            result.minimumGain = juce::jmin (result.minimumGain, processor.gainReduction.load());

            // The first `skip` frames are the latency; anything past the input's length is tail.
            const auto first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) frames, skip - produced);
            const auto count = (int) juce::jmin ((juce::int64) (frames - first), totalFrames - written);

            if (count > 0)
            {
                if (gain != 1.0f)
                    buffer.applyGain (first, count, gain);

                outputMeter.add (buffer, first, count);
                result.peak = juce::jmax (result.peak, buffer.getMagnitude (first, count));

                if (writer != nullptr)
                    result.written = writer->writeFromAudioSampleBuffer (buffer, first, count) && result.written;

                written += count;
                framesDone += count;
            }

            produced += frames;
        }

        return result;
    }

    /** A name for the file being written next to `output`, unique to this process and call. */
    juce::File temporaryFor (const juce::File& output)
    {
        static std::atomic<juce::uint32> serial { 0 };
        return output.getSiblingFile ("." + output.getFileName() + ".tmp-" + juce::String ((int) getpid()) + "-"
                                      + juce::String::toHexString ((juce::int64) serial++));
    }

    /** Renders one file as a single render always did: checked input, a temporary file that only
        replaces OUTPUT once it reads back complete, nothing partial left behind. */
    FileReport renderFile (const RenderOptions& options, const juce::MemoryBlock& settings, const FileJob& job,
                           std::atomic<juce::int64>& framesDone)
    {
        FileReport report;

        auto fail = [&report] (int status, const juce::String& message)
        {
            report.status = status;
            report.error = message;
            return report;
        };

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto input = openAudioInput (formats, job.input, job.inputName);

        if (input.reader == nullptr)
            return fail (RenderExit::io, input.error);

        auto& reader = input.reader;
        const auto numChannels = (int) reader->numChannels;
        const auto sampleRate = reader->sampleRate;

        if (numChannels < 1 || numChannels > 2)
            return fail (RenderExit::io, "'" + job.inputName + "' has " + juce::String (numChannels) + " channels; only mono and stereo are supported");

        auto prepared = [&]() { return makeRenderProcessor (settings, numChannels, sampleRate, options.blockSize); };
        auto processor = prepared();

        if (processor == nullptr)
            return fail (RenderExit::io, "cannot set up " + juce::String (numChannels) + " channels");

        std::optional<LoudnessMeter> inputMeter;
        inputMeter.emplace (numChannels, sampleRate, options.blockSize, false);
        auto gain = 1.0f;

        // Matching needs the output's loudness before the output is written: a first pass measures
        // it, and the second, from a fresh processor, renders exactly the same audio scaled.
        if (options.matchLoudness)
        {
            LoudnessMeter unmatched (numChannels, sampleRate, options.blockSize, false);
            renderPass (*processor, *reader, nullptr, options, 1.0f, &*inputMeter, unmatched, framesDone);

            report.inputLufs = inputMeter->integratedLufs();
            const auto outputLufs = unmatched.integratedLufs();

            if (std::isfinite (report.inputLufs) && std::isfinite (outputLufs))
            {
                report.matchGainDb = report.inputLufs - outputLufs;
                gain = (float) std::pow (10.0, *report.matchGainDb / 20.0);
            }

            inputMeter.reset();
            processor = prepared();
        }

        auto outputFormat = formatForOutput (job.output);
        jassert (outputFormat != nullptr); // checked for every file before any is rendered

        const auto temporary = temporaryFor (job.output);
        auto cannotWrite = [&]
        {
            temporary.deleteFile();
            return fail (RenderExit::io, "cannot write '" + job.outputName + "'");
        };

        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            auto stream = std::make_unique<juce::FileOutputStream> (temporary);

            if (stream->openedOk())
            {
                const auto bits = options.floatOutput ? 32 : 24;
                writer.reset (outputFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

                if (writer != nullptr)
                    stream.release(); // the writer owns it now
            }
        }

        if (writer == nullptr)
            return cannotWrite();

        LoudnessMeter outputMeter (numChannels, sampleRate, options.blockSize, true);
        auto result = renderPass (*processor, *reader, writer.get(), options, gain, inputMeter ? &*inputMeter : nullptr, outputMeter, framesDone);
        writer.reset(); // finishes the file's header

        // A full disk can take part of the last write without reporting it: read the file back
        // and only let a complete one replace OUTPUT.
        if (result.written)
        {
            std::unique_ptr<juce::AudioFormatReader> check (outputFormat->createReaderFor (temporary.createInputStream().release(), true));
            result.written = check != nullptr && check->lengthInSamples == reader->lengthInSamples
                              && (int) check->numChannels == numChannels && ! isCutShort (*check, temporary, *outputFormat);
        }

        if (! result.written || ! temporary.moveFileTo (job.output))
            return cannotWrite();

        if (inputMeter)
            report.inputLufs = inputMeter->integratedLufs();

        report.peak = result.peak;
        report.minimumGain = result.minimumGain;
        report.outputLufs = outputMeter.integratedLufs();
        report.outputRange = outputMeter.rangeLu();
        report.outputTruePeak = outputMeter.truePeakDbtp();
        report.clipped = report.matchGainDb.has_value() && ! options.floatOutput && report.outputTruePeak > truePeakCeilingDbtp;
        return report;
    }

    //==============================================================================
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
        auto text = "peak " + decibels (juce::Decibels::gainToDecibels (report.peak, -200.0f), 2) + " dBFS"
                  + ", gain reduction " + decibels (juce::Decibels::gainToDecibels (report.minimumGain, -200.0f), 2) + " dB"
                  + ", loudness " + decibels (report.inputLufs, 1) + " LUFS in, " + decibels (report.outputLufs, 1) + " LUFS out"
                  + ", range " + decibels (report.outputRange, 1) + " LU"
                  + ", true peak " + decibels (report.outputTruePeak, 1) + " dBTP";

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
            if (c == '"' || c == '\\')          quoted << '\\' << c;
            else if (c == '\n')                 quoted << "\\n";
            else if (c == '\t')                 quoted << "\\t";
            else if (c < 0x20 || c == 0x7f)     quoted << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
            else                                quoted << c;
        }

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

        if (report.status != RenderExit::ok)
            return json + ", \"error\": " + jsonString (report.error) + "}";

        json << ", \"peak_dbfs\": " << jsonNumber (juce::Decibels::gainToDecibels (report.peak, -200.0f))
             << ", \"gain_reduction_db\": " << jsonNumber (juce::Decibels::gainToDecibels (report.minimumGain, -200.0f))
             << ", \"input_lufs\": " << jsonNumber (report.inputLufs)
             << ", \"output_lufs\": " << jsonNumber (report.outputLufs)
             << ", \"output_lra\": " << jsonNumber (report.outputRange)
             << ", \"output_true_peak_dbtp\": " << jsonNumber (report.outputTruePeak);

        if (matching)
            json << ", \"match_gain_db\": " << jsonNumber (report.matchGainDb.value_or (std::nan (""))) << ", \"clipped\": " << (report.clipped ? "true" : "false");

        return json + "}";
    }

    //==============================================================================
    /** Applies --preset and every --set through the parameter tree, as a host would. */
    /** Where each input goes, checked before anything is rendered: a format for every output,
        --float only into WAV, and no output written twice or over its own input. */
    std::variant<std::vector<FileJob>, Failure> planJobs (const RenderOptions& options)
    {
        const auto cwd = baseFolderOf (options);
        const auto batch = options.outputDir.isNotEmpty();
        const auto folder = cwd.getChildFile (options.outputDir);
        std::vector<FileJob> jobs;

        for (const auto& name : options.inputs)
        {
            FileJob job { name, options.output, cwd.getChildFile (name), {} };

            if (batch)
            {
                auto fileName = job.input.getFileName();

                if (options.format.isNotEmpty())
                    fileName = job.input.getFileNameWithoutExtension() + "." + options.format;

                job.output = folder.getChildFile (fileName);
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
                if (job.output == job.input)
                    return Failure { RenderExit::usage, "'" + job.outputName + "' would replace its own input" };

                for (const auto& other : jobs)
                    if (other.output == job.output)
                        return Failure { RenderExit::usage, "'" + other.inputName + "' and '" + name + "' would both be written to '" + job.outputName + "'" };
            }

            jobs.push_back (std::move (job));
        }

        return jobs;
    }

    int printLatency (const RenderOptions& options, const juce::MemoryBlock& settings, std::ostream& out, std::ostream& err)
    {
        const auto name = options.inputs[0];
        const auto file = baseFolderOf (options).getChildFile (name);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto input = openAudioInput (formats, file, name);
        const auto& reader = input.reader;
        std::unique_ptr<OrvantiAudioProcessor> processor;

        if (reader != nullptr && reader->numChannels >= 1 && reader->numChannels <= 2)
            processor = makeRenderProcessor (settings, (int) reader->numChannels, reader->sampleRate, options.blockSize);

        if (processor == nullptr)
        {
            err << "zelmor-render: cannot read '" << name << "' as mono or stereo WAV, AIFF or FLAC audio" << std::endl;
            return RenderExit::io;
        }

        out << processor->getLatencySamples() << "\n";
        return RenderExit::ok;
    }
}

std::unique_ptr<OrvantiAudioProcessor> makeRenderProcessor (const juce::MemoryBlock& settings, int numChannels,
                                                       double sampleRate, int blockSize)
{
    auto processor = std::make_unique<OrvantiAudioProcessor>();
    processor->setStateInformation (settings.getData(), (int) settings.getSize());

    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor->setBusesLayout (layout))
        return nullptr;

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

std::optional<RenderFailure> configureProcessor (OrvantiAudioProcessor& processor, const juce::String& preset,
                                                const std::vector<std::pair<juce::String, juce::String>>& settings,
                                                const juce::File& folder)
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;

    for (const auto& [id, text] : settings)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);

        if (parameter == nullptr)
            return Failure { RenderExit::usage, "unknown parameter '" + id + "' (see --list-params)" };

        juce::String error;
        const auto value = ParameterText::parseValue (*parameter, text, error);

        if (! value)
            return Failure { RenderExit::usage, error };

        values.emplace_back (parameter, *value);
    }

    if (preset.isNotEmpty())
    {
        juce::MemoryBlock data;

        if (auto failure = readPreset (processor, preset, folder, data))
            return failure;

        if (StateBlock::read (data.getData(), (int) data.getSize()) == nullptr)
            return Failure { RenderExit::io, "'" + preset + "' is not a Zelmor preset" };

        processor.setStateInformation (data.getData(), (int) data.getSize());
    }

    for (auto& [parameter, value] : values)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }

    return std::nullopt;
}

std::optional<RenderFailure> checkRender (const RenderOptions& options)
{
    OrvantiAudioProcessor processor;

    if (auto failure = configureProcessor (processor, options.preset, options.settings, baseFolderOf (options)))
        return failure;

    if (auto planned = planJobs (options); std::holds_alternative<Failure> (planned))
        return std::get<Failure> (planned);

    return std::nullopt;
}

int runRender (const RenderOptions& options, std::ostream& out, std::ostream& err, bool showProgress)
{
    auto failWith = [&err] (const Failure& failure)
    {
        err << "zelmor-render: " << failure.message << std::endl;
        return failure.status;
    };

    if (options.showHelp)
    {
        out << renderUsage();
        return RenderExit::ok;
    }

    // This processor lists, checks the settings and turns them into a state block; each file then
    // gets a processor of its own, made from that block on the thread that renders it.
    OrvantiAudioProcessor processor;

    if (options.listParameters)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                out << ParameterText::describe (*ranged) << "\n";

        return RenderExit::ok;
    }

    if (options.listPresets)
    {
        processor.presetsHandler.refreshPresetList();

        for (const auto& preset : processor.presetsHandler.getPresets())
            out << preset.displayName() << "\n";

        return RenderExit::ok;
    }

    std::vector<FileJob> jobs;

    if (! options.printLatency)
    {
        auto plan = planJobs (options);

        if (auto* failure = std::get_if<Failure> (&plan))
            return failWith (*failure);

        jobs = std::move (std::get<std::vector<FileJob>> (plan));
    }

    if (auto failure = configureProcessor (processor, options.preset, options.settings, baseFolderOf (options)))
        return failWith (*failure);

    juce::MemoryBlock settings;
    processor.getStateInformation (settings);

    if (options.printLatency)
        return printLatency (options, settings, out, err);

    const auto batch = options.outputDir.isNotEmpty();
    const auto folder = baseFolderOf (options).getChildFile (options.outputDir);

    if (batch && ! folder.createDirectory())
        return failWith ({ RenderExit::io, "cannot make the folder '" + options.outputDir + "'" });

    // The work ahead, for the progress bar: every frame of every input, once per pass.
    juce::int64 totalFrames = 0;
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (const auto& job : jobs)
            if (const auto input = openAudioInput (formats, job.input, job.inputName); input.reader != nullptr)
                totalFrames += input.reader->lengthInSamples * (options.matchLoudness ? 2 : 1);
    }

    const auto numJobs = (size_t) juce::jlimit (1, (int) jobs.size(), options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    std::vector<std::optional<FileReport>> reports (jobs.size());
    std::atomic<size_t> nextJob { 0 };
    std::atomic<juce::int64> framesDone { 0 };
    std::mutex reportsLock;
    std::condition_variable reportArrived;

    std::vector<std::thread> workers;

    for (size_t w = 0; w < numJobs; ++w)
    {
        workers.emplace_back ([&]
        {
            for (auto i = nextJob++; i < jobs.size(); i = nextJob++)
            {
                auto report = renderFile (options, settings, jobs[i], framesDone);
                {
                    const std::lock_guard<std::mutex> lock (reportsLock);
                    reports[i] = std::move (report);
                }
                reportArrived.notify_one();
            }
        });
    }

    // Results are printed in the order of the inputs, each as soon as it and those before it are done.
    ProgressBar progress (err, showProgress && ! options.quiet);
    size_t printed = 0, failed = 0;

    while (printed < jobs.size())
    {
        std::unique_lock<std::mutex> lock (reportsLock);
        reportArrived.wait_for (lock, std::chrono::milliseconds (100), [&] { return reports[printed].has_value(); });

        for (; printed < jobs.size() && reports[printed].has_value(); ++printed)
        {
            const auto& job = jobs[printed];
            const auto& report = *reports[printed];
            progress.clear();

            if (report.status != RenderExit::ok)
            {
                ++failed;
                err << "zelmor-render: " << report.error << std::endl;
            }

            if (options.json)
                out << jsonOf (job, report, options.matchLoudness) << std::endl;
            else if (report.status == RenderExit::ok && ! options.quiet)
                out << (batch ? job.inputName + " -> " + job.outputName + ": " : juce::String()) << summaryOf (report) << std::endl;
        }

        if (batch)
            progress.show (framesDone.load(), totalFrames, juce::String (printed) + "/" + juce::String (jobs.size()) + " files");
        else
            progress.show (framesDone.load(), totalFrames, {});
    }

    for (auto& worker : workers)
        worker.join();

    progress.clear();

    if (batch && ! options.quiet)
        (options.json ? err : out) << (jobs.size() - failed) << " done, " << failed << " failed" << std::endl;

    if (failed == 0)
        return RenderExit::ok;

    // A single file keeps its own status; a batch with any failure ends with 2.
    return batch ? RenderExit::io : reports.front()->status;
}

int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress)
{
    const auto parsed = parseRenderCommandLine (args);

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

    if (! args)
    {
        err << "zelmor-render: " << error << " (see --help)" << std::endl;
        return RenderExit::usage;
    }

    return runRenderCommand (*args, out, err, showProgress);
}
