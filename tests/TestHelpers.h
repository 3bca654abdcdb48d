#pragma once

#include "EngagedSettings.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace test
{
    using Signal = std::vector<std::vector<float>>; // [channel][sample]

    inline std::unique_ptr<OrvantiAudioProcessor> makeProcessor (int numChannels = 2)
    {
        auto processor = std::make_unique<OrvantiAudioProcessor>();
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (processor->setBusesLayout (layout));
        return processor;
    }

    inline std::unique_ptr<OrvantiAudioProcessor> makePrepared (double sampleRate, int blockSize, int numChannels = 2)
    {
        auto processor = makeProcessor (numChannels);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    /** Sets a parameter in its own units, the way a host or the editor does. */
    inline void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
    {
        auto& tree = dynamic_cast<OrvantiAudioProcessor&> (processor).valueTreeState;
        auto* parameter = tree.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    inline float getParameter (OrvantiAudioProcessor& processor, const juce::String& id)
    {
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    inline Signal sine (int numChannels, int numSamples, double frequency, double sampleRate, float amplitude)
    {
        Signal signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (auto& channel : signal)
            for (int i = 0; i < numSamples; ++i)
                channel[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        return signal;
    }

    inline Signal noise (int numChannels, int numSamples, float amplitude, juce::int64 seed = 1)
    {
        juce::Random random (seed);
        Signal signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (auto& channel : signal)
            for (auto& sample : channel)
                sample = amplitude * (2.0f * random.nextFloat() - 1.0f);

        return signal;
    }

    /** Runs a whole signal through the processor in blocks whose sizes follow blockSizes, over
        and over: one size, or a host that changes its block size as it goes. */
    inline Signal process (juce::AudioProcessor& processor, const Signal& input, const std::vector<int>& blockSizes)
    {
        const auto numChannels = (int) input.size();
        const auto numSamples = (int) input[0].size();
        Signal output = input;
        juce::AudioBuffer<float> buffer (numChannels, *std::max_element (blockSizes.begin(), blockSizes.end()));
        juce::MidiBuffer midi;

        for (int start = 0, block = 0; start < numSamples; ++block)
        {
            const auto n = juce::jmin (blockSizes[(size_t) block % blockSizes.size()], numSamples - start);
            buffer.setSize (numChannels, n, false, false, true);

            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + start, n);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < numChannels; ++c)
                std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].begin() + start);

            start += n;
        }

        return output;
    }

    inline Signal process (juce::AudioProcessor& processor, const Signal& input, int blockSize)
    {
        return process (processor, input, std::vector<int> { blockSize });
    }

    inline float peak (const std::vector<float>& samples, size_t from = 0)
    {
        float result = 0.0f;

        for (size_t i = from; i < samples.size(); ++i)
            result = std::max (result, std::abs (samples[i]));

        return result;
    }

    /** Whether every sample is a finite number. */
    inline bool allFinite (const Signal& signal)
    {
        for (auto& channel : signal)
            for (auto sample : channel)
                if (! std::isfinite (sample))
                    return false;

        return true;
    }

    inline bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    template <typename Unit, typename = void>
    struct TakesChannelCount : std::false_type {};
    template <typename Unit>
    struct TakesChannelCount<Unit, std::void_t<decltype (std::declval<Unit&>().process ((StereoSample*) nullptr, 0, 0))>>
        : std::true_type {};

    /** Runs a unit of the engine (which works on interleaved frames) over count samples of one
        or two planar channels from start, in place, a stack-sized chunk at a time. */
    template <typename Unit>
    void processPlanar (Unit& unit, juce::AudioBuffer<double>& buffer, int start = 0, int count = -1)
    {
        const auto numChannels = juce::jmin (2, buffer.getNumChannels());
        double* channels[] = { buffer.getWritePointer (0, start), numChannels > 1 ? buffer.getWritePointer (1, start) : nullptr };
        constexpr int chunkSize = 64;
        StereoSample chunk[chunkSize];

        for (int done = 0, total = count < 0 ? buffer.getNumSamples() - start : count; done < total; done += chunkSize)
        {
            const auto n = juce::jmin (chunkSize, total - done);
            double* const offset[] = { channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr };
            stereo::interleave (chunk, offset, numChannels, n);

            if constexpr (TakesChannelCount<Unit>::value)
                unit.process (chunk, n, numChannels);
            else
                unit.process (chunk, n);

            stereo::deinterleave (offset, numChannels, chunk, n);
        }
    }

    /** While it lives, writes past a file size fail as they do on a full disk (the signal that
        would end the process is ignored, so the write call reports the failure). */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previous);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { bytes, previous.rlim_max };
            EXPECT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
        }

        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };

    /** While it lives, the process runs in another locale, as a host built on Qt or GTK runs in the
        user's: LC_ALL is set as those hosts set it at start. */
    class ScopedLocale
    {
    public:
        explicit ScopedLocale (const char* name)
            : previous (std::setlocale (LC_ALL, nullptr)), active (std::setlocale (LC_ALL, name) != nullptr) {}

        ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }

        /** Whether the locale exists here (scripts/install-deps.sh makes de_DE.UTF-8). */
        [[nodiscard]] bool isActive() const noexcept { return active; }

    private:
        std::string previous;
        bool active;
    };

    /** The locale the tests use for a decimal comma. */
    inline constexpr const char* decimalCommaLocale = "de_DE.UTF-8";

    /** A program's exit status and everything it wrote (standard output and error together). */
    struct ProcessRun
    {
        int exitCode;
        juce::String output;
    };

    inline ProcessRun runProcess (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, "could not start " + command[0] };

        auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), text };
    }

    /** Writes a signal as WAV, AIFF or FLAC (after the file's extension), 32-bit unless told. */
    inline void writeAudio (const juce::File& file, const Signal& signal, double rate, int bits = 32)
    {
        file.deleteFile(); // a FileOutputStream would append to it
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormat> format;

        if (file.hasFileExtension (".flac")) format = std::make_unique<juce::FlacAudioFormat>();
        else if (file.hasFileExtension (".aif;.aiff")) format = std::make_unique<juce::AiffAudioFormat>();
        else format = std::make_unique<juce::WavAudioFormat>();

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned) signal.size(), bits, {}, 0));
        ASSERT_NE (writer, nullptr) << file.getFullPathName();
        stream.release();

        std::vector<const float*> channels;
        for (auto& c : signal)
            channels.push_back (c.data());

        writer->writeFromFloatArrays (channels.data(), (int) channels.size(), (int) signal[0].size());
    }

    /** An audio file as it reads back: its samples and format. */
    struct Audio
    {
        Signal signal;
        double rate = 0;
        unsigned bits = 0;
        bool isFloat = false;
    };

    inline Audio readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Audio audio;

        if (reader == nullptr)
            return audio;

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        audio.signal.resize ((size_t) buffer.getNumChannels());

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            audio.signal[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());

        audio.rate = reader->sampleRate;
        audio.bits = reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        return audio;
    }

    /** Whether an X display is there (the tests that put windows on screen run under xvfb-run). */
    inline bool haveDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    /** A left-button press (or release) at a position in a component, from the main mouse. */
    inline juce::MouseEvent pressAt (juce::Component& component, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
                 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false };
    }

    /** Magnitude response of a biquad coefficient set at one frequency. */
    inline double magnitudeAt (const juce::dsp::IIR::Coefficients<double>& coefficients, double frequency, double sampleRate)
    {
        return coefficients.getMagnitudeForFrequency (frequency, sampleRate);
    }
}
