// zelmor-render as users script it: the real binary, real files, exit codes and messages.

#include "RenderCommandLine.h"
#include "TestHelpers.h"

namespace
{
    test::ProcessRun render (const juce::StringArray& args)
    {
        juce::StringArray command { ZELMOR_RENDER_PATH };
        command.addArray (args);
        return test::runProcess (command);
    }

    class RenderTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile folderName;
        juce::File folder;

        void SetUp() override
        {
            folder = folderName.getFile();
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

        juce::File writeAudio (const juce::String& name, const test::Signal& signal, double rate, int bits = 32)
        {
            const auto file = folder.getChildFile (name);
            test::writeAudio (file, signal, rate, bits);
            return file;
        }

        test::Audio readAudio (const juce::String& name) { return test::readAudio (folder.getChildFile (name)); }

        int latencyAt (double rate)
        {
            return test::makePrepared (rate, 512)->getLatencySamples();
        }
    };
}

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

    run = render ({ "--set", "byp=on", "--raw", "--float", "--block-size", "100", path ("in.wav"), path ("raw.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto raw = readAudio ("raw.wav").signal;
    const auto latency = (size_t) latencyAt (48000.0);
    ASSERT_EQ (raw[0].size(), input[0].size());
    ASSERT_GT (latency, 0u);

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < raw[c].size(); ++i)
            ASSERT_EQ (raw[c][i], i < latency ? 0.0f : input[c][i - latency]) << i;
}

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
    auto run = render ({ "--preset", path ("warm.xml"), "--set", "out=-6", "--float", path ("in.wav"), path ("a.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    run = render ({ "--set", "tract=1", "--set", "gain=12", "--set", "soft=1", "--set", "amt=1", "--set", "thres=-24",
                    "--set", "hpf=80", "--set", "air=6", "--set", "lift=6", "--set", "out=-6", "--float", path ("in.wav"), path ("b.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (readAudio ("a.wav").signal, readAudio ("b.wav").signal);
}

TEST_F (RenderTest, UsageErrorsExitWithOneAndNameTheProblem)
{
    writeAudio ("in.wav", test::noise (2, 1000, 0.5f), 44100.0);
    const auto in = path ("in.wav"), out = path ("out.wav");

    struct Case { juce::StringArray args; const char* mentions; };
    const Case cases[] = {
        { { "--frobnicate", in, out }, "--frobnicate" },
        { { "--set", "nope=1", in, out }, "nope" },
        { { "--set", "gain=21", in, out }, "gain" },
        { { "--set", "gain=loud", in, out }, "gain" },
        { { "--set", "attak=Medium", in, out }, "attak" },
        { { "--set", "byp=2", in, out }, "byp" },
        { { "--set", "gain", in, out }, "ID=VALUE" },
        { { "--block-size", "0", in, out }, "--block-size" },
        { { in }, "missing" },
        { { in, out, "extra" }, "extra" },
        { { in, path ("out.mp3") }, "out.mp3" },
        { { "--float", in, path ("out.flac") }, "--float" },
    };

    for (const auto& c : cases)
    {
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 1) << c.args.joinIntoString (" ") << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.mentions)) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    }
}

TEST_F (RenderTest, FileErrorsExitWithTwoAndNeverTouchTheOutput)
{
    writeAudio ("in.wav", test::noise (2, 1000, 0.5f), 44100.0);
    writeAudio ("surround.wav", test::noise (3, 1000, 0.5f), 44100.0);
    folder.getChildFile ("text.wav").replaceWithText ("not audio");
    folder.getChildFile ("bad.xml").replaceWithText ("<ZelmorParams/>");

    const auto existing = folder.getChildFile ("existing.wav");
    existing.replaceWithText ("keep me");

    struct Case { juce::StringArray args; const char* mentions; };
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
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 5);
}

TEST (RenderCommandLine, EmptyNamesAndNonUtf8ArgumentsAreUsageErrors)
{
    // An empty name would quietly stand for the current folder (found by fuzzing).
    EXPECT_TRUE (parseRenderCommandLine ({ "", "out.wav" }).error.contains ("empty"));
    EXPECT_TRUE (parseRenderCommandLine ({ "in.wav", "" }).error.contains ("empty"));
    EXPECT_TRUE (parseRenderCommandLine ({ "in.wav", "out.wav" }).error.isEmpty());

    juce::String error;
    EXPECT_FALSE (argumentsFromUtf8 ({ "--set", "gain=1\xff" }, error).has_value());
    EXPECT_TRUE (error.contains ("argument 2"));
    // An overlong form, which JUCE's strings miscount: substring wrote past the end (found by
    // fuzzing).
    EXPECT_FALSE (argumentsFromUtf8 ({ "--set", "n=\xf0\x8b\xa5\x96" }, error).has_value());
    EXPECT_TRUE (argumentsFromUtf8 ({ "--set", "gain=1", "caf\xc3\xa9.wav" }, error).has_value());
}
