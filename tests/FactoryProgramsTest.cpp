// The factory programs built into the program, and the banks made of them.

#include "ProgramsTestSupport.h"
#include "plugin/ParameterText.h"
#include "plugin/ProgramState.h"
#include "state/EmbeddedFiles.h"
#include "state/FactoryPrograms.h"
#include "state/FS.h"
#include "state/StateBlock.h"
#include "state/UserFiles.h"

//==============================================================================
TEST (FactoryBanks, EveryProgramLoadsByNameAndRendersFiniteAudio)
{
    const juce::File generated (ZELMOR_GENERATED_PRESETS);
    // The search is recursive, so preset files inside each bank's subfolder are found.
    const auto files = generated.findChildFiles (juce::File::findFiles, true, "*.xml");
    juce::StringArray banks;

    // The assertion stops the test on fewer than 16 files, so a missing or empty folder fails
    // instead of passing with no checks.
    ASSERT_GE (files.size(), 16);
    EXPECT_TRUE (generated.getChildFile ("User").isDirectory());
    // The User folder must exist but hold neither files nor subfolders.
    EXPECT_EQ (generated.getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFullPathName());
        // A bank is the preset file's parent folder, added once however many files it holds.
        banks.addIfNotAlreadyThere (file.getParentDirectory().getFileName());

        // Each file gets a fresh processor, so no earlier preset's state carries over.
        auto processor = test::makePrepared (44100.0, 512);
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        setState (*processor, data);

        // Loading must give the preset the file's name without ".xml".
        EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), file.getFileNameWithoutExtension());
        EXPECT_GT (processor->presetsHandler.getCurrentpresetDescription().length(), 20);

        // This is half a second of two-channel noise at 44.1 kHz, fed in 512-frame blocks.
        const auto output = test::process (*processor, test::noise (2, 22050, 0.9f), 512);
        EXPECT_TRUE (test::allFinite (output));
        EXPECT_GT (test::peak (output[0]), 0.0f);
    }

    EXPECT_GE (banks.size(), 2);
}

TEST (FactoryPrograms, BuiltInAreTheProgramSourcesAndGiveTheirPresetFiles)
{
    // The build writes build/presets from presets/*.txt; the program carries the same texts.
    const juce::File generated (ZELMOR_GENERATED_PRESETS);
    const auto& programs = FactoryPrograms::all();
    // The counts must match, so each built-in program has exactly one generated file.
    EXPECT_EQ ((int) programs.size(), generated.findChildFiles (juce::File::findFiles, true, "*.xml").size());

    for (const auto& program : programs)
    {
        SCOPED_TRACE (program.displayName());
        juce::String error;
        const auto state = ProgramState::blockFor (program, error);
        ASSERT_TRUE (state.has_value()) << error;
        EXPECT_EQ (*state, contentOf (generated.getChildFile (program.bank).getChildFile (program.source.name + ".xml")));
    }

    // StringArray equality is order-sensitive, so the banks must come in this order.
    EXPECT_EQ (FactoryPrograms::banks(), juce::StringArray ({ "Drums", "Factory", "Mix Bus" }));
}
