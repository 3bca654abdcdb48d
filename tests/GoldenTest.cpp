// Golden fixtures: state blocks and preset files that users keep, with the values they load to
// and how a short render through each sounds. They must load and sound the same after any
// change; a difference here is a broken promise, not a fixture to regenerate. Which version wrote
// each fixture is in tests/fixtures/golden/README.md.
//
// tests/fixtures/golden/expected.txt holds, per fixture, its parameter values (those there were
// when the line was written; a parameter added since must load at its default) and its program
// name; tests/fixtures/golden/sound/<fixture>.txt holds the render's level and peak in every
// block of 256 frames, which must stay within a ten-millionth (-140 dBFS). The figures, not the
// samples' bits: the AVX2 code rounds its multiply-adds once (FMA) where the baseline code rounds
// twice, so the last bit of a sample may differ from one processor to the next.
//
// To add a fixture of the present version: ZELMOR_WRITE_GOLDEN=1 zelmor-tests --gtest_filter='Golden.*'
// writes the missing fixtures, their lines and their sound (existing ones are never rewritten).

#include "TestProcessor.h"

#include <algorithm>
#include <map>

namespace
{
    const juce::File folder = juce::File (ZELMOR_SOURCE_DIR).getChildFile ("tests/fixtures/golden");

    constexpr int renderFrames = 9600, figureFrames = 256;
    constexpr double soundTolerance = 1.0e-7;

    /** The processor's output for a fixed signal: noise and a low tone, 200 ms at 48 kHz. */
    test::Signal render (OrvantiAudioProcessor& processor)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);

        auto input = test::noise (2, renderFrames, 0.5f, 20261213);
        const auto tone = test::sine (2, renderFrames, 110.0, 48000.0, 0.5f);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < input[c].size(); ++i)
                input[c][i] += tone[c][i];

        return test::process (processor, input, 256);
    }

    /** Per block of figureFrames and channel, the level (RMS) and the peak. */
    std::vector<double> soundFigures (const test::Signal& signal)
    {
        std::vector<double> figures;

        for (size_t start = 0; start < signal[0].size(); start += figureFrames)
            for (const auto& channel : signal)
            {
                double energy = 0.0, peak = 0.0;
                const auto end = std::min (channel.size(), start + figureFrames);
                for (auto i = start; i < end; ++i)
                {
                    energy += (double) channel[i] * channel[i];
                    peak = std::max (peak, (double) std::abs (channel[i]));
                }
                figures.push_back (std::sqrt (energy / (double) (end - start)));
                figures.push_back (peak);
            }

        return figures;
    }

    juce::File soundFileOf (const juce::File& fixture)
    {
        return folder.getChildFile ("sound").getChildFile (fixture.getFileName() + ".txt");
    }

    juce::String figuresText (const std::vector<double>& figures)
    {
        juce::StringArray lines;
        for (size_t i = 0; i + 1 < figures.size(); i += 2)
            lines.add (juce::String (figures[i], 9) + " " + juce::String (figures[i + 1], 9));
        return lines.joinIntoString ("\n") + "\n";
    }

    std::vector<double> figuresOf (const juce::File& file)
    {
        std::vector<double> figures;
        for (const auto& token : juce::StringArray::fromTokens (file.loadFileAsString(), " \n", ""))
            if (token.isNotEmpty())
                figures.push_back (token.getDoubleValue());
        return figures;
    }

    std::unique_ptr<OrvantiAudioProcessor> load (const juce::File& fixture)
    {
        auto processor = test::makeProcessor();
        juce::MemoryBlock data;
        fixture.loadFileAsData (data);
        processor->setStateInformation (data.getData(), (int) data.getSize());
        return processor;
    }

    /** "id=value" for every parameter, in the processor's order, and the program name. */
    juce::String lineFor (const juce::File& fixture)
    {
        auto processor = load (fixture);
        juce::StringArray values;
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values.add (ranged->paramID + "=" + juce::String (test::getParameter (*processor, ranged->paramID), 6));

        return fixture.getFileName() + "\t" + values.joinIntoString (" ") + "\t" + processor->presetsHandler.getCurrentPresetName();
    }

    /** The fixtures the present version adds when asked to: a host's state with every parameter
        away from its default, and factory programs as preset files. */
    void writeNewFixtures()
    {
        // Every parameter away from its default; once bypassed (as the host saved it), once not,
        // so that the render goes through the whole chain.
        for (const auto bypassed : { true, false })
        {
            const auto target = folder.getChildFile (bypassed ? "every-parameter-moved.bin" : "every-parameter-moved-but-bypass.bin");
            if (target.existsAsFile())
                continue;

            auto processor = test::makeProcessor();
            test::moveEveryParameter (*processor);
            test::setSlot (*processor, Parameters::bypassSlot, bypassed ? 1.0f : 0.0f);
            processor->presetsHandler.setCurrentPresetName ("Everything \"moved\" & <saved>", false);
            processor->presetsHandler.setCurrentpresetDescription (juce::CharPointer_UTF8 ("Every parameter away from its default; \xc3\xbc"
                                                                                           "n\xc3\xaf"
                                                                                           "code."),
                                                                   false);
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            target.replaceWithData (state.getData(), state.getSize());
        }

        for (const auto* program : { "Factory/Brickwall Limiter", "Factory/Transformer Weight", "Mix Bus/Wide Open Top" })
        {
            const auto target = folder.getChildFile (juce::String (program).replaceCharacter ('/', '-').replaceCharacter (' ', '-').toLowerCase() + ".xml");
            if (! target.existsAsFile())
                juce::File (ZELMOR_GENERATED_PRESETS).getChildFile (juce::String (program) + ".xml").copyFileTo (target);
        }

        auto expected = juce::StringArray::fromLines (folder.getChildFile ("expected.txt").loadFileAsString().trim());
        expected.removeEmptyStrings();
        for (const auto& fixture : folder.findChildFiles (juce::File::findFiles, false, "*.bin;*.xml"))
        {
            bool listed = false;
            for (const auto& line : expected)
                listed = listed || line.upToFirstOccurrenceOf ("\t", false, false) == fixture.getFileName();
            if (! listed)
                expected.add (lineFor (fixture));

            if (const auto sound = soundFileOf (fixture); ! sound.existsAsFile())
            {
                sound.getParentDirectory().createDirectory();
                sound.replaceWithText (figuresText (soundFigures (render (*load (fixture)))));
            }
        }
        expected.sort (false);
        folder.getChildFile ("expected.txt").replaceWithText (expected.joinIntoString ("\n") + "\n");
    }

    /** A line of expected.txt: the fixture, "id=value" pairs, the program name. */
    struct Line
    {
        juce::String fixture, name;
        std::map<juce::String, juce::String> values;

        explicit Line (const juce::String& text)
        {
            const auto fields = juce::StringArray::fromTokens (text, "\t", "");
            fixture = fields[0];
            name = fields[2];
            for (const auto& pair : juce::StringArray::fromTokens (fields[1], " ", ""))
                values[pair.upToFirstOccurrenceOf ("=", false, false)] = pair.fromFirstOccurrenceOf ("=", false, false);
        }
    };
}

TEST (Golden, SavedSessionsAndPresetsLoadToTheSameValuesAndSoundTheSame)
{
    if (juce::SystemStats::getEnvironmentVariable ("ZELMOR_WRITE_GOLDEN", {}).isNotEmpty())
        writeNewFixtures();

    auto expected = juce::StringArray::fromLines (folder.getChildFile ("expected.txt").loadFileAsString().trim());
    expected.removeEmptyStrings();
    ASSERT_GE (expected.size(), 5);

    for (const auto& text : expected)
    {
        const Line line (text);
        SCOPED_TRACE (line.fixture);
        const auto file = folder.getChildFile (line.fixture);
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        const Line loaded (lineFor (file));

        // A line names the parameters there were when it was written: those keep their values,
        // and any parameter added since comes up at its default (its line is never rewritten).
        for (const auto& [id, value] : line.values)
        {
            ASSERT_EQ (loaded.values.count (id), 1u) << "no parameter " << id;
            EXPECT_EQ (loaded.values.at (id), value) << id;
        }

        for (const auto& definition : Parameters::table)
        {
            if (line.values.count (definition.id) == 0)
            {
                EXPECT_EQ (loaded.values.at (definition.id), juce::String (definition.defaultValue, 6)) << definition.id;
            }
        }

        EXPECT_EQ (loaded.name, line.name);

        // And the sound, block by block.
        const auto sound = soundFileOf (file);
        ASSERT_TRUE (sound.existsAsFile()) << sound.getFullPathName();
        const auto want = figuresOf (sound);
        const auto got = soundFigures (render (*load (file)));
        ASSERT_EQ (got.size(), want.size());

        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR (got[i], want[i], soundTolerance) << (i % 2 == 0 ? "level" : "peak") << " of block " << i / 4
                                                          << ", channel " << (i / 2) % 2;
    }

    // Each parameter's sound is held by a fixture that moves it: a new one is not held until a
    // fixture that moves it is written (ZELMOR_WRITE_GOLDEN=1, see the fixtures' README).
    for (const auto& definition : Parameters::table)
    {
        const auto moved = std::any_of (expected.begin(), expected.end(), [&] (const juce::String& text) {
            const Line line (text);
            const auto found = line.values.find (definition.id);
            return found != line.values.end() && found->second != juce::String (definition.defaultValue, 6);
        });

        EXPECT_TRUE (moved) << "no golden fixture moves " << definition.id;
    }
}
