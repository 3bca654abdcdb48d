// The preset folders: the banks and files the menu lists, stepping through them, the factory
// banks written on first use and by the installer, and the manual.

#include "ProgramsTestSupport.h"
#include "TestAudioFiles.h"
#include "plugin/ParameterText.h"
#include "plugin/ProgramState.h"
#include "state/EmbeddedFiles.h"
#include "state/FactoryPrograms.h"
#include "state/FS.h"
#include "state/StateBlock.h"
#include "state/UserFiles.h"
#include "gui/MenuBar.h"

#include <functional>

//==============================================================================
TEST_F (PresetFolders, ListsBanksAndFilesInOrderWithConsecutiveIds)
{
    keepFactoryBanksOut();
    addPreset ("Warm", "x.xml");
    addPreset ("User", "b.xml");
    addPreset ("User", "a.xml");
    addPreset ("User/nested", "deep.xml"); // deeper folders are not listed
    FS::factoryPresetLocation.getChildFile ("User/notes.txt").replaceWithText ("not a preset");
    FS::factoryPresetLocation.getChildFile ("Empty").createDirectory();
    FS::userManual.replaceWithText ("manual");

    // Hidden folders are no banks: a staging folder a crash left, a repository, a trash can.
    for (const auto* hidden : { ".Drums.incomplete", ".git", ".Trash" })
        addPreset (hidden, "hidden.xml");

    OrvantiAudioProcessor processor;
    MenuBar menuBar (processor, processor.valueTreeState);

    struct Item
    {
        juce::String bank, text;
        int id;
    };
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
                                                         : juce::String ("before"))
            << name;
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
                              input.getFullPathName(), output.getFullPathName() },
                            summary),
                   0)
            << summary;
        EXPECT_TRUE (output.existsAsFile());
        output.deleteFile();
    }

    testHome.getChildFile ("fresh-home").deleteRecursively();
    input.deleteFile();
}
