#include "Renderer.h"

#include "plugin/PluginProcessor.h"

#include <ostream>

namespace
{
    struct Failure
    {
        int status;
        juce::String message;
    };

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
    std::optional<Failure> readPreset (OrvantiAudioProcessor& processor, const juce::String& preset, juce::MemoryBlock& data)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (preset);

        if (file.existsAsFile())
        {
            if (! PresetsHandler::readPresetFile (file, data))
                return Failure { RenderExit::io, "cannot read preset '" + preset + "' (or it is far too large to be one)" };

            return std::nullopt;
        }

        auto& handler = processor.presetsHandler;
        handler.populatePresetList (nullptr);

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

    /** Applies --preset and every --set through the parameter tree, as a host would. */
    std::optional<Failure> configure (OrvantiAudioProcessor& processor, const RenderOptions& options)
    {
        std::vector<std::pair<juce::RangedAudioParameter*, float>> values;

        for (const auto& [id, text] : options.settings)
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

        if (options.preset.isNotEmpty())
        {
            juce::MemoryBlock data;

            if (auto failure = readPreset (processor, options.preset, data))
                return failure;

            const auto xml = OrvantiAudioProcessor::parseStateBlock (data.getData(), (int) data.getSize());

            if (xml == nullptr || ! xml->hasTagName (processor.valueTreeState.state.getType()))
                return Failure { RenderExit::io, "'" + options.preset + "' is not a Zelmor preset" };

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

    bool useLayout (OrvantiAudioProcessor& processor, int numChannels)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return processor.setBusesLayout (layout);
    }

    class ProgressBar
    {
    public:
        ProgressBar (std::ostream& s, bool enabled) : stream (s), active (enabled) {}

        void show (juce::int64 done, juce::int64 total)
        {
            if (! active || total <= 0)
                return;

            const auto percent = (int) (100 * done / total);

            if (percent == lastPercent)
                return;

            lastPercent = percent;
            const auto filled = percent * width / 100;
            stream << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ')
                   << "] " << percent << "%" << std::flush;
        }

        void finish()
        {
            if (active && lastPercent >= 0)
                stream << "\r" << std::string ((size_t) width + 8, ' ') << "\r" << std::flush;
        }

    private:
        static constexpr int width = 40;
        std::ostream& stream;
        bool active;
        int lastPercent = -1;
    };

    /** Uncompressed audio whose header promises more frames than the file holds. */
    bool isCutShort (const juce::AudioFormatReader& reader, const juce::File& file, juce::AudioFormat& format)
    {
        if (format.isCompressed())
            return false;

        const auto bytesPerFrame = (juce::int64) reader.numChannels * (reader.bitsPerSample / 8);
        return reader.lengthInSamples * bytesPerFrame > file.getSize();
    }

    struct RenderResult
    {
        float peak = 0.0f;
        float minimumGain = 1.0f;
        bool written = true;
    };

    /** Streams the input through the processor into the writer. Aligned output drops the first
        `latency` frames and flushes the tail with silence, so it has as many frames as the input. */
    RenderResult render (OrvantiAudioProcessor& processor, juce::AudioFormatReader& reader,
                         juce::AudioFormatWriter& writer, const RenderOptions& options, ProgressBar& progress)
    {
        const auto numChannels = (int) reader.numChannels;
        const auto totalFrames = reader.lengthInSamples;
        const auto skip = options.raw ? 0 : (juce::int64) processor.getLatencySamples();

        juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
        juce::MidiBuffer midi;
        RenderResult result;

        juce::int64 readPosition = 0, produced = 0, written = 0;

        while (written < totalFrames)
        {
            const auto frames = (int) juce::jmin ((juce::int64) options.blockSize, totalFrames + skip - produced);
            buffer.setSize (numChannels, frames, false, false, true);
            buffer.clear();

            const auto toRead = (int) juce::jmin ((juce::int64) frames, totalFrames - readPosition);

            if (toRead > 0)
                reader.read (&buffer, 0, toRead, readPosition, true, true);

            readPosition += juce::jmax (0, toRead);

            processor.processBlock (buffer, midi);
            result.minimumGain = juce::jmin (result.minimumGain, processor.gainReduction.load());

            // The first `skip` frames are the latency; anything past the input's length is tail.
            const auto first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) frames, skip - produced);
            const auto count = (int) juce::jmin ((juce::int64) (frames - first), totalFrames - written);

            if (count > 0)
            {
                result.peak = juce::jmax (result.peak, buffer.getMagnitude (first, count));
                result.written = writer.writeFromAudioSampleBuffer (buffer, first, count) && result.written;
                written += count;
            }

            produced += frames;
            progress.show (written, totalFrames);
        }

        return result;
    }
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
        processor.presetsHandler.populatePresetList (nullptr);

        for (const auto& preset : processor.presetsHandler.getPresets())
            out << preset.displayName() << "\n";

        return RenderExit::ok;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inputFile = cwd.getChildFile (options.input);
    const auto outputFile = options.output.isNotEmpty() ? cwd.getChildFile (options.output) : juce::File();
    std::unique_ptr<juce::AudioFormat> outputFormat;

    if (! options.printLatency)
    {
        outputFormat = formatForOutput (outputFile);

        if (outputFormat == nullptr)
            return failWith ({ RenderExit::usage, "cannot tell the format of '" + options.output + "' (use .wav, .aif, .aiff or .flac)" });

        if (options.floatOutput && dynamic_cast<juce::WavAudioFormat*> (outputFormat.get()) == nullptr)
            return failWith ({ RenderExit::usage, "--float needs a .wav output" });
    }

    if (auto failure = configure (processor, options))
        return failWith (*failure);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (inputFile.existsAsFile() ? formats.createReaderFor (inputFile) : nullptr);

    if (reader == nullptr)
        return failWith ({ RenderExit::io, "cannot read '" + options.input + "' as WAV, AIFF or FLAC audio" });

    const auto numChannels = (int) reader->numChannels;

    // An interrupted copy or download: rendering it would pad the end with silence.
    auto* inputFormat = [&]() -> juce::AudioFormat*
    {
        for (auto* format : formats)
            if (format->getFormatName() == reader->getFormatName())
                return format;
        return nullptr;
    }();

    if (inputFormat != nullptr && isCutShort (*reader, inputFile, *inputFormat))
        return failWith ({ RenderExit::io, "'" + options.input + "' is truncated: its header promises "
                                               + juce::String (reader->lengthInSamples) + " frames that the file does not hold" });

    if (numChannels < 1 || numChannels > 2)
        return failWith ({ RenderExit::io, "'" + options.input + "' has " + juce::String (numChannels) + " channels; only mono and stereo are supported" });

    if (! useLayout (processor, numChannels))
        return failWith ({ RenderExit::io, "cannot set up " + juce::String (numChannels) + " channels" });

    processor.setRateAndBufferSizeDetails (reader->sampleRate, options.blockSize);
    processor.prepareToPlay (reader->sampleRate, options.blockSize);

    if (options.printLatency)
    {
        out << processor.getLatencySamples() << "\n";
        return RenderExit::ok;
    }

    // Render into a hidden sibling and rename it at the end, so that a failed run never leaves a
    // partial OUTPUT behind nor truncates an existing one.
    const auto temporary = outputFile.getSiblingFile ("." + outputFile.getFileName() + ".tmp-"
                                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    auto cleanUp = [&temporary] { temporary.deleteFile(); };

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);

        if (stream->openedOk())
        {
            const auto bits = options.floatOutput ? 32 : 24;
            writer.reset (outputFormat->createWriterFor (stream.get(), reader->sampleRate, (unsigned int) numChannels, bits, {}, 0));

            if (writer != nullptr)
                stream.release(); // the writer owns it now
        }
    }

    if (writer == nullptr)
    {
        cleanUp();
        return failWith ({ RenderExit::io, "cannot write '" + options.output + "'" });
    }

    ProgressBar progress (err, showProgress && ! options.quiet);
    auto result = render (processor, *reader, *writer, options, progress);
    progress.finish();

    writer.reset(); // finishes the file's header

    // A full disk can take part of the last write without reporting it: read the file back
    // and only let a complete one replace OUTPUT.
    if (result.written)
    {
        std::unique_ptr<juce::AudioFormatReader> check (outputFormat->createReaderFor (temporary.createInputStream().release(), true));
        result.written = check != nullptr && check->lengthInSamples == reader->lengthInSamples
                          && (int) check->numChannels == numChannels && ! isCutShort (*check, temporary, *outputFormat);
    }

    if (! result.written || ! temporary.moveFileTo (outputFile))
    {
        cleanUp();
        return failWith ({ RenderExit::io, "cannot write '" + options.output + "'" });
    }

    if (! options.quiet)
    {
        const auto peakDb = juce::Decibels::gainToDecibels (result.peak, -200.0f);
        const auto reductionDb = juce::Decibels::gainToDecibels (result.minimumGain, -200.0f);
        out << "peak " << juce::String (peakDb, 2) << " dBFS, gain reduction " << juce::String (reductionDb, 2) << " dB" << std::endl;
    }

    return RenderExit::ok;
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
