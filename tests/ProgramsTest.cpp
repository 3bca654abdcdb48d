// Programs: the state block, reset and randomise, the preset handler, the factory banks and their
// installation. This binary runs with HOME pointing at a folder of its own (see CMakeLists.txt),
// so the preset folders it fills are never the user's.

#include "TestHelpers.h"

#include "state/FS.h"
#include "gui/EditorSettings.h"
#include "plugin/ParameterText.h"
#include "plugin/ProgramState.h"
#include "state/UserFiles.h"
#include "gui/MenuBar.h"
#include "state/EmbeddedFiles.h"
#include "state/FactoryPrograms.h"
#include "state/StateBlock.h"

#include <functional>
#include <thread>

namespace
{
    const juce::File testHome { juce::SystemStats::getEnvironmentVariable ("HOME", {}) };

    /** Every parameter value, the name and the description: what a state block carries. */
    struct Snapshot
    {
        std::map<juce::String, float> values;
        juce::String name, description;

        bool operator== (const Snapshot& other) const
        {
            return values == other.values && name == other.name && description == other.description;
        }
    };

    Snapshot snapshot (OrvantiAudioProcessor& processor)
    {
        Snapshot s;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                s.values[ranged->paramID] = test::getParameter (processor, ranged->paramID);

        s.name = processor.presetsHandler.getCurrentPresetName();
        s.description = processor.presetsHandler.getCurrentpresetDescription();
        return s;
    }

    juce::MemoryBlock stateOf (OrvantiAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    juce::MemoryBlock blockFromXml (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    void setState (OrvantiAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    struct NameListener : PresetHandlerListener
    {
        virtual ~NameListener() = default;

        void presetNameChanged (const juce::String& name) override
        {
            names.add (name);
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }

        juce::StringArray names;
        bool onMessageThread = true;
    };

    class PresetFolders : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Never touch a real user's documents.
            ASSERT_TRUE (testHome.getFileName() == "test-home") << testHome.getFullPathName();
            ASSERT_TRUE (FS::factoryPresetLocation.isAChildOf (testHome));
            FS::companyPath.deleteRecursively();
        }

        void TearDown() override { FS::companyPath.deleteRecursively(); }

        /** Gives the user every factory bank as an empty folder: banks that exist are the user's and
            stay as they are, so only the test's own files are listed. */
        static void keepFactoryBanksOut()
        {
            for (const auto& bank : FactoryPrograms::banks())
                FS::factoryPresetLocation.getChildFile (bank).createDirectory();
        }

        /** Every file and folder below the product folder, relative to it. */
        static juce::StringArray everythingInProductFolder()
        {
            juce::StringArray paths;
            for (const auto& entry : juce::RangedDirectoryIterator (FS::factoryPresetLocation, true, "*", juce::File::findFilesAndDirectories))
                paths.add (entry.getFile().getRelativePathFrom (FS::factoryPresetLocation));
            paths.sort (false);
            return paths;
        }

        /** Writes a preset file whose program name is its own path, to tell loads apart. */
        juce::File addPreset (const juce::String& bank, const juce::String& fileName)
        {
            auto file = FS::factoryPresetLocation.getChildFile (bank).getChildFile (fileName);
            file.getParentDirectory().createDirectory();
            const auto block = blockFromXml ("<ZelmorParams ProgramName=\"" + bank + "/" + fileName + "\"/>");
            file.replaceWithData (block.getData(), block.getSize());
            return file;
        }
    };
}

//==============================================================================
TEST (State, RoundTripRestoresEveryValueTheNameWithItsMarkAndTheDescription)
{
    auto source = test::makeProcessor();
    test::engageEverything (*source);
    test::setParameter (*source, "byp", 1.0f);
    test::setParameter (*source, "out", -7.5f);
    test::setParameter (*source, "reles", 0.0f);
    source->presetsHandler.setCurrentPresetName ("My Program", false);
    source->presetsHandler.setCurrentpresetDescription ("Ünïcode & <quotes> \"too\"", false);
    test::setParameter (*source, "imp", 0.42f); // marks the name as edited

    const auto saved = snapshot (*source);
    EXPECT_EQ (saved.name, "My Program*");

    auto restored = test::makeProcessor();
    setState (*restored, stateOf (*source));
    EXPECT_EQ (snapshot (*restored), saved);
}

TEST (State, TheLargestProgramTheEditorCanMakeReloads)
{
    // A file name's 255 characters and the strip's 1,000, of the kind XML writes longest.
    auto source = test::makeProcessor();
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

    const auto randomText = [&random] (int longest)
    {
        const int length = random.nextInt (4) == 0 ? longest - 50 + random.nextInt (100) : random.nextInt (300);
        std::u32string text;

        for (int i = 0; i < length; ++i)
        {
            switch (random.nextInt (6))
            {
                case 0:  text += (char32_t) (0x20 + random.nextInt (0x5f)); break;          // printable ASCII, quotes and brackets among it
                case 1:  text += (char32_t) (1 + random.nextInt (0x1f)); break;             // control characters
                case 2:  text += (char32_t) (0x4e00 + random.nextInt (0x5200)); break;      // CJK
                case 3:  text += (char32_t) (0x10000 + random.nextInt (0x100000)); break;   // beyond the BMP
                case 4:  text += U'\U0010ffff'; break;                                     // the longest reference
                default: text += (char32_t) (0xe000 + random.nextInt (0x2000)); break;      // private use, U+FFFE, U+FFFF
            }
        }

        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
    };

    for (int run = 0; run < 40; ++run)
    {
        SCOPED_TRACE (run);
        auto source = test::makeProcessor();

        for (auto* parameter : source->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        const auto name = randomText (StateBlock::maxNameLength);
        const auto description = randomText (StateBlock::maxDescriptionLength);
        source->presetsHandler.setCurrentPresetName (name, false);
        source->presetsHandler.setCurrentpresetDescription (description, false);

        const auto saved = snapshot (*source);
        EXPECT_EQ (saved.name, name.substring (0, StateBlock::maxNameLength));
        EXPECT_EQ (saved.description, description.substring (0, StateBlock::maxDescriptionLength));

        const auto block = stateOf (*source);
        ASSERT_NE (StateBlock::read (block.getData(), (int) block.getSize()), nullptr) << block.getSize() << " bytes";

        auto restored = test::makeProcessor();
        setState (*restored, block);
        EXPECT_EQ (snapshot (*restored), saved);
    }
}

TEST (State, UnusableBlocksChangeNothing)
{
    auto processor = test::makeProcessor();
    test::setParameter (*processor, "gain", 11.0f);
    processor->presetsHandler.setCurrentPresetName ("Kept", false);
    const auto before = snapshot (*processor);

    const auto valid = blockFromXml ("<ZelmorParams ProgramName=\"New\"><PARAM id=\"gain\" value=\"3\"/></ZelmorParams>");
    auto withHeader = [&] (juce::uint32 magic, juce::uint32 length)
    {
        juce::MemoryBlock block (valid);
        block.copyFrom (&magic, 0, 4);
        block.copyFrom (&length, 4, 4);
        return block;
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withHeader (0x21324357, (juce::uint32) valid.getSize() - 9) },
        { "zero length", withHeader (0x21324356, 0) },
        { "not XML", [] { juce::MemoryBlock b; juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), b);
                          b.replaceAll ("not xml at all!", 15); b.setSize (15); return b; }() },
        { "other root tag", blockFromXml ("<OtherParams ProgramName=\"New\"><PARAM id=\"gain\" value=\"3\"/></OtherParams>") },
        // Not UTF-8 (found by fuzzing: JUCE's XML parser reads past the end of such text).
        { "not UTF-8", [] {
              const std::string text = "<ZelmorParams ProgramName=\"N\xff\xffw\"><PARAM id=\"gain\" value=\"3\"/></ZelmorParams>";
              juce::MemoryBlock b;
              const juce::uint32 header[] = { 0x21324356, (juce::uint32) text.size() };
              b.append (header, sizeof (header));
              b.append (text.data(), text.size() + 1);
              return b; }() },
    };

    for (const auto& [what, block] : cases)
    {
        setState (*processor, block);
        EXPECT_EQ (snapshot (*processor), before) << what;
    }

    setState (*processor, valid); // and the valid one does change things
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 3.0f);
    EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "New");
}

TEST (State, MissingNameAndDescriptionAndMissingParameters)
{
    auto processor = test::makeProcessor();
    test::setParameter (*processor, "out", -6.0f);
    setState (*processor, blockFromXml ("<ZelmorParams><PARAM id=\"gain\" value=\"5\"/></ZelmorParams>"));

    EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "(unnamed program)");
    EXPECT_EQ (processor->presetsHandler.getCurrentpresetDescription(),
               "Current settings are based on \"(unnamed program)\".Click here to enter a description.");
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 5.0f);
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "out"), 0.0f); // no PARAM: back to the default

    setState (*processor, blockFromXml ("<ZelmorParams ProgramName=\"Named\"/>"));
    EXPECT_EQ (processor->presetsHandler.getCurrentpresetDescription(),
               "Current settings are based on \"Named\".Click here to enter a description.");
}

TEST (State, ResetReturnsEveryParameterToItsDefault)
{
    auto processor = test::makeProcessor();
    const auto defaults = snapshot (*processor).values;
    test::engageEverything (*processor);
    test::setParameter (*processor, "byp", 1.0f);
    test::setParameter (*processor, "out", 12.0f);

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
        ASSERT_TRUE (gain == 0.0f || gain >= 0.2f) << gain;

        transformerOn += s.values.at ("tract") > 0.5f ? 1 : 0;
    }

    // Default off half of the time, and on for two thirds of the random draws: about a third.
    EXPECT_NEAR (transformerOn, runs / 3, 40);
}

//==============================================================================
TEST_F (PresetFolders, ListsBanksAndFilesInOrderWithConsecutiveIds)
{
    keepFactoryBanksOut();
    addPreset ("Warm", "x.xml");
    addPreset ("User", "b.xml");
    addPreset ("User", "a.xml");
    addPreset ("User/nested", "deep.xml");                       // deeper folders are not listed
    FS::factoryPresetLocation.getChildFile ("User/notes.txt").replaceWithText ("not a preset");
    FS::factoryPresetLocation.getChildFile ("Empty").createDirectory();
    FS::userManual.replaceWithText ("manual");

    // Hidden folders are no banks: a staging folder a crash left, a repository, a trash can.
    for (const auto* hidden : { ".Drums.incomplete", ".git", ".Trash" })
        addPreset (hidden, "hidden.xml");

    OrvantiAudioProcessor processor;
    MenuBar menuBar (processor, processor.valueTreeState);

    struct Item { juce::String bank, text; int id; };
    std::vector<Item> items;
    juce::StringArray banks;

    for (juce::PopupMenu::MenuItemIterator bank (menuBar.getPresetMenu()); bank.next();)
    {
        if (bank.getItem().subMenu == nullptr)
            continue; // the separator, "Randomize" and "Default"

        banks.add (bank.getItem().text);

        for (juce::PopupMenu::MenuItemIterator item (*bank.getItem().subMenu); item.next();)
            items.push_back ({ bank.getItem().text, item.getItem().text, item.getItem().itemID });
    }

    EXPECT_EQ (banks, juce::StringArray ({ "Drums", "Empty", "Factory", "Mix Bus", "User", "Warm" }));
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].bank + "/" + items[0].text + "#" + juce::String (items[0].id), "User/a#1");
    EXPECT_EQ (items[1].bank + "/" + items[1].text + "#" + juce::String (items[1].id), "User/b#2");
    EXPECT_EQ (items[2].bank + "/" + items[2].text + "#" + juce::String (items[2].id), "Warm/x#3");

    // ID k stands for entry k - 1.
    processor.presetsHandler.loadPreset (3 - 1);
    EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Warm/x.xml");
}

TEST_F (PresetFolders, NextAndPreviousWrapAround)
{
    keepFactoryBanksOut();
    addPreset ("A", "0.xml");
    addPreset ("A", "1.xml");
    addPreset ("A", "2.xml");

    OrvantiAudioProcessor processor;
    auto& handler = processor.presetsHandler;
    handler.loadNext();
    EXPECT_EQ (handler.getCurrentPresetName(), "Default program"); // nothing listed yet

    handler.refreshPresetList();
    ASSERT_TRUE (handler.any());

    handler.loadNext(); // the first step after start loads entry 1
    EXPECT_EQ (handler.getCurrentPresetName(), "A/1.xml");
    handler.loadNext();
    handler.loadNext(); // from entry 2 to entry 0
    EXPECT_EQ (handler.getCurrentPresetName(), "A/0.xml");
    handler.loadPrev(); // from entry 0 to entry 2
    EXPECT_EQ (handler.getCurrentPresetName(), "A/2.xml");
    EXPECT_EQ (handler.getCurrentIndex(), 2);

    handler.loadPreset (17); // out of range: nothing happens
    EXPECT_EQ (handler.getCurrentIndex(), 2);
}

TEST_F (PresetFolders, LoadFileOfAMissingFileChangesNothing)
{
    OrvantiAudioProcessor processor;
    test::setParameter (processor, "air", 3.0f);
    const auto before = snapshot (processor);

    EXPECT_FALSE (processor.presetsHandler.loadFile (FS::factoryPresetLocation.getChildFile ("gone.xml")));
    EXPECT_EQ (snapshot (processor), before);

    EXPECT_TRUE (processor.presetsHandler.loadFile (addPreset ("User", "here.xml")));
    EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "User/here.xml");
}

TEST_F (PresetFolders, OddFilesAndLinksDoNotSpoilTheGoodOnes)
{
    keepFactoryBanksOut();
    const auto good = addPreset ("User", "good.xml");
    addPreset ("Elsewhere", "linked.xml");

    const auto root = FS::factoryPresetLocation;
    // A bank that is a link to another folder, a linked file, a dangling link.
    ASSERT_TRUE (root.getChildFile ("Elsewhere").createSymbolicLink (root.getChildFile ("Linked bank"), true));
    ASSERT_TRUE (good.createSymbolicLink (root.getChildFile ("User/alias.xml"), true));
    ASSERT_TRUE (root.getChildFile ("gone").createSymbolicLink (root.getChildFile ("User/dangling.xml"), true));

    // A huge file of garbage and a name that is not UTF-8.
    {
        juce::FileOutputStream huge (root.getChildFile ("User/huge.xml"));
        juce::MemoryBlock junk (1 << 20, true);
        for (int i = 0; i < 24; ++i)
            huge.write (junk.getData(), junk.getSize());
    }
    if (auto* odd = std::fopen ((root.getChildFile ("User").getFullPathName().toStdString() + "/odd-\xff\xfe.xml").c_str(), "wb"))
        std::fclose (odd);

    OrvantiAudioProcessor processor;
    auto& handler = processor.presetsHandler;
    handler.refreshPresetList();

    juce::StringArray names;
    for (const auto& preset : handler.getPresets())
        names.add (preset.displayName());

    EXPECT_TRUE (names.contains ("User/good")) << names.joinIntoString (", ").toStdString();
    EXPECT_TRUE (names.contains ("User/alias"));
    EXPECT_TRUE (names.contains ("Linked bank/linked"));
    EXPECT_TRUE (names.contains ("Elsewhere/linked"));

    // Every entry can be asked for; the good ones load, the rest change nothing.
    for (int i = 0; i < (int) handler.getPresets().size(); ++i)
    {
        const auto name = handler.getPresets()[(size_t) i].displayName();
        processor.presetsHandler.setCurrentPresetName ("before", false);
        handler.loadPreset (i);
        const bool loads = name == "User/good" || name == "User/alias" || name.endsWith ("/linked");
        EXPECT_EQ (handler.getCurrentPresetName(), loads ? (name.startsWith ("User") ? juce::String ("User/good.xml")
                                                                                    : juce::String ("Elsewhere/linked.xml"))
                                                        : juce::String ("before")) << name;
    }
}

//==============================================================================
TEST (EditMark, OneMarkForAnyNumberOfChangesAndTheListenerHearsIt)
{
    OrvantiAudioProcessor processor;
    NameListener listener;
    processor.presetsHandler.connectEditor (&listener);
    EXPECT_EQ (listener.names, juce::StringArray ({ "Default program" }));

    test::setParameter (processor, "gain", 3.0f);
    test::setParameter (processor, "air", 2.0f);
    EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Default program*");
    EXPECT_EQ (listener.names, juce::StringArray ({ "Default program", "Default program*" }));

    processor.presetsHandler.setCurrentpresetDescription ("New words", true);
    EXPECT_EQ (listener.names[2], "Default program*"); // told the unchanged name
    EXPECT_TRUE (listener.onMessageThread);

    processor.presetsHandler.disconnectEditor();
}

TEST (EditMark, ChangesFromAnotherThreadAreMarkedByTheMessageThread)
{
    OrvantiAudioProcessor processor;
    NameListener listener;
    processor.presetsHandler.connectEditor (&listener);
    listener.names.clear();

    std::thread automation ([&] { test::setParameter (processor, "gain", 6.0f); });
    automation.join();

    // A state saved right now already carries the mark ...
    EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Default program*");
    EXPECT_TRUE (listener.names.isEmpty());

    // ... and the message thread applies it and tells the listener there.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (listener.names, juce::StringArray ({ "Default program*" }));
    EXPECT_TRUE (listener.onMessageThread);

    // A program loaded afterwards starts unmarked, whatever was recorded before it.
    std::thread again ([&] { test::setParameter (processor, "gain", 7.0f); });
    again.join();
    setState (processor, blockFromXml ("<ZelmorParams ProgramName=\"Fresh\"><PARAM id=\"gain\" value=\"7\"/></ZelmorParams>"));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Fresh");

    processor.presetsHandler.disconnectEditor();
}

//==============================================================================
TEST (FactoryBanks, EveryProgramLoadsByNameAndRendersFiniteAudio)
{
    const juce::File generated (ZELMOR_GENERATED_PRESETS);
    const auto files = generated.findChildFiles (juce::File::findFiles, true, "*.xml");
    juce::StringArray banks;

    ASSERT_GE (files.size(), 16);
    EXPECT_TRUE (generated.getChildFile ("User").isDirectory());
    EXPECT_EQ (generated.getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFullPathName());
        banks.addIfNotAlreadyThere (file.getParentDirectory().getFileName());

        auto processor = test::makePrepared (44100.0, 512);
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        setState (*processor, data);

        EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), file.getFileNameWithoutExtension());
        EXPECT_GT (processor->presetsHandler.getCurrentpresetDescription().length(), 20);

        const auto output = test::process (*processor, test::noise (2, 22050, 0.9f), 512);
        EXPECT_TRUE (test::allFinite (output));
        EXPECT_GT (test::peak (output[0]), 0.0f);
    }

    EXPECT_GE (banks.size(), 2);
}

namespace
{
    int runTool (const juce::StringArray& command, juce::String& output)
    {
        const auto run = test::runProcess (command);
        output = run.output;
        return run.exitCode;
    }
}

TEST_F (PresetFolders, InstallKeepsWhatTheUserHasAndTheRendererFindsProgramsByName)
{
    const auto warmGlue = FS::factoryPresetLocation.getChildFile ("Factory/Warm Glue.xml");
    warmGlue.getParentDirectory().createDirectory();
    warmGlue.replaceWithText ("the user's own version");
    const auto mine = FS::defaultPresetLocation.getChildFile ("Mine.xml");
    addPreset ("User", "Mine.xml");
    const auto mineBefore = mine.loadFileAsString();

    juce::String output;
    ASSERT_EQ (runTool ({ ZELMOR_PRESETS_PATH, "install" }, output), 0) << output;
    ASSERT_EQ (runTool ({ ZELMOR_PRESETS_PATH, "install" }, output), 0) << output;

    EXPECT_EQ (warmGlue.loadFileAsString(), "the user's own version");
    EXPECT_EQ (mine.loadFileAsString(), mineBefore);
    EXPECT_TRUE (FS::factoryPresetLocation.getChildFile ("Drums/Kick Thump.xml").existsAsFile());
    // The user's Factory bank is theirs: nothing is added to it either.
    EXPECT_FALSE (FS::factoryPresetLocation.getChildFile ("Factory/Soft Drive.xml").exists());

    ASSERT_EQ (runTool ({ ZELMOR_RENDER_PATH, "--list-presets" }, output), 0) << output;
    const auto listed = juce::StringArray::fromLines (output.trim());
    EXPECT_TRUE (listed.contains ("Mix Bus/Master Limiter")) << output;
    EXPECT_TRUE (listed.contains ("User/Mine")) << output;
    EXPECT_EQ (listed.indexOf ("Drums/Drum Smash"), 0) << output;

    // A program by Bank/Name renders; a missing or unusable one is an error that names it.
    const auto input = testHome.getChildFile ("in.wav");
    test::Signal click (1, std::vector<float> (4800, 0.0f));
    click[0][100] = 0.5f;
    test::writeAudio (input, click, 48000.0, 16);

    const auto out = testHome.getChildFile ("out.wav").getFullPathName();
    EXPECT_EQ (runTool ({ ZELMOR_RENDER_PATH, "--quiet", "--preset", "Drums/Kick Thump", input.getFullPathName(), out }, output), 0) << output;
    EXPECT_EQ (runTool ({ ZELMOR_RENDER_PATH, "--preset", "Drums/Nothing Here", input.getFullPathName(), out }, output), 2);
    EXPECT_TRUE (output.contains ("Drums/Nothing Here")) << output;
    EXPECT_EQ (runTool ({ ZELMOR_RENDER_PATH, "--preset", "Factory/Warm Glue", input.getFullPathName(), out }, output), 2);
    EXPECT_TRUE (output.contains ("Factory/Warm Glue")) << output;

    input.deleteFile();
    juce::File (out).deleteFile();
}

//==============================================================================
namespace
{
    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    int factoryIndexOf (const juce::String& displayName)
    {
        const auto& programs = FactoryPrograms::all();
        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i].displayName() == displayName)
                return (int) i;
        return -1;
    }
}

TEST (FactoryPrograms, BuiltInAreTheProgramSourcesAndGiveTheirPresetFiles)
{
    // The build writes build/presets from presets/*.txt; the program carries the same texts.
    const juce::File generated (ZELMOR_GENERATED_PRESETS);
    const auto& programs = FactoryPrograms::all();
    EXPECT_EQ ((int) programs.size(), generated.findChildFiles (juce::File::findFiles, true, "*.xml").size());

    for (const auto& program : programs)
    {
        SCOPED_TRACE (program.displayName());
        juce::String error;
        const auto state = ProgramState::blockFor (program, error);
        ASSERT_TRUE (state.has_value()) << error;
        EXPECT_EQ (*state, contentOf (generated.getChildFile (program.bank).getChildFile (program.source.name + ".xml")));
    }

    EXPECT_EQ (FactoryPrograms::banks(), juce::StringArray ({ "Drums", "Factory", "Mix Bus" }));
}

TEST_F (PresetFolders, FirstUseWritesTheMissingFactoryBanksAndKeepsTheUsersOwn)
{
    const auto product = FS::factoryPresetLocation;
    const auto warmGlue = product.getChildFile ("Factory/Warm Glue.xml");
    warmGlue.getParentDirectory().createDirectory();
    warmGlue.replaceWithText ("the user's own version");
    addPreset ("User", "Mine.xml");

    OrvantiAudioProcessor processor;
    processor.presetsHandler.writeFactoryBanks();

    // Missing banks are written whole, exactly as the build writes them; a bank that exists is
    // the user's: nothing is overwritten or added there.
    const juce::File generated (ZELMOR_GENERATED_PRESETS);
    for (const auto& bank : { "Drums", "Mix Bus" })
        for (const auto& file : generated.getChildFile (bank).findChildFiles (juce::File::findFiles, false, "*.xml"))
            EXPECT_EQ (contentOf (product.getChildFile (bank).getChildFile (file.getFileName())), contentOf (file)) << file.getFileName();

    EXPECT_EQ (warmGlue.loadFileAsString(), "the user's own version");
    EXPECT_EQ (product.getChildFile ("Factory").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_TRUE (product.getChildFile ("User/Mine.xml").existsAsFile());

    // A factory file the user deleted from a bank stays deleted, and so does a whole bank: the
    // banks are written once per version, wherever the editor opens. Nothing else is left behind.
    product.getChildFile ("Drums/Kick Thump.xml").deleteFile();
    product.getChildFile ("Mix Bus").deleteRecursively();
    const auto before = everythingInProductFolder();

    for (int editorOpens = 0; editorOpens < 3; ++editorOpens)
    {
        OrvantiAudioProcessor another;
        MenuBar menuBar (another, another.valueTreeState);
        EXPECT_EQ (everythingInProductFolder(), before);

        juce::StringArray listed;
        for (const auto& preset : another.presetsHandler.getPresets())
            listed.add (preset.displayName());
        EXPECT_FALSE (listed.contains ("Mix Bus/Bus Glue")) << listed.joinIntoString (", ");
        EXPECT_FALSE (listed.contains ("Drums/Kick Thump"));
        EXPECT_TRUE (listed.contains ("Drums/Snare Crack"));
    }

    EXPECT_FALSE (before.joinIntoString (" ").contains (".incomplete")) << before.joinIntoString (", ");

    // A new version writes what is missing once more.
    product.getChildFile (UserFiles::bankMarker).replaceWithText ("0.9.0");
    processor.presetsHandler.writeFactoryBanks();
    EXPECT_TRUE (product.getChildFile ("Mix Bus/Bus Glue.xml").existsAsFile());
}

TEST_F (PresetFolders, AFailedWriteLeavesNoPartialFileAndAWorkingMenu)
{
    const std::pair<const char*, std::function<void()>> failures[] = {
        // A full disk: every write past 256 bytes fails (a preset file is about 800).
        { "full disk", [] {} },
        // No folder can be made where the preset folders belong.
        { "no folder", [] { FS::companyPath.replaceWithText ("a file where the folder should be"); } },
    };

    for (const auto& [what, makeItFail] : failures)
    {
        SCOPED_TRACE (what);
        FS::companyPath.deleteRecursively();
        FS::companyPath.deleteFile();
        makeItFail();

        OrvantiAudioProcessor processor;
        std::optional<MenuBar> menuBar;
        {
            std::optional<test::FileSizeLimit> fullDisk;
            if (juce::String (what) == "full disk")
                fullDisk.emplace (256);
            menuBar.emplace (processor, processor.valueTreeState);
        }

        // No partial preset file and no half bank anywhere ...
        for (const auto& entry : everythingInProductFolder())
            EXPECT_EQ (entry, "User");

        // ... and the menu still offers every factory program, which loads as from a file.
        const auto& presets = processor.presetsHandler.getPresets();
        EXPECT_EQ (presets.size(), FactoryPrograms::all().size());
        int entries = 0;
        for (juce::PopupMenu::MenuItemIterator bank (menuBar->getPresetMenu()); bank.next();)
            if (bank.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator item (*bank.getItem().subMenu); item.next();)
                    ++entries;
        EXPECT_EQ (entries, (int) presets.size());

        const auto index = (int) std::distance (presets.begin(), std::find_if (presets.begin(), presets.end(),
                                                [] (const auto& p) { return p.displayName() == "Drums/Kick Thump"; }));
        ASSERT_LT (index, (int) presets.size());
        processor.presetsHandler.loadPreset (index);
        EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Kick Thump");
        EXPECT_EQ (snapshot (processor), [] {
            OrvantiAudioProcessor fromFile;
            fromFile.presetsHandler.loadFile (juce::File (ZELMOR_GENERATED_PRESETS).getChildFile ("Drums/Kick Thump.xml"));
            return snapshot (fromFile); }());
    }

    FS::companyPath.deleteFile();
}

TEST_F (PresetFolders, TheHelpButtonOpensTheInstalledManualElseWritesOneWhenNoneIsThere)
{
    const auto* manual = EmbeddedFiles::manual();
    ASSERT_NE (manual, nullptr) << "this build carries no manual";

    // A package's manual, found from the binary's place: it is the one opened, and nothing is
    // written into the user's documents.
    const auto root = testHome.getChildFile ("package-root");
    const auto installed = root.getChildFile ("usr/share/doc/zelmor/Zelmor User Manual.pdf");
    ASSERT_TRUE (installed.getParentDirectory().createDirectory() && installed.replaceWithText ("%PDF- installed"));

    for (const auto* binary : { "usr/lib/lv2/Zelmor.lv2/libZelmor.so", "usr/lib/vst3/Zelmor.vst3/Contents/x86_64-linux/Zelmor.so",
                                "usr/bin/Zelmor" })
    {
        EXPECT_EQ (FS::installedManualFor (root.getChildFile (binary)), installed) << binary;
        EXPECT_EQ (UserFiles::manualToOpen (FS::installedManualFor (root.getChildFile (binary))), installed) << binary;
    }

    EXPECT_FALSE (FS::userManual.exists());
    EXPECT_EQ (FS::installedManualFor (testHome.getChildFile (".vst3/Zelmor.vst3/Contents/x86_64-linux/Zelmor.so")), juce::File());
    root.deleteRecursively();

    // Without one, a full disk leaves no partial manual and reports the failure ...
    {
        test::FileSizeLimit fullDisk (1024);
        EXPECT_EQ (UserFiles::manualToOpen ({}), juce::File());
    }
    EXPECT_FALSE (FS::userManual.exists());
    EXPECT_EQ (everythingInProductFolder(), juce::StringArray());

    // ... and otherwise the copy built into the program is written, then opened.
    EXPECT_EQ (UserFiles::manualToOpen ({}), FS::userManual);
    EXPECT_EQ (contentOf (FS::userManual), juce::MemoryBlock (manual->data, manual->size));
    EXPECT_TRUE (FS::userManual.loadFileAsString().startsWith ("%PDF-"));

    // One that is there, even the user's own, is never replaced.
    FS::userManual.replaceWithText ("the user's notes");
    EXPECT_EQ (UserFiles::manualToOpen ({}), FS::userManual);
    EXPECT_EQ (FS::userManual.loadFileAsString(), "the user's notes");
}

//==============================================================================
namespace
{
    /** A processor made as a host's wrapper makes it. */
    std::unique_ptr<OrvantiAudioProcessor> processorFor (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto processor = std::make_unique<OrvantiAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    /** Counts what a host hears of program changes. */
    struct ProgramReports : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { programChanges += details.programChanged ? 1 : 0; }
        int programChanges = 0;
    };

    /** Runs a block on a thread of its own, as a host's audio thread, and then calls pick there. */
    template <typename Pick>
    void onAnAudioThread (OrvantiAudioProcessor& processor, Pick&& pick)
    {
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            buffer.clear();
            processor.processBlock (buffer, midi);
            pick();
        });
        audio.join();
    }
}

TEST (HostPrograms, EveryProgramCanBeChosenAtAnyTimeAndTheCurrentOneIsTheTruth)
{
    const auto& programs = FactoryPrograms::all();
    const auto count = (int) programs.size();
    const auto warmGlue = factoryIndexOf ("Factory/Warm Glue");

    // The factory programs and one more entry, for any other settings, so that every factory
    // program can be chosen after an edit, the first one on a fresh instance among them (a VST3
    // host only asks for a program that is not the current one). (The LV2 plugin has presets
    // instead: Lv2Test.)
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        SCOPED_TRACE (type == juce::AudioProcessor::wrapperType_VST3 ? "VST3" : "standalone");
        auto processor = processorFor (type);
        const auto other = count;

        ASSERT_EQ (processor->getNumPrograms(), count + 1);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (processor->getProgramName (i), programs[(size_t) i].displayName());
        EXPECT_EQ (processor->getProgramName (count), HostPrograms::otherSettingsName);

        ProgramReports reports;
        processor->addListener (&reports);

        const auto expectCurrent = [&] (int expected, const char* after)
        {
            EXPECT_EQ (processor->getCurrentProgram(), expected) << after;
        };

        expectCurrent (other, "a fresh instance");

        // The first program, chosen as a host chooses: loaded at once, exactly as the menu loads it.
        test::setParameter (*processor, "out", 6.0f);
        processor->setCurrentProgram (0);
        expectCurrent (0, "choosing the first");
        EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), programs[0].source.name); // no edit mark
        EXPECT_FALSE (processor->undoManager.canUndo());
        OrvantiAudioProcessor fromMenu;
        fromMenu.presetsHandler.loadFile (juce::File (ZELMOR_GENERATED_PRESETS).getChildFile (programs[0].bank).getChildFile (programs[0].source.name + ".xml"));
        EXPECT_EQ (snapshot (*processor), snapshot (fromMenu));

        // Edited, it is that program no more; choosing it again loads it again.
        test::setParameter (*processor, "gain", 17.0f);
        expectCurrent (other, "an edit");
        processor->setCurrentProgram (0);
        expectCurrent (0, "choosing it again");
        EXPECT_EQ (snapshot (*processor), snapshot (fromMenu));

        // Whatever else the settings become, the host is told, and sees the truth.
        const std::pair<const char*, std::function<void()>> changes[] = {
            { "a reset",      [&] { processor->resetParameters(); } },
            { "a program",    [&] { processor->setCurrentProgram (warmGlue); } },
            { "randomising",  [&] { processor->randomizeParameters(); } },
            { "a program",    [&] { processor->setCurrentProgram (warmGlue); } },
            { "a preset file",[&] { setState (*processor, blockFromXml ("<ZelmorParams ProgramName=\"Mine\"/>")); } },
        };

        for (const auto& [what, change] : changes)
        {
            const auto before = reports.programChanges;
            change();
            expectCurrent (juce::String (what) == "a program" ? warmGlue : other, what);
            EXPECT_GT (reports.programChanges, before) << what;
        }

        // A reopened session shows what it had.
        processor->setCurrentProgram (warmGlue);
        auto reopened = processorFor (type);
        setState (*reopened, stateOf (*processor));
        EXPECT_EQ (reopened->presetsHandler.getCurrentFactoryProgram(), warmGlue);
        test::setParameter (*processor, "air", 3.0f);
        reopened = processorFor (type);
        setState (*reopened, stateOf (*processor));
        EXPECT_EQ (reopened->presetsHandler.getCurrentFactoryProgram(), -1);
        EXPECT_EQ (reopened->presetsHandler.getCurrentPresetName(), "Warm Glue*");

        // Choosing the entry for other settings keeps them.
        const auto edited = snapshot (*processor);
        processor->setCurrentProgram (count);
        EXPECT_EQ (snapshot (*processor), edited);

        // Out of range changes nothing.
        processor->setCurrentProgram (-1);
        processor->setCurrentProgram (count + 5);
        EXPECT_EQ (snapshot (*processor), edited);
        processor->removeListener (&reports);
    }
}

TEST (HostPrograms, OnTheAudioThreadAProgramIsHandedOverElsewhereItLoadsAtOnce)
{
    const auto warmGlue = factoryIndexOf ("Factory/Warm Glue");
    const auto snareCrack = factoryIndexOf ("Drums/Snare Crack");

    // A host's thread that is not the audio thread (LV2 hosts restore a program's preset from
    // theirs): loaded before the call returns, so a state saved next is the program's.
    {
        auto processor = processorFor (juce::AudioProcessor::wrapperType_LV2);
        std::thread host ([&] { processor->setCurrentProgram (warmGlue); });
        host.join();
        EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "Warm Glue");
        EXPECT_EQ (StateBlock::read (stateOf (*processor).getData(), (int) stateOf (*processor).getSize())
                       ->getStringAttribute (StateBlock::programNameAttribute), "Warm Glue");
    }

    // The audio thread: only handed over; the host sees the program at once, the message thread
    // loads it.
    {
        auto processor = processorFor (juce::AudioProcessor::wrapperType_VST3);
        processor->prepareToPlay (48000.0, 64);
        const auto before = snapshot (*processor);
        onAnAudioThread (*processor, [&] { processor->setCurrentProgram (snareCrack); });

        EXPECT_EQ (processor->getCurrentProgram(), snareCrack);
        EXPECT_EQ (snapshot (*processor), before);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "Snare Crack");
    }

    // A state restored after a program was handed over is what stays: the restore cancels it.
    {
        auto processor = processorFor (juce::AudioProcessor::wrapperType_LV2);
        processor->prepareToPlay (48000.0, 64);
        onAnAudioThread (*processor, [&] { processor->setCurrentProgram (snareCrack); });
        setState (*processor, blockFromXml ("<ZelmorParams ProgramName=\"Restored\"><PARAM id=\"gain\" value=\"3\"/></ZelmorParams>"));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "Restored");
        EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 3.0f);
    }
}

TEST (HostPrograms, WhatIsLoadedBeforeTheAudioStartsIsThereFromTheFirstSample)
{
    // A host that loads a session, a program or a preset and then renders (an offline export,
    // lv2file) hears the program from its first sample, as a processor made with it from the
    // start gives it; during playback the same load glides.
    const auto hot = factoryIndexOf ("Factory/Hot Saturation");
    const auto input = test::noise (2, 4096, 0.5f, 7);

    OrvantiAudioProcessor made;
    made.presetsHandler.loadFactoryProgram (hot);
    made.prepareToPlay (48000.0, 512);
    const auto expected = test::process (made, input, 512);
    const auto programState = stateOf (made);

    const auto presetFile = juce::File::createTempFile (".zelmor-test-preset");
    ASSERT_TRUE (presetFile.replaceWithData (programState.getData(), programState.getSize()));

    const std::pair<const char*, std::function<void (OrvantiAudioProcessor&)>> loads[] = {
        { "a state", [&] (OrvantiAudioProcessor& p) { setState (p, programState); } },
        { "a program", [&] (OrvantiAudioProcessor& p) { p.setCurrentProgram (hot); } },
        { "a preset file", [&] (OrvantiAudioProcessor& p) { ASSERT_TRUE (p.presetsHandler.loadFile (presetFile)); } },
    };

    for (const auto& [what, load] : loads)
    {
        // Loaded once prepared, and once after audio and a reset.
        for (const bool afterReset : { false, true })
        {
            auto processor = test::makePrepared (48000.0, 512);
            if (afterReset)
            {
                test::process (*processor, test::noise (2, 2000, 0.5f, 3), 512);
                processor->reset();
            }

            load (*processor);
            EXPECT_EQ (test::process (*processor, input, 512), expected) << what << (afterReset ? ", after a reset" : "");
        }

        // Playing: the load glides in, so the first samples are not yet the program's.
        auto playing = test::makePrepared (48000.0, 512);
        test::process (*playing, test::Signal (2, std::vector<float> (512)), 512);
        load (*playing);
        const auto glided = test::process (*playing, input, 512);
        float early = 0.0f;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < 256; ++i)
                early = std::max (early, std::abs (glided[c][i] - expected[c][i]));
        EXPECT_GT (early, 1.0e-3f) << what << ": no glide during playback";
    }

    presetFile.deleteFile();
}

TEST (HostPrograms, AStateSavedWhileAProgramIsDueIsThatProgramWhole)
{
    // A host chooses a program on its audio thread and saves its session before the message
    // thread has loaded it: the state is the program's, name, values and index alike.
    const auto snareCrack = factoryIndexOf ("Drums/Snare Crack");
    auto processor = processorFor (juce::AudioProcessor::wrapperType_VST3);
    processor->prepareToPlay (48000.0, 64);
    test::setParameter (*processor, "gain", 17.0f);
    onAnAudioThread (*processor, [&] { processor->setCurrentProgram (snareCrack); });
    const auto saved = stateOf (*processor);

    OrvantiAudioProcessor program;
    program.presetsHandler.loadFactoryProgram (snareCrack);
    EXPECT_EQ (saved, stateOf (program));

    auto reopened = processorFor (juce::AudioProcessor::wrapperType_VST3);
    setState (*reopened, saved);
    EXPECT_EQ (reopened->getCurrentProgram(), snareCrack);
    EXPECT_EQ (snapshot (*reopened), snapshot (program));
}

TEST (HostPrograms, EveryThreadThatRunsBlocksHandsAProgramOverWhateverItsPriority)
{
    // An offline render on several threads, none of them real-time, each taking blocks in turn:
    // a program chosen on any of them is handed to the message thread, never loaded there (which
    // allocates, and waits on locks an open editor may hold).
    const auto warmGlue = factoryIndexOf ("Factory/Warm Glue");
    auto processor = processorFor (juce::AudioProcessor::wrapperType_VST3);
    processor->prepareToPlay (48000.0, 64);
    const auto before = snapshot (*processor);

    // The first thread takes a block, the second the next one, then the first chooses.
    juce::WaitableEvent firstRan, secondRan;
    std::thread first ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        processor->processBlock (buffer, midi);
        firstRan.signal();
        secondRan.wait (10000);
        processor->setCurrentProgram (warmGlue);
    });
    firstRan.wait (10000);
    onAnAudioThread (*processor, [] {});
    secondRan.signal();
    first.join();

    EXPECT_EQ (snapshot (*processor), before);
    EXPECT_EQ (processor->presetsHandler.getPendingFactoryProgram(), warmGlue);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "Warm Glue");

    // A thread that never ran a block (a host's own, saving or choosing) loads at once.
    std::thread host ([&] { processor->setCurrentProgram (factoryIndexOf ("Drums/Kick Thump")); });
    host.join();
    EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "Kick Thump");
}

TEST (HostPrograms, ProgramTextGivesTheBlockAProcessorGivesWithoutMakingOne)
{
    // The factory programs and random settings of every parameter, as a program's text, and
    // as a processor holds them once loaded: the same bytes.
    std::vector<ProgramSource> sources;
    for (const auto& program : FactoryPrograms::all())
        sources.push_back (program.source);

    juce::Random random (7);
    for (int n = 0; n < 20; ++n)
    {
        ProgramSource source { "Random " + juce::String (n), "Settings drawn at random.", {} };
        OrvantiAudioProcessor scratch;
        for (auto* p : scratch.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto value = parameter->convertFrom0to1 (random.nextFloat());

            if (random.nextBool())
                source.settings.emplace_back (parameter->paramID, parameter->isDiscrete() ? juce::String (juce::roundToInt (value))
                                                                                          : juce::String (value, 6));
        }
        sources.push_back (source);
    }

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.name);
        juce::String error;
        const auto block = ProgramState::blockFor (source, error);
        ASSERT_TRUE (block.has_value()) << error;

        OrvantiAudioProcessor processor;
        for (const auto& [id, text] : source.settings)
        {
            auto* parameter = processor.valueTreeState.getParameter (id);
            parameter->setValueNotifyingHost (*ParameterText::parseValue (*parameter, text, error));
        }
        processor.presetsHandler.setCurrentPresetName (source.name, false);
        processor.presetsHandler.setCurrentpresetDescription (source.description, false);
        EXPECT_EQ (*block, stateOf (processor));
    }

    juce::String error;
    EXPECT_FALSE (ProgramState::blockFor (ProgramSource { "Bad", "x", { { "nope", "1" } } }, error).has_value());
    EXPECT_TRUE (error.contains ("nope")) << error;
}

TEST_F (PresetFolders, TheRendererFindsTheFactoryProgramsWithNothingInstalled)
{
    // A fresh home, and a home where nothing can be written: the programs come from the
    // renderer itself.
    const auto input = testHome.getChildFile ("click.wav");
    test::writeAudio (input, test::Signal (1, std::vector<float> (4800, 0.25f)), 48000.0);
    const auto output = testHome.getChildFile ("rendered.wav");

    for (const auto& home : { testHome.getChildFile ("fresh-home"), testHome.getChildFile ("click.wav/not-a-folder") })
    {
        SCOPED_TRACE (home.getFullPathName());
        testHome.getChildFile ("fresh-home").deleteRecursively();
        const juce::String env ("HOME=" + home.getFullPathName());

        juce::String listing;
        ASSERT_EQ (runTool ({ "/usr/bin/env", env, ZELMOR_RENDER_PATH, "--list-presets" }, listing), 0) << listing;
        juce::StringArray expected;
        for (const auto& program : FactoryPrograms::all())
            expected.add (program.displayName());
        EXPECT_EQ (juce::StringArray::fromLines (listing.trim()), expected);

        juce::String summary;
        EXPECT_EQ (runTool ({ "/usr/bin/env", env, ZELMOR_RENDER_PATH, "--preset", "Mix Bus/Master Limiter",
                             input.getFullPathName(), output.getFullPathName() }, summary), 0) << summary;
        EXPECT_TRUE (output.existsAsFile());
        output.deleteFile();
    }

    testHome.getChildFile ("fresh-home").deleteRecursively();
    input.deleteFile();
}

TEST (State, ABlockSavedByVersionOnePointZeroStillLoads)
{
    OrvantiAudioProcessor processor;
    const auto fixture = juce::File (ZELMOR_SOURCE_DIR).getChildFile ("tests/fixtures/golden/warm-glue-1.0.bin");
    setState (processor, contentOf (fixture));

    EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Warm Glue");
    EXPECT_FLOAT_EQ (test::getParameter (processor, "gain"), 4.0f);
    EXPECT_FLOAT_EQ (test::getParameter (processor, "thres"), -18.0f);
    EXPECT_FLOAT_EQ (test::getParameter (processor, "attak"), 0.0f);
    EXPECT_FLOAT_EQ (test::getParameter (processor, "soft"), 1.0f);
}

//==============================================================================
TEST (Locale, ProgramsAndParameterTextReadAndWriteTheSameUnderADecimalComma)
{
    // Hosts built on Qt or GTK set the user's locale at start. In one with a decimal comma, a
    // reader that follows LC_NUMERIC takes "2.5" for 2 and "0.35" for 0: every factory program
    // then loads as its defaults, or not at all.
    const auto everything = []
    {
        juce::StringArray results;

        for (const auto& program : FactoryPrograms::all())
        {
            juce::String error;
            const auto state = ProgramState::blockFor (program, error);
            results.add (program.displayName() + ": " + (state ? state->toBase64Encoding() : error));
        }

        OrvantiAudioProcessor processor;
        for (auto* p : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            results.add (ParameterText::describe (*parameter));

            for (const auto* text : { "2.5", "+3", "-1.5e1", "0,5", "1.0", "Fast" })
            {
                juce::String error;
                const auto value = ParameterText::parseValue (*parameter, text, error);
                results.add (parameter->paramID + " " + text + " -> " + (value ? juce::String (*value, 6) : error));
            }
        }

        juce::PropertySet settings;
        settings.setValue (EditorSettings::sizeRatioKey, "1.25");
        results.add (juce::String (EditorSettings::storedRatio (settings)));

        processor.setCurrentProgram (factoryIndexOf ("Factory/Warm Glue"));
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        results.add (state.toBase64Encoding());
        return results;
    };

    const auto inTheCLocale = everything();

    const test::ScopedLocale german (test::decimalCommaLocale);
    ASSERT_TRUE (german.isActive()) << test::decimalCommaLocale << " is missing: scripts/install-deps.sh makes it";
    ASSERT_STREQ (std::localeconv()->decimal_point, ",");

    const auto inGerman = everything();
    EXPECT_EQ (inGerman.size(), inTheCLocale.size());
    for (int i = 0; i < juce::jmin (inGerman.size(), inTheCLocale.size()); ++i)
        EXPECT_EQ (inGerman[i], inTheCLocale[i]);

    // And what was read is right, not merely the same: Warm Glue's drive is 4 dB.
    OrvantiAudioProcessor processor;
    processor.setCurrentProgram (factoryIndexOf ("Factory/Warm Glue"));
    EXPECT_FLOAT_EQ (test::getParameter (processor, "gain"), 4.0f);
    EXPECT_FLOAT_EQ (test::getParameter (processor, "amt"), 0.35f);
}

TEST (State, SessionsOfTheVersionBeforeTheBoundedParserLoadWithTheirWholeDescription)
{
    // Written by the release before state blocks were bounded (2059610): longer than the 64 KiB
    // it then accepted, they loaded as nothing, and the host fell back to the defaults.
    const auto folder = juce::File (ZELMOR_SOURCE_DIR).getChildFile ("tests/fixtures/golden");

    {
        OrvantiAudioProcessor processor;
        setState (processor, contentOf (folder.getChildFile ("earlier-long-description.bin")));
        const auto description = processor.presetsHandler.getCurrentpresetDescription();
        EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), "Session notes");
        EXPECT_GE (description.length(), 70000);
        EXPECT_TRUE (description.startsWith ("Take 0: vocal bus, drive a touch below the edge"));
        EXPECT_TRUE (description.trimEnd().endsWith ("tape-like glue."));
        EXPECT_FLOAT_EQ (test::getParameter (processor, "gain"), 9.5f);
    }

    {
        OrvantiAudioProcessor processor;
        setState (processor, contentOf (folder.getChildFile ("earlier-cjk-description.bin")));
        const auto description = processor.presetsHandler.getCurrentpresetDescription();
        EXPECT_EQ (description.length(), 9000);
        for (const auto c : description)
            ASSERT_TRUE (c >= 0x4e00 && c < 0x9e00) << (int) c;
        EXPECT_EQ (processor.presetsHandler.getCurrentPresetName(), juce::String (juce::CharPointer_UTF8 ("\xe6\xb7\xb7\xe9\x9f\xb3")));
    }
}
