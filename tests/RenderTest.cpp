// zelmor-render as users script it: the real binary, real files, exit codes and messages.

#include "RenderCommandLine.h"
#include "Renderer.h"
#include "TestAudioFiles.h"
#include "TestEnvironment.h"
#include "TestProcessor.h"

#include <numeric>
#include <sstream>
#include <regex>
#include <set>

namespace
{
    // Runs the built zelmor-render binary with the given arguments and hands back its exit code
    // and output (standard error is mixed in), so each test sees exactly what a script would.
    test::ProcessRun render (const juce::StringArray& args)
    {
        juce::StringArray command { ZELMOR_RENDER_PATH };
        command.addArray (args);
        return test::runProcess (command);
    }

    // Each test gets a folder of its own for inputs and outputs; SetUp makes it and TearDown
    // deletes it with everything the tool wrote.
    class RenderTest : public ::testing::Test
    {
    protected:
        // Serves only as a unique path: SetUp creates a directory at that path rather than using
        // it as a file.
        juce::TemporaryFile folderName;
        juce::File folder;

        void SetUp() override
        {
            folder = folderName.getFile();
            // An ASSERT in SetUp stops the test, so no test runs without its folder.
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        // Full path strings, because the tool gets its file names as command-line arguments.
        juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

        juce::File writeAudio (const juce::String& name, const test::Signal& signal, double rate, int bits = 32)
        {
            const auto file = folder.getChildFile (name);
            test::writeAudio (file, signal, rate, bits);
            return file;
        }

        test::Audio readAudio (const juce::String& name) { return test::readAudio (folder.getChildFile (name)); }

        // The latency depends on the sample rate, so the expected figure comes from a processor
        // prepared at the same rate as the file the tool reads.
        int latencyAt (double rate)
        {
            return test::makePrepared (rate, 512)->getLatencySamples();
        }

        /** The JSON objects among the lines of a run (standard error is mixed in). */
        static std::vector<juce::var> jsonLines (const test::ProcessRun& run)
        {
            // Only lines that begin with "{" are parsed, so messages on standard error between
            // them are skipped; objects keep the order of the lines.
            std::vector<juce::var> objects;

            for (const auto& line : juce::StringArray::fromLines (run.output))
                if (line.startsWith ("{"))
                    objects.push_back (juce::JSON::parse (line));

            return objects;
        }
    };

    /** Integrated loudness (LUFS) after ITU-R BS.1770-4 at 48 kHz, written from the recommendation
        and not from libebur128, which the renderer uses: its K-weighting coefficients for 48 kHz,
        400 ms blocks overlapping by 75 %, the absolute gate at -70 LUFS and the relative gate
        10 LU below the loudness of the blocks above it. Every channel weighs 1. */
    double integratedLoudness (const test::Signal& signal)
    {
        // Coefficients of one direct-form-I section, with a0 already normalised to 1.
        struct Biquad
        {
            double b0, b1, b2, a1, a2;
        };
        constexpr Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        constexpr Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

        // Every channel is taken to be as long as the first.
        const auto length = signal[0].size();
        std::vector<double> squares (length, 0.0); // K-weighted power, summed over channels

        for (const auto& channel : signal)
        {
            // Copied to double so both filter stages run in double precision; the copy is filtered
            // in place.
            std::vector<double> x (channel.begin(), channel.end());

            // The shelf runs first and the high-pass then filters its output; each stage starts
            // from zero state, as the signal is taken to start from silence.
            for (const auto& f : { shelf, highPass })
            {
                double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

                for (auto& v : x)
                {
                    // y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2]; the four
                    // history values then shift by one sample.
                    const auto y = f.b0 * v + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
                    x2 = x1;
                    x1 = v;
                    y2 = y1;
                    y1 = y;
                    v = y;
                }
            }

            // The squares of all channels are added sample by sample, which is the per-channel
            // weight of 1.
            for (size_t i = 0; i < length; ++i)
                squares[i] += x[i] * x[i];
        }

        constexpr size_t block = 19200, step = 4800; // 400 ms and 100 ms at 48 kHz
        std::vector<double> powers;

        // Only whole blocks count, so a signal shorter than 19200 samples gives none. For 96000
        // samples the blocks start at 0, 4800, … 76800: (96000 − 19200) / 4800 + 1 = 17 blocks.
        for (size_t start = 0; start + block <= length; start += step)
            powers.push_back (std::accumulate (squares.begin() + (long) start, squares.begin() + (long) (start + block), 0.0) / block);

        // A power of 0 gives −inf, which no gate passes.
        auto loudness = [] (double power) { return -0.691 + 10.0 * std::log10 (power); };
        // Mean power of the blocks whose loudness is above the gate; with no such block it returns
        // 0.0, whose loudness is −inf, which is how silence comes out as no loudness at all.
        auto gatedMean = [&] (double gate) {
            double sum = 0;
            int count = 0;

            for (auto p : powers)
                if (loudness (p) > gate)
                {
                    sum += p;
                    ++count;
                }

            return count > 0 ? sum / count : 0.0;
        };

        // Two passes: the mean above the absolute gate fixes the relative gate, and the max keeps
        // the final gate from falling below −70 LUFS.
        const auto relativeGate = loudness (gatedMean (-70.0)) - 10.0;
        return loudness (gatedMean (std::max (-70.0, relativeGate)));
    }
}

// Each line is tab-separated: ID, name, range and default; the expected lines show the three kinds
// of range, a toggle as "0|1", a number as "min..max" and a choice as its names joined by "|".
TEST_F (RenderTest, ListsTheEighteenParameters)
{
    const auto run = render ({ "--list-params" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto lines = juce::StringArray::fromLines (run.output.trim());
    ASSERT_EQ (lines.size(), 18);
    EXPECT_EQ (lines[0], "byp\tBypass unit\t0|1\t0");
    EXPECT_EQ (lines[4], "tun\tTransformer tuning (Hz)\t10..80\t18.5");
    EXPECT_EQ (lines[5], "gain\tSaturation (dB)\t0..20\t0");
    EXPECT_EQ (lines[17], "attak\tAttack\tSlow|Fast|Limiter\tLimiter");
}

// The same in.wav is rewritten at each rate, so each run reads a file of that rate only.
TEST_F (RenderTest, PrintsTheLatencyForTheInputsRate)
{
    for (auto rate : { 44100.0, 96000.0, 192000.0 })
    {
        writeAudio ("in.wav", test::noise (2, 1000, 0.5f), rate);
        const auto run = render ({ "--print-latency", path ("in.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.trim(), juce::String (latencyAt (rate))) << rate;
    }
}

// Aligned bypass must give the input back sample for sample; with --quiet nothing at all is
// printed.
TEST_F (RenderTest, AlignedBypassGivesBackTheInputAndRawShowsTheLatency)
{
    const auto input = test::noise (2, 30000, 0.5f);
    writeAudio ("in.wav", input, 48000.0);

    auto run = render ({ "--set", "byp=1", "--float", "--quiet", path ("in.wav"), path ("aligned.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.isEmpty()) << run.output;
    const auto aligned = readAudio ("aligned.wav");
    EXPECT_TRUE (aligned.isFloat);
    EXPECT_EQ (aligned.signal, input);

    // --raw keeps the processor's delay in the output, "on" is accepted as a toggle value, and
    // 100-sample blocks make the render cross many block boundaries.
    run = render ({ "--set", "byp=on", "--raw", "--float", "--block-size", "100", path ("in.wav"), path ("raw.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto raw = readAudio ("raw.wav").signal;
    const auto latency = (size_t) latencyAt (48000.0);
    // The raw output has the input's length, so the last `latency` input samples never appear in
    // it.
    ASSERT_EQ (raw[0].size(), input[0].size());
    ASSERT_GT (latency, 0u);

    // Before the latency only zeros; after it the input delayed by the latency: with a latency of
    // L, raw[L] equals input[0].
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < raw[c].size(); ++i)
            ASSERT_EQ (raw[c][i], i < latency ? 0.0f : input[c][i - latency]) << i;
}

// A 16-bit mono input comes out of each of the three formats as 24 bits, still mono, with the same
// length and rate; the peak check shows the audio is not silent.
TEST_F (RenderTest, WritesEachFormatAt24BitsWithTheInputsShape)
{
    writeAudio ("mono.wav", test::sine (1, 22050, 440.0, 44100.0, 0.5f), 44100.0, 16);

    for (auto name : { "out.wav", "out.aiff", "out.flac" })
    {
        const auto run = render ({ "--quiet", path ("mono.wav"), path (name) });
        ASSERT_EQ (run.exitCode, 0) << name << ": " << run.output;

        const auto audio = readAudio (name);
        ASSERT_EQ (audio.signal.size(), 1u) << name;
        EXPECT_EQ (audio.signal[0].size(), 22050u) << name;
        EXPECT_EQ (audio.rate, 44100.0) << name;
        EXPECT_EQ (audio.bits, 24u) << name;
        EXPECT_GT (test::peak (audio.signal[0]), 0.1f) << name;
    }
}

// A full-scale sine through the limiter at −48 dB must peak just above the threshold, and the
// printed summary must name the peak in dBFS and the gain reduction.
TEST_F (RenderTest, SettingsByChoiceTextLimitAndTheSummaryReportsIt)
{
    writeAudio ("in.wav", test::sine (2, 48000, 100.0, 48000.0, 1.0f), 48000.0);
    const auto run = render ({ "--set", "amt=1", "--set", "thres=-48", "--set", "attak=Limiter", "--set", "reles=Medium",
                               path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto out = readAudio ("out.wav").signal;
    const auto peakDb = juce::Decibels::gainToDecibels (test::peak (out[0], 24000));
    EXPECT_GT (peakDb, -48.5);
    EXPECT_LT (peakDb, -44.0);
    EXPECT_TRUE (run.output.contains ("dBFS")) << run.output;
    EXPECT_TRUE (run.output.contains ("gain reduction")) << run.output;
}

// The preset is the state of a processor with everything engaged and out at −3; the second render
// spells those settings out with --set, so equal files mean a preset followed by an override is
// read as the same settings.
TEST_F (RenderTest, PresetThenOverridesSoundLikeTheSameSettings)
{
    {
        auto processor = test::makeProcessor();
        test::engageEverything (*processor);
        test::setParameter (*processor, "out", -3.0f);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        ASSERT_TRUE (folder.getChildFile ("warm.xml").replaceWithData (state.getData(), state.getSize()));
    }

    writeAudio ("in.wav", test::noise (2, 20000, 0.5f), 44100.0);
    // The --set after --preset replaces the preset's out value of −3 with −6.
    auto run = render ({ "--preset", path ("warm.xml"), "--set", "out=-6", "--float", path ("in.wav"), path ("a.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    run = render ({ "--set", "tract=1", "--set", "gain=12", "--set", "soft=1", "--set", "amt=1", "--set", "thres=-24",
                    "--set", "hpf=80", "--set", "air=6", "--set", "lift=6", "--set", "out=-6", "--float", path ("in.wav"), path ("b.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (readAudio ("a.wav").signal, readAudio ("b.wav").signal);
}

// Runs the render command inside the test process with string streams, so the locale switched
// below applies to its number parsing and printing.
TEST_F (RenderTest, InAProcessWithADecimalCommaTheSameSettingsGiveTheSameFileAndFigures)
{
    // The renderer's code inside a host or a script that runs in a locale with a decimal comma:
    // programs, --set and the figures it prints read and write numbers as everywhere else.
    writeAudio ("in.wav", test::noise (2, 12000, 0.5f), 48000.0);

    const auto renderInProcess = [this] (const juce::String& output) {
        std::ostringstream out, err;
        const auto status = runRenderCommand (juce::StringArray { "--json", "--float", "--preset", "Factory/Warm Glue", "--set",
                                                                  "out=-1.5", "--set", "tun=22.5", path ("in.wav"), path (output) },
                                              out, err, false);
        return std::tuple { status, juce::String (out.str()), juce::String (err.str()) };
    };

    // The first run happens before the locale changes and serves as the reference.
    const auto [statusInC, jsonInC, errorsInC] = renderInProcess ("c.wav");
    ASSERT_EQ (statusInC, 0) << errorsInC;

    const test::ScopedLocale german (test::decimalCommaLocale);
    ASSERT_TRUE (german.isActive()) << test::decimalCommaLocale << " is missing: scripts/install-deps.sh makes it";

    const auto [status, json, errors] = renderInProcess ("de.wav");
    ASSERT_EQ (status, 0) << errors;
    // The JSON must match the reference byte for byte once the output names are aligned.
    EXPECT_EQ (json.replace ("de.wav", "c.wav"), jsonInC);
    // Figures keep a point and two decimals, never a comma.
    EXPECT_TRUE (std::regex_search (json.toStdString(), std::regex ("\"peak_dbfs\": -?[0-9]+\\.[0-9]{2},"))) << json;
    EXPECT_EQ (readAudio ("de.wav").signal, readAudio ("c.wav").signal);
}

// Each case must exit with 1, print a single line that names the problem, and leave neither
// out.wav nor the batch folder behind, so every argument is checked before anything is written.
TEST_F (RenderTest, UsageErrorsExitWithOneAndNameTheProblem)
{
    writeAudio ("in.wav", test::noise (2, 1000, 0.5f), 44100.0);
    const auto in = path ("in.wav"), out = path ("out.wav"), batch = path ("batch");

    struct Case
    {
        juce::StringArray args;
        const char* mentions;
    };
    // Each case pairs arguments with the text its message must contain.
    const Case cases[] = {
        { { "--frobnicate", in, out }, "--frobnicate" },
        { { "--set", "nope=1", in, out }, "nope" },
        { { "--set", "gain=21", in, out }, "gain" },
        { { "--set", "gain=loud", in, out }, "gain" },
        { { "--set", "attak=Medium", in, out }, "attak" },
        { { "--set", "byp=2", in, out }, "byp" },
        // values that are not numbers, for every kind of parameter
        { { "--set", "gain=nan", in, out }, "gain" },
        { { "--set", "out=inf", in, out }, "out" },
        { { "--set", "thres=-inf", in, out }, "thres" },
        { { "--set", "hpf=1e30", in, out }, "hpf" },
        { { "--set", "reles=nan", in, out }, "reles" },
        { { "--set", "tract=inf", in, out }, "tract" },
        { { "--set", "gain", in, out }, "ID=VALUE" },
        { { "--block-size", "0", in, out }, "--block-size" },
        { { in }, "missing" },
        { { in, out, "extra" }, "extra" },
        { { in, path ("out.mp3") }, "out.mp3" },
        { { "--float", in, path ("out.flac") }, "--float" },
        // batches: every output is planned before anything is rendered
        { { "--output-dir", batch, in, path ("sub/in.wav") }, "would both be written" },
        { { "--output-dir", folder.getFullPathName(), in }, "replace its own input" },
        { { "--output-dir", batch, path ("in.mp3") }, "in.mp3" },
        { { "--format", "flac", in, out }, "--output-dir" },
        { { "--format", "mp3", "--output-dir", batch, in }, "--format" },
        { { "--float", "--format", "flac", "--output-dir", batch, in }, "--float" },
        { { "-j", "0", "--output-dir", batch, in }, "--jobs" },
        { { "--jobs", "65", "--output-dir", batch, in }, "--jobs" },
        { { "--print-latency", "--output-dir", batch, in }, "--print-latency" },
        { { "--output-dir", batch }, "missing INPUT" },
    };

    for (const auto& c : cases)
    {
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 1) << c.args.joinIntoString (" ") << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.mentions)) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
        EXPECT_FALSE (folder.getChildFile ("batch").exists());
    }
}

// Files that cannot be read or written exit with 2, and the existing output file keeps its text
// "keep me" in every case.
TEST_F (RenderTest, FileErrorsExitWithTwoAndNeverTouchTheOutput)
{
    writeAudio ("in.wav", test::noise (2, 1000, 0.5f), 44100.0);
    writeAudio ("surround.wav", test::noise (3, 1000, 0.5f), 44100.0);
    folder.getChildFile ("text.wav").replaceWithText ("not audio");
    folder.getChildFile ("bad.xml").replaceWithText ("<ZelmorParams/>");

    const auto existing = folder.getChildFile ("existing.wav");
    existing.replaceWithText ("keep me");

    struct Case
    {
        juce::StringArray args;
        const char* mentions;
    };
    const Case cases[] = {
        { { path ("missing.wav"), existing.getFullPathName() }, "missing.wav" },
        { { path ("text.wav"), existing.getFullPathName() }, "text.wav" },
        { { path ("surround.wav"), existing.getFullPathName() }, "3 channels" },
        { { "--preset", path ("bad.xml"), path ("in.wav"), existing.getFullPathName() }, "bad.xml" },
        { { "--preset", path ("none.xml"), path ("in.wav"), existing.getFullPathName() }, "none.xml" },
        { { path ("in.wav"), path ("no/such/folder/out.wav") }, "out.wav" },
    };

    for (const auto& c : cases)
    {
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 2) << c.args.joinIntoString (" ") << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.mentions)) << run.output;
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
    }

    // Nothing half-written is left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.tmp-*"), 0);
    // Exactly the five files written above remain (in.wav, surround.wav, text.wav, bad.xml,
    // existing.wav), so no run left a file of its own.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 5);
}

namespace
{
    /** A 16-bit stereo WAV of a sine, its header's sizes as given (nothing given: the true ones),
        cut after `keep` bytes when asked: the shapes real tools and damaged copies leave. */
    juce::MemoryBlock wavBytes (int frames, std::optional<juce::uint32> riffSize = {}, std::optional<juce::uint32> dataSize = {},
                                std::optional<size_t> keep = {}, const char* chunkBeforeData = nullptr, juce::uint32 chunkSize = 0)
    {
        // Everything after the RIFF size field: "WAVE", then the fmt chunk's ID.
        juce::MemoryOutputStream body;
        body.write ("WAVEfmt ", 8);
        // The fmt chunk: 16 bytes long, PCM (1), 2 channels, 48000 Hz, 192000 bytes per second, 4
        // bytes per frame, 16 bits per sample. The file's first 36 bytes end here.
        body.writeInt (16);
        body.writeShort (1);
        body.writeShort (2);
        body.writeInt (48000);
        body.writeInt (48000 * 4);
        body.writeShort (4);
        body.writeShort (16);

        // With a chunk given, only its ID and size are written, with no data chunk and no samples
        // after it.
        if (chunkBeforeData != nullptr)
        {
            body.write (chunkBeforeData, 4);
            body.writeInt ((int) chunkSize);
        }
        else
        {
            body.write ("data", 4);
            // The data size defaults to 4 bytes per frame (2 channels × 2 bytes); bytes 36 to 44
            // hold the data chunk's ID and size.
            body.writeInt ((int) dataSize.value_or ((juce::uint32) frames * 4));

            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c)
                    body.writeShort ((short) (12000.0 * std::sin (0.03 * i + c)));
        }

        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        // The RIFF size defaults to the body's length, which is everything after this field.
        file.writeInt ((int) riffSize.value_or ((juce::uint32) body.getDataSize()));
        file.write (body.getData(), body.getDataSize());

        juce::MemoryBlock bytes (file.getData(), file.getDataSize());
        // Truncation cuts the finished file, header included, to `keep` bytes.
        if (keep)
            bytes.setSize (*keep);
        return bytes;
    }
}

TEST_F (RenderTest, WavFilesAsStreamingToolsWriteThemRenderAndHeadersWithoutAudioAreErrors)
{
    // A streaming writer (sox or ffmpeg into a pipe) cannot go back to fill in the sizes, and
    // leaves 0xFFFFFFFF: the audio runs to the end of the file, and renders as the same audio
    // written with its sizes.
    const int frames = 9000;
    // wavBytes depends only on its arguments, so the two calls give the same bytes.
    ASSERT_TRUE (folder.getChildFile ("sized.wav").replaceWithData (wavBytes (frames).getData(), wavBytes (frames).getSize()));

    // Both files claim 0xFFFFFFFF for the data size; the first claims it for the RIFF size too,
    // while a 0 here stands for the true RIFF size.
    for (const auto& [name, riff] : { std::pair { "streamed.wav", 0xffffffffu }, std::pair { "streamed-riff-sized.wav", 0u } })
    {
        const auto bytes = wavBytes (frames, riff == 0 ? std::nullopt : std::optional<juce::uint32> (riff), 0xffffffffu);
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
        const auto out = juce::String ("out-") + name;
        const auto run = render ({ "--float", path (name), path (out) });
        ASSERT_EQ (run.exitCode, 0) << name << ": " << run.output;
        // The sized reference is rendered with the same options, so only the header differs
        // between the two inputs.
        ASSERT_EQ (render ({ "--float", path ("sized.wav"), path ("out-sized.wav") }).exitCode, 0);
        EXPECT_EQ (readAudio (out).signal, readAudio ("out-sized.wav").signal) << name;
        EXPECT_EQ (readAudio (out).signal[0].size(), (size_t) frames);
    }

    // A header that points past the file's end and no audio: an error that names the file, and
    // no output. Earlier these rendered as empty files, with success.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    // 44 bytes keeps the whole header with a data chunk that promises 36000 bytes and holds none;
    // 30 cuts inside the fmt chunk; 36 ends right after it; 44 + 1000 keeps 250 of 9000 frames;
    // the LIST chunk claims far more bytes than follow it.
    const Case unreadable[] = {
        { "header-only.wav", wavBytes (frames, {}, {}, 44) },
        { "cut-in-the-header.wav", wavBytes (frames, {}, {}, 30) },
        { "chunk-past-the-end.wav", wavBytes (frames, {}, {}, {}, "LIST", 0x7fffff00u) },
        { "no-audio-chunk.wav", wavBytes (frames, {}, {}, 36) },
        { "truncated.wav", wavBytes (frames, {}, {}, 44 + 1000) },
    };

    for (const auto& c : unreadable)
    {
        ASSERT_TRUE (folder.getChildFile (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto run = render ({ path (c.name), path ("never.wav") });
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.name)) << run.output;
        // Every case must leave no output file at all.
        EXPECT_FALSE (folder.getChildFile ("never.wav").exists()) << c.name;
    }

    // An empty WAV, sizes and all, is no fault: it renders as an empty file.
    const auto empty = wavBytes (0);
    ASSERT_TRUE (folder.getChildFile ("empty.wav").replaceWithData (empty.getData(), empty.getSize()));
    EXPECT_EQ (render ({ path ("empty.wav"), path ("out-empty.wav") }).exitCode, 0);
    EXPECT_TRUE (folder.getChildFile ("out-empty.wav").existsAsFile());
}

// Parses the arguments without running anything, so the error text is checked directly.
TEST (RenderCommandLine, EmptyNamesAndNonUtf8ArgumentsAreUsageErrors)
{
    // An empty name would quietly stand for the current folder (found by fuzzing).
    EXPECT_TRUE (parseRenderCommandLine ({ "", "out.wav" }).error.contains ("empty"));
    EXPECT_TRUE (parseRenderCommandLine ({ "in.wav", "" }).error.contains ("empty"));
    EXPECT_TRUE (parseRenderCommandLine ({ "in.wav", "out.wav" }).error.isEmpty());

    juce::String error;
    // 0xFF never occurs in UTF-8; the error names the argument by its position counted from 1,
    // "--set" being the first.
    EXPECT_FALSE (argumentsFromUtf8 ({ "--set", "gain=1\xff" }, error).has_value());
    EXPECT_TRUE (error.contains ("argument 2"));
    // An overlong form, which JUCE's strings miscount: substring wrote past the end (found by
    // fuzzing).
    EXPECT_FALSE (argumentsFromUtf8 ({ "--set", "n=\xf0\x8b\xa5\x96" }, error).has_value());
    // Valid multi-byte UTF-8 in a file name is accepted.
    EXPECT_TRUE (argumentsFromUtf8 ({ "--set", "gain=1", "caf\xc3\xa9.wav" }, error).has_value());
}

TEST_F (RenderTest, BatchRendersEachInputAsASingleRenderDoesAndGoesOnPastABadFile)
{
    const auto inputs = folder.getChildFile ("stems");
    ASSERT_TRUE (inputs.createDirectory());
    test::writeAudio (inputs.getChildFile ("a.wav"), test::noise (2, 30000, 0.5f, 1), 44100.0);
    test::writeAudio (inputs.getChildFile ("b.flac"), test::sine (1, 20000, 220.0, 48000.0, 0.7f), 48000.0, 24);
    inputs.getChildFile ("bad.wav").replaceWithText ("not audio");
    test::writeAudio (inputs.getChildFile ("c.aiff"), test::noise (2, 25000, 0.3f, 2), 96000.0, 24);
    juce::StringArray names { "a.wav", "bad.wav", "b.flac", "c.aiff" };
    // The same settings go to the batch and to each single render it is compared with.
    const juce::StringArray settings { "--set", "gain=12", "--set", "soft=1", "--set", "air=6" };

    auto batch = [&] (const juce::StringArray& options) {
        juce::StringArray args (settings);
        args.addArray (options);

        // Inputs are passed in the order of names, which sets the order the results must be
        // printed in.
        for (const auto& name : names)
            args.add (inputs.getChildFile (name).getFullPathName());

        return render (args);
    };

    // Files in their own formats, two at a time: each as a single render writes it, the bad one
    // named, the results in the order of the inputs.
    auto run = batch ({ "-j", "2", "--output-dir", path ("out") });
    // One unreadable file makes the batch exit with 2, yet the others are still rendered and
    // counted.
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("bad.wav")) << run.output;
    EXPECT_TRUE (run.output.contains ("3 done, 1 failed")) << run.output;
    // Each "->" line must appear, in the order of the inputs, even with two jobs running at once.
    const auto order = { run.output.indexOf ("a.wav ->"), run.output.indexOf ("b.flac ->"), run.output.indexOf ("c.aiff ->") };
    EXPECT_TRUE (std::is_sorted (order.begin(), order.end()) && *order.begin() >= 0) << run.output;
    EXPECT_FALSE (folder.getChildFile ("out/bad.wav").exists());
    // Three files in the output folder: one for each readable input and none for bad.wav.
    EXPECT_EQ (folder.getChildFile ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), 3);

    // Each batch output must equal the single render of the same input with the same settings.
    for (const auto& name : { "a.wav", "b.flac", "c.aiff" })
    {
        juce::StringArray single (settings);
        single.addArray ({ "--quiet", inputs.getChildFile (name).getFullPathName(), path (juce::String ("single-") + name) });
        ASSERT_EQ (render (single).exitCode, 0) << name;

        const auto batched = readAudio (juce::String ("out/") + name);
        EXPECT_FALSE (batched.signal.empty()) << name;
        EXPECT_EQ (batched.signal, readAudio (juce::String ("single-") + name).signal) << name;
    }

    // One at a time, all into FLAC: the same audio under the new extension.
    names.getReference (1) = "c.aiff";
    names.removeRange (2, 2);
    run = batch ({ "--jobs", "1", "--format", "flac", "--output-dir", path ("flac") });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("2 done, 0 failed")) << run.output;
    // With --format flac the output keeps the input's base name under the new extension: a.wav
    // becomes a.flac.
    EXPECT_EQ (readAudio ("flac/a.flac").signal, readAudio ("single-a.wav").signal);
    EXPECT_EQ (readAudio ("flac/c.flac").signal, readAudio ("single-c.aiff").signal);
}

// One JSON object per input, in the order given, with the bad file's object carrying an error and
// no figures.
TEST_F (RenderTest, JsonGivesEveryFigureOfEachFileAndNullForTheLoudnessOfSilence)
{
    const auto loud = test::noise (2, 96000, 0.4f);
    writeAudio ("loud.wav", loud, 48000.0);
    writeAudio ("silent.wav", test::Signal (2, std::vector<float> (48000, 0.0f)), 48000.0);
    folder.getChildFile ("bad.wav").replaceWithText ("not audio");

    const auto run = render ({ "--json", "--set", "gain=12", "--output-dir", path ("out"),
                               path ("loud.wav"), path ("silent.wav"), path ("bad.wav") });
    EXPECT_EQ (run.exitCode, 2) << run.output;
    const auto objects = jsonLines (run);
    ASSERT_EQ (objects.size(), 3u) << run.output;

    const char* figures[] = { "peak_dbfs", "gain_reduction_db", "input_lufs", "output_lufs", "output_lra", "output_true_peak_dbtp" };

    for (auto* key : figures)
    {
        // The loud file's figures must all be numbers; the silent file must still carry every key.
        EXPECT_TRUE (objects[0][key].isDouble() || objects[0][key].isInt()) << key << ": " << run.output;
        EXPECT_TRUE (objects[1].hasProperty (key)) << key;
    }

    EXPECT_EQ (objects[0]["input"].toString(), path ("loud.wav"));
    EXPECT_EQ (objects[0]["output"].toString(), path ("out") + "/loud.wav");
    EXPECT_FALSE (objects[0].hasProperty ("error"));
    // The renderer's figures must agree within 0.1 LU with integratedLoudness, which is written
    // independently of the renderer.
    EXPECT_NEAR ((double) objects[0]["input_lufs"], integratedLoudness (loud), 0.1);
    EXPECT_NEAR ((double) objects[0]["output_lufs"], integratedLoudness (readAudio ("out/loud.wav").signal), 0.1);
    // The true peak lies between the samples, never below them.
    EXPECT_GE ((double) objects[0]["output_true_peak_dbtp"], (double) objects[0]["peak_dbfs"] - 0.01);

    // Silence has no loudness: gated, no block passes, so the key is written as null and reads
    // back as void.
    EXPECT_TRUE (objects[1]["input_lufs"].isVoid()) << run.output; // null
    EXPECT_TRUE (objects[1]["output_lufs"].isVoid()) << run.output;

    EXPECT_EQ (objects[2]["input"].toString(), path ("bad.wav"));
    EXPECT_TRUE (objects[2]["error"].toString().contains ("bad.wav")) << run.output;
    EXPECT_FALSE (objects[2].hasProperty ("output_lufs"));
}

TEST_F (RenderTest, MatchedLoudnessEqualsTheInputsAndAPeakPastTheCeilingIsReported)
{
    // A driven, compressed setting with its output turned down comes out far quieter; matched, it
    // measures as loud as its input by an independent measurement.
    auto input = test::noise (2, 48000 * 8, 0.3f);

    // Scales every channel by 0.5 + 0.5·sin(i·10⁻⁴), a gain between 0 and 1 that repeats about
    // every 62832 samples, so the compressor works on a moving level.
    for (size_t i = 0; i < input[0].size(); ++i)
        for (auto& channel : input)
            channel[i] *= 0.5f + 0.5f * (float) std::sin ((double) i * 1.0e-4); // a level that moves

    writeAudio ("in.wav", input, 48000.0);
    auto run = render ({ "--json", "--match-loudness", "--set", "gain=12", "--set", "amt=1", "--set", "thres=-24",
                         "--set", "out=-6", path ("in.wav"), path ("matched.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    auto objects = jsonLines (run);
    ASSERT_EQ (objects.size(), 1u) << run.output;

    // The settings leave the output more than 3 dB quieter, so matching must add gain; clipped
    // stays false here.
    EXPECT_GT ((double) objects[0]["match_gain_db"], 3.0) << run.output;
    EXPECT_FALSE ((bool) objects[0]["clipped"]) << run.output;
    // Checked against the independent measurement, not only the renderer's own figures.
    EXPECT_NEAR (integratedLoudness (readAudio ("matched.wav").signal), integratedLoudness (input), 0.1);
    EXPECT_NEAR ((double) objects[0]["output_lufs"], (double) objects[0]["input_lufs"], 0.1);

    // A sine near full scale turned down 12 dB: matched, its true peak comes back above -1 dBTP,
    // which a 24-bit file is told about and a float file keeps.
    writeAudio ("sine.wav", test::sine (2, 48000 * 3, 997.0, 48000.0, 0.97f), 48000.0);

    // The same matched render once to a 24-bit file and once to a float file; only the fixed-point
    // file may report clipping.
    for (const auto* format : { "fixed", "float" })
    {
        const auto isFloat = juce::String (format) == "float";
        juce::StringArray args { "--match-loudness", "--set", "out=-12", path ("sine.wav"), path ("sine-matched.wav") };

        if (isFloat)
            args.insert (0, "--float");

        run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.contains ("CLIPPED"), ! isFloat) << format << ": " << run.output;

        // Inserting --json at the front renders the same file again, this time reporting in JSON.
        args.insert (0, "--json");
        objects = jsonLines (render (args));
        ASSERT_EQ (objects.size(), 1u);
        EXPECT_EQ ((bool) objects[0]["clipped"], ! isFloat) << format;
        // In both formats the true peak comes back above −1 dBTP; only the flag differs.
        EXPECT_GT ((double) objects[0]["output_true_peak_dbtp"], -1.0) << format;
    }
}

// The help text and the man page must list exactly the same set of options.
TEST (RenderManPage, NamesEveryOptionOfTheHelpAndNoOther)
{
    auto optionsIn = [] (const juce::String& text) {
        std::set<std::string> options;
        // An option counts only at the start of a line or after whitespace or a comma, so hyphens
        // inside words are not read as options; group 2 holds the option.
        const std::regex option ("(^|[\\s,])(--?[a-z][a-z-]*)");
        // Man pages escape hyphens as "\-", so they are unescaped before matching.
        const auto plain = text.replace ("\\-", "-").toStdString();

        for (auto it = std::sregex_iterator (plain.begin(), plain.end(), option); it != std::sregex_iterator(); ++it)
            options.insert ((*it)[2]);

        return options;
    };

    // The help's option column: what precedes the description on each indented "-" line.
    juce::String helpColumn;

    // Only lines indented by at least two spaces that start with "-" once trimmed; the option
    // column ends at the first double space.
    for (const auto& line : juce::StringArray::fromLines (renderUsage()))
        if (line.trimStart().startsWith ("-") && line.startsWith ("  "))
            helpColumn << line.trimStart().upToFirstOccurrenceOf ("  ", false, false) << "\n";

    // The man page's: the tag line after each .TP of its OPTIONS section.
    const auto page = juce::StringArray::fromLines (juce::File (ZELMOR_RENDER_MAN_PAGE).loadFileAsString());
    // Only the OPTIONS section is read, up to the EXIT STATUS heading; both headings must be
    // found, in that order.
    const auto start = page.indexOf (".SH OPTIONS"), end = page.indexOf (".SH EXIT STATUS");
    ASSERT_TRUE (start >= 0 && end > start);
    juce::String manColumn;

    // The line after each .TP is the tag; dropping its first word leaves the options.
    for (int i = start; i < end; ++i)
        if (page[i] == ".TP")
            manColumn << page[i + 1].fromFirstOccurrenceOf (" ", false, false) << "\n";

    // The checks below first make sure the parsing finds these options in the help, so the
    // equality at the end cannot pass on two empty sets.
    const auto help = optionsIn (helpColumn), man = optionsIn (manColumn);
    // The reading of both columns finds long, short and joined options.
    for (auto* option : { "--set", "-j", "--jobs", "--match-loudness", "-h" })
        EXPECT_EQ (help.count (option), 1u) << option << " in\n"
                                            << helpColumn;

    // The two sets must be equal, so an option in either one alone fails the test.
    EXPECT_EQ (help, man) << "help:\n"
                          << helpColumn << "\nman page:\n"
                          << manColumn;
}
