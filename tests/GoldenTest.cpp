// Golden fixtures: state blocks and preset files that users keep, with the values they load to
// and a checksum of a short render through each. They must load and sound the same after any
// change; a difference here is a broken promise, not a fixture to regenerate. Which version wrote
// each fixture is in tests/fixtures/golden/README.md.
//
// tests/fixtures/golden/expected.txt holds, per fixture, its parameter values (those there were
// when the line was written; a parameter added since must load at its default) and the checksum.
// To add a fixture of the present version: ZELMOR_WRITE_GOLDEN=1 zelmor-tests --gtest_filter='Golden.*'
// writes the missing ones, and the lines of fixtures added by hand (existing fixtures and their
// lines are never rewritten).

#include "TestHelpers.h"

#include <map>

namespace
{
    const juce::File folder = juce::File (ZELMOR_SOURCE_DIR).getChildFile ("tests/fixtures/golden");

    /** FNV-1a over the bits of every output sample: any change of any sample changes it. */
    juce::uint64 renderChecksum (OrvantiAudioProcessor& processor)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);

        auto input = test::noise (2, 9600, 0.5f, 20261213);
        const auto tone = test::sine (2, 9600, 110.0, 48000.0, 0.5f);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < input[c].size(); ++i)
                input[c][i] += tone[c][i];

        juce::uint64 hash = 14695981039346656037ull;
        for (const auto& channel : test::process (processor, input, 256))
            for (const auto sample : channel)
            {
                juce::uint32 bits;
                std::memcpy (&bits, &sample, sizeof bits);
                for (int b = 0; b < 4; ++b)
                    hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
            }

        return hash;
    }

    /** "id=value" for every parameter, in the processor's order, and the program name. */
    juce::String describe (OrvantiAudioProcessor& processor)
    {
        juce::StringArray values;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values.add (ranged->paramID + "=" + juce::String (test::getParameter (processor, ranged->paramID), 6));

        return values.joinIntoString (" ") + "\t" + processor.presetsHandler.getCurrentPresetName();
    }

    juce::String lineFor (const juce::File& fixture)
    {
        auto processor = test::makeProcessor();
        juce::MemoryBlock data;
        fixture.loadFileAsData (data);
        processor->setStateInformation (data.getData(), (int) data.getSize());
        const auto summary = describe (*processor);
        return fixture.getFileName() + "\t" + summary + "\t" + juce::String::toHexString ((juce::int64) renderChecksum (*processor));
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
            processor->presetsHandler.setCurrentpresetDescription (juce::CharPointer_UTF8 ("Every parameter away from its default; \xc3\xbc" "n\xc3\xaf" "code."), false);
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
        }
        expected.sort (false);
        folder.getChildFile ("expected.txt").replaceWithText (expected.joinIntoString ("\n") + "\n");
    }
}

namespace
{
    /** A line of expected.txt: the fixture, "id=value" pairs, the program name, the checksum. */
    struct Line
    {
        juce::String fixture, name, checksum;
        std::map<juce::String, juce::String> values;

        explicit Line (const juce::String& text)
        {
            const auto fields = juce::StringArray::fromTokens (text, "\t", "");
            fixture = fields[0];
            name = fields[2];
            checksum = fields[3];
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
        EXPECT_EQ (loaded.checksum, line.checksum);
    }
}
