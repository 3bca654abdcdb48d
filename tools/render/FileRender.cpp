// One file through the offline engine (see FileRender.h).

#include "FileRender.h"

#include "AudioInput.h"
#include "Loudness.h"
#include "OutputFile.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
    // Holds what one pass saw: the largest output magnitude after gain, the lowest gainReduction
    // read from the processor, and whether every write succeeded.
    struct PassResult
    {
        float peak = 0.0f;
        float minimumGain = 1.0f;
        bool written = true;
    };

    /** Streams the input through the engine, scaled by gain, into the writer when there is one.
        The meters see the input as read and the output as written. */
    PassResult renderPass (OfflineEngine& engine, juce::AudioFormatReader& reader, juce::AudioFormatWriter* writer,
                           const RenderOptions& options, float gain, LoudnessMeter* inputMeter, LoudnessMeter& outputMeter,
                           std::atomic<juce::int64>& framesDone)
    {
        PassResult result;
        juce::int64 readPosition = 0;

        auto read = [&] (juce::AudioBuffer<float>& buffer, int frames) {
            reader.read (&buffer, 0, frames, readPosition, true, true);
            readPosition += frames;

            if (inputMeter != nullptr)
                inputMeter->add (buffer, 0, frames);
        };

        auto write = [&] (juce::AudioBuffer<float>& buffer, int first, int count) {
            // The gain reduction is read on every sink call, including latency-only blocks where
            // count is zero.
            result.minimumGain = juce::jmin (result.minimumGain, engine.processor().gainReduction.load());

            if (count > 0)
            {
                if (gain != 1.0f)
                    buffer.applyGain (first, count, gain);

                outputMeter.add (buffer, first, count);
                result.peak = juce::jmax (result.peak, buffer.getMagnitude (first, count));

                // The write comes first in the expression so it still runs after an earlier
                // failure, and once written is false it stays false.
                if (writer != nullptr)
                    result.written = writer->writeFromAudioSampleBuffer (buffer, first, count) && result.written;

                framesDone += count;
            }
        };

        // The input length comes from the reader's header, and latency alignment is skipped when
        // options.raw is set.
        engine.render (reader.lengthInSamples, ! options.raw, read, write);
        return result;
    }
}

FileReport renderFile (const RenderOptions& options, const juce::MemoryBlock& settings, const FileJob& job,
                       std::atomic<juce::int64>& framesDone)
{
    FileReport report;

    // Stores the status and message, then returns a copy of the report with whatever fields were
    // already filled.
    auto fail = [&report] (int status, const juce::String& message) {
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

    // Builds an engine from the same settings block each time, so the matched pass starts from the
    // same state as the measuring pass.
    auto prepared = [&]() { return OfflineEngine::make (settings, numChannels, sampleRate, options.blockSize); };
    auto engine = prepared();

    if (engine == nullptr)
        return fail (RenderExit::io, "cannot set up " + juce::String (numChannels) + " channels");

    // The input meter is optional so it can be dropped after the measuring pass, and the second
    // pass then does not measure the input again.
    std::optional<LoudnessMeter> inputMeter;
    inputMeter.emplace (numChannels, sampleRate, options.blockSize, false);
    auto gain = 1.0f;

    // Matching needs the output's loudness before the output is written: a first pass measures
    // it, and the second, from a fresh engine, renders exactly the same audio scaled.
    if (options.matchLoudness)
    {
        LoudnessMeter unmatched (numChannels, sampleRate, options.blockSize, false);
        // The first pass writes nothing and applies no gain; it only feeds the two meters.
        renderPass (*engine, *reader, nullptr, options, 1.0f, &*inputMeter, unmatched, framesDone);

        report.inputLufs = inputMeter->integratedLufs();
        const auto outputLufs = unmatched.integratedLufs();

        // A silent side measures minus infinity, so matchGainDb stays empty and gain stays 1. For
        // example, an input of -20 LUFS and an output of -14 LUFS give -6 dB, which is a gain of
        // about 0.501.
        if (std::isfinite (report.inputLufs) && std::isfinite (outputLufs))
        {
            report.matchGainDb = report.inputLufs - outputLufs;
            gain = (float) std::pow (10.0, *report.matchGainDb / 20.0);
        }

        inputMeter.reset();
        // renderPass reads from position 0 by explicit position, so the same reader can be used
        // again for the second pass.
        engine = prepared();
    }

    OutputFile output (job.output);
    auto* writer = output.open (sampleRate, numChannels, options.floatOutput ? 32 : 24);

    auto cannotWrite = [&] { return fail (RenderExit::io, "cannot write '" + job.outputName + "'"); };

    if (writer == nullptr)
        return cannotWrite();

    LoudnessMeter outputMeter (numChannels, sampleRate, options.blockSize, true);
    const auto result = renderPass (*engine, *reader, writer, options, gain, inputMeter ? &*inputMeter : nullptr, outputMeter, framesDone);

    // commit is told whether every write succeeded, along with the length and channel count the
    // output should have.
    if (! output.commit (result.written, reader->lengthInSamples, numChannels))
        return cannotWrite();

    // This is set only when no matching was done; with matching, inputLufs already comes from the
    // first pass.
    if (inputMeter)
        report.inputLufs = inputMeter->integratedLufs();

    report.peak = result.peak;
    report.minimumGain = result.minimumGain;
    report.outputLufs = outputMeter.integratedLufs();
    report.outputRange = outputMeter.rangeLu();
    report.outputTruePeak = outputMeter.truePeakDbtp();
    // Clipping is only flagged for matched, fixed-point output. For example, a true peak of -0.5
    // dBTP is above the -1 ceiling; a float file can hold that level without clipping.
    report.clipped = report.matchGainDb.has_value() && ! options.floatOutput && report.outputTruePeak > truePeakCeilingDbtp;
    return report;
}
