// Programs as state blocks: what a host saves and restores, reset and randomise, and the blocks
// of earlier versions.

#include "ProgramsTestSupport.h"
#include "plugin/ParameterText.h"
#include "plugin/ProgramState.h"
#include "state/EmbeddedFiles.h"
#include "state/FactoryPrograms.h"
#include "state/FS.h"
#include "state/StateBlock.h"
#include "state/UserFiles.h"

#include <functional>

//==============================================================================
TEST (State, RoundTripRestoresEveryValueTheNameWithItsMarkAndTheDescription)
{
    auto source = test::makeProcessor();
    test::engageEverything (*source);
    test::setParameter (*source, "byp", 1.0f);
    test::setParameter (*source, "out", -7.5f);
    test::setParameter (*source, "reles", 0.0f);
    source->presetsHandler.setCurrentPresetName ("My Program", false);
    // The description holds non-ASCII letters, an ampersand, angle brackets and double quotes, all
    // of which the XML writer must escape and the reader must turn back exactly.
    source->presetsHandler.setCurrentpresetDescription ("Ünïcode & <quotes> \"too\"", false);
    // Changing a parameter after naming the program adds the edited mark, so the saved name is "My
    // Program*", and the restore must bring back the asterisk as part of the name.
    test::setParameter (*source, "imp", 0.42f); // marks the name as edited

    // The snapshot is taken after every change, so it holds the values, the marked name and the
    // description as the block will carry them.
    const auto saved = snapshot (*source);
    EXPECT_EQ (saved.name, "My Program*");

    auto restored = test::makeProcessor();
    // The restored processor starts fresh, so any value that matches saved can only have come
    // through the block.
    setState (*restored, stateOf (*source));
    EXPECT_EQ (snapshot (*restored), saved);
}

TEST (State, TheLargestProgramTheEditorCanMakeReloads)
{
    // A file name's 255 characters and the strip's 1,000, of the kind XML writes longest.
    auto source = test::makeProcessor();
    // Each double quote becomes an entity several characters long in XML, and each control
    // character a numeric reference, so the block is many times longer than the text it holds.
    source->presetsHandler.setCurrentPresetName (juce::String::repeatedString ("\"", 255), false);
    source->presetsHandler.setCurrentpresetDescription (juce::String::repeatedString ("\x01", 1000), false);

    auto restored = test::makeProcessor();
    setState (*restored, stateOf (*source));
    EXPECT_EQ (snapshot (*restored), snapshot (*source));
}

TEST (State, EveryBlockThePluginWritesLoadsAgain)
{
    // Any name and description the program keeps (longer ones are cut to what it keeps), of any
    // characters a string holds, with any values: the block it writes loads into a fresh
    // processor as the same program. Earlier, 9,000 CJK characters (which the XML writer turns
    // into references) made a block the plugin then refused.
    juce::Random random (20261213);

    // A quarter of the time the length is longest - 50 + 0..99; with longest 1000 that gives 950
    // to 1049, on both sides of the limit, so cutting is exercised. Otherwise the length is 0 to
    // 299.
    const auto randomText = [&random] (int longest) {
        const int length = random.nextInt (4) == 0 ? longest - 50 + random.nextInt (100) : random.nextInt (300);
        std::u32string text;

        for (int i = 0; i < length; ++i)
        {
            // Six equally likely kinds of character per position; the default branch covers both
            // the remaining counts.
            switch (random.nextInt (6))
            {
                // clang-format off
                case 0:  text += (char32_t) (0x20 + random.nextInt (0x5f)); break;          // printable ASCII, quotes and brackets among it
                case 1:  text += (char32_t) (1 + random.nextInt (0x1f)); break;             // control characters
                case 2:  text += (char32_t) (0x4e00 + random.nextInt (0x5200)); break;      // CJK
                case 3:  text += (char32_t) (0x10000 + random.nextInt (0x100000)); break;   // beyond the BMP
                // The largest code point gives the longest numeric character reference the writer
                // can produce.
                case 4:  text += U'\U0010ffff'; break;                                     // the longest reference
                // clang-format on
                default: text += (char32_t) (0xe000 + random.nextInt (0x2000)); break; // private use, U+FFFE, U+FFFF
            }
        }

        // The string is read from the UTF-32 text up to the terminator that c_str supplies.
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
    };

    for (int run = 0; run < 40; ++run)
    {
        SCOPED_TRACE (run);
        auto source = test::makeProcessor();

        // Every parameter gets a random normalised value, so the values differ from run to run as
        // well as the text.
        for (auto* parameter : source->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        const auto name = randomText (StateBlock::maxNameLength);
        const auto description = randomText (StateBlock::maxDescriptionLength);
        source->presetsHandler.setCurrentPresetName (name, false);
        source->presetsHandler.setCurrentpresetDescription (description, false);

        const auto saved = snapshot (*source);
        // Overlong texts are cut to the stored limits before saving, so the expectation is the
        // prefix, not the whole random text.
        EXPECT_EQ (saved.name, name.substring (0, StateBlock::maxNameLength));
        EXPECT_EQ (saved.description, description.substring (0, StateBlock::maxDescriptionLength));

        const auto block = stateOf (*source);
        // Parses the raw block on its own first, so a failure points at the block format rather
        // than at the restore that follows.
        ASSERT_NE (StateBlock::read (block.getData(), (int) block.getSize()), nullptr) << block.getSize() << " bytes";

        auto restored = test::makeProcessor();
        setState (*restored, block);
        EXPECT_EQ (snapshot (*restored), saved);
    }
}

TEST (State, UnusableBlocksChangeNothing)
{
    auto processor = test::makeProcessor();
    // A non-default gain and name, so any case that was partly applied shows up in the snapshot.
    test::setParameter (*processor, "gain", 11.0f);
    processor->presetsHandler.setCurrentPresetName ("Kept", false);
    const auto before = snapshot (*processor);

    // Each case below damages one thing about this block, which the last step shows is accepted.
    const auto valid = blockFromXml ("<ZelmorParams ProgramName=\"New\"><PARAM id=\"gain\" value=\"3\"/></ZelmorParams>");
    // Overwrites the first eight bytes: a 32-bit magic and then a 32-bit length, in host byte
    // order.
    auto withHeader = [&] (juce::uint32 magic, juce::uint32 length) {
        juce::MemoryBlock block (valid);
        block.copyFrom (&magic, 0, 4);
        block.copyFrom (&length, 4, 4);
        return block;
    };

    // The headed cases differ from the value the other headers use only by one in the magic, or
    // carry a zero length.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withHeader (0x21324357, (juce::uint32) valid.getSize() - 9) },
        { "zero length", withHeader (0x21324356, 0) },
        { "not XML", [] { juce::MemoryBlock b; juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), b);
                          // The block becomes only these 15 bytes of plain text, with no header.
                          b.replaceAll ("not xml at all!", 15); b.setSize (15); return b; }() },
        { "other root tag", blockFromXml ("<OtherParams ProgramName=\"New\"><PARAM id=\"gain\" value=\"3\"/></OtherParams>") },
        // Not UTF-8 (found by fuzzing: JUCE's XML parser reads past the end of such text).
        { "not UTF-8", [] {
              const std::string text = "<ZelmorParams ProgramName=\"N\xff\xffw\"><PARAM id=\"gain\" value=\"3\"/></ZelmorParams>";
              juce::MemoryBlock b;
              // The length counts the text without its terminator, but one more byte is appended
              // so a zero follows the text.
              const juce::uint32 header[] = { 0x21324356, (juce::uint32) text.size() };
              b.append (header, sizeof (header));
              b.append (text.data(), text.size() + 1);
              return b; }() },
    };

    for (const auto& [what, block] : cases)
    {
        // All cases go into the same processor in turn, so each must leave it exactly as before.
        setState (*processor, block);
        EXPECT_EQ (snapshot (*processor), before) << what;
    }

    // Shows that setState can change this processor at all, so the unchanged snapshots above
    // cannot pass merely because nothing loads.
    setState (*processor, valid); // and the valid one does change things
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 3.0f);
    EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "New");
}

TEST (State, MissingNameAndDescriptionAndMissingParameters)
{
    auto processor = test::makeProcessor();
    test::setParameter (*processor, "out", -6.0f);
    // The block has no name or description attribute and a PARAM for gain only.
    setState (*processor, blockFromXml ("<ZelmorParams><PARAM id=\"gain\" value=\"5\"/></ZelmorParams>"));

    // A missing ProgramName gives the placeholder, and the generated description quotes it.
    EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "(unnamed program)");
    EXPECT_EQ (processor->presetsHandler.getCurrentpresetDescription(),
               "Current settings are based on \"(unnamed program)\".Click here to enter a description.");
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 5.0f);
    // A parameter absent from the block goes back to its default instead of keeping what was set
    // before: out was -6 and reads 0.
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "out"), 0.0f); // no PARAM: back to the default

    // With a name but no description, the generated description quotes the name it was given.
    setState (*processor, blockFromXml ("<ZelmorParams ProgramName=\"Named\"/>"));
    EXPECT_EQ (processor->presetsHandler.getCurrentpresetDescription(),
               "Current settings are based on \"Named\".Click here to enter a description.");
}

TEST (State, ResetReturnsEveryParameterToItsDefault)
{
    auto processor = test::makeProcessor();
    // Read from a fresh processor, so these are the defaults as the processor itself reports them.
    const auto defaults = snapshot (*processor).values;
    test::engageEverything (*processor);
    test::setParameter (*processor, "byp", 1.0f);
    test::setParameter (*processor, "out", 12.0f);

    // Bypass and out are reset too, unlike with randomising below.
    processor->resetParameters();
    const auto after = snapshot (*processor);
    EXPECT_EQ (after.values, defaults);
    EXPECT_EQ (after.name, "Default program");
    EXPECT_EQ (after.description, "Current settings are based on the default program. Click here to enter a description.");
}

TEST (State, RandomiseKeepsBypassAndOutAndStaysInRange)
{
    auto processor = test::makeProcessor();
    test::setParameter (*processor, "byp", 1.0f);
    test::setParameter (*processor, "out", -4.0f);
    int transformerOn = 0;
    const int runs = 300;

    for (int run = 0; run < runs; ++run)
    {
        // Each draw must keep byp and out as set, give the fixed name and description, and keep
        // every value within its range.
        processor->randomizeParameters();
        const auto s = snapshot (*processor);
        ASSERT_EQ (s.values.at ("byp"), 1.0f);
        ASSERT_EQ (s.values.at ("out"), -4.0f);
        ASSERT_EQ (s.name, "Randomized program");
        ASSERT_EQ (s.description, "Current settings have been randomly generated. Click here to enter a description.");

        for (auto* p : processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto& range = ranged->getNormalisableRange();
            ASSERT_GE (s.values.at (ranged->paramID), range.start) << ranged->paramID;
            ASSERT_LE (s.values.at (ranged->paramID), range.end) << ranged->paramID;
        }

        // The drive is either its default or drawn from the upper 80 % of the knob.
        const auto gain = processor->valueTreeState.getParameter ("gain")->getValue();
        // getValue is normalised to 0..1, so 0.2 is the lower edge of the upper 80 % of the knob.
        ASSERT_TRUE (gain == 0.0f || gain >= 0.2f) << gain;

        // On when the stored value is above 0.5; about 100 of the 300 runs are expected, within
        // 40.
        transformerOn += s.values.at ("tract") > 0.5f ? 1 : 0;
    }

    // Default off half of the time, and on for two thirds of the random draws: about a third.
    EXPECT_NEAR (transformerOn, runs / 3, 40);
}

TEST (State, ABlockSavedByVersionOnePointZeroStillLoads)
{
    // Made directly, as a host would, and loaded with a block written to a file.
    OrvantiAudioProcessor processor;
    // The fixture is read byte for byte from the source tree, so the test sees exactly the stored
    // block.
    const auto fixture = juce::File (ZELMOR_SOURCE_DIR).getChildFile ("tests/fixtures/golden/warm-glue-1.0.bin");
    setState (processor, contentOf (fixture));

    EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Warm Glue");
    EXPECT_FLOAT_EQ (test::getParameter (processor, "gain"), 4.0f);
    EXPECT_FLOAT_EQ (test::getParameter (processor, "thres"), -18.0f);
    EXPECT_FLOAT_EQ (test::getParameter (processor, "attak"), 0.0f);
    EXPECT_FLOAT_EQ (test::getParameter (processor, "soft"), 1.0f);
}

TEST (State, SessionsOfTheVersionBeforeTheBoundedParserLoadWithTheirWholeDescription)
{
    // Written by the release before state blocks were bounded (2059610): longer than the 64 KiB
    // it then accepted, they loaded as nothing, and the host fell back to the defaults.
    const auto folder = juce::File (ZELMOR_SOURCE_DIR).getChildFile ("tests/fixtures/golden");

    {
        // Each fixture loads into a processor of its own, so neither result depends on the other.
        OrvantiAudioProcessor processor;
        setState (processor, contentOf (folder.getChildFile ("earlier-long-description.bin")));
        const auto description = processor.presetsHandler.getCurrentpresetDescription();
        EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Session notes");
        // At least 70,000 characters, with both the opening and the closing words present, shows
        // that none of the text was cut off.
        EXPECT_GE (description.length(), 70000);
        EXPECT_TRUE (description.startsWith ("Take 0: vocal bus, drive a touch below the edge"));
        EXPECT_TRUE (description.trimEnd().endsWith ("tape-like glue."));
        EXPECT_FLOAT_EQ (test::getParameter (processor, "gain"), 9.5f);
    }

    {
        OrvantiAudioProcessor processor;
        setState (processor, contentOf (folder.getChildFile ("earlier-cjk-description.bin")));
        const auto description = processor.presetsHandler.getCurrentpresetDescription();
        // Exactly 9,000 characters, each in 0x4E00..0x9DFF, so nothing was dropped, replaced or
        // split while the references were decoded.
        EXPECT_EQ (description.length(), 9000);
        for (const auto c : description)
            ASSERT_TRUE (c >= 0x4e00 && c < 0x9e00) << (int) c;
        // The expected name is given as UTF-8 bytes, so the comparison does not depend on how the
        // source file is encoded.
        EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), juce::String (juce::CharPointer_UTF8 ("\xe6\xb7\xb7\xe9\x9f\xb3")));
    }
}
