// Programs as a host chooses them, from any thread, and what it reads back.

#include "ProgramsTestSupport.h"
#include "plugin/ParameterText.h"
#include "plugin/ProgramState.h"
#include "state/EmbeddedFiles.h"
#include "state/FactoryPrograms.h"
#include "state/FS.h"
#include "state/StateBlock.h"
#include "state/UserFiles.h"

#include <thread>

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
        std::thread audio ([&] {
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

        const auto expectCurrent = [&] (int expected, const char* after) {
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
            // clang-format off
            { "a reset",      [&] { processor->resetParameters(); } },
            { "a program",    [&] { processor->setCurrentProgram (warmGlue); } },
            { "randomising",  [&] { processor->randomizeParameters(); } },
            { "a program",    [&] { processor->setCurrentProgram (warmGlue); } },
            { "a preset file",[&] { setState (*processor, blockFromXml ("<ZelmorParams ProgramName=\"Mine\"/>")); } },
        };
        // clang-format on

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
                       ->getStringAttribute (StateBlock::programNameAttribute),
                   "Warm Glue");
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
    std::thread first ([&] {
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

    // Rendering offline, the host may choose on a thread about to run its first block (a VST3
    // host's program change comes inside its processing call, before the block): handed over.
    processor->setNonRealtime (true);
    const auto beforeOffline = snapshot (*processor);
    std::thread fresh ([&] { processor->setCurrentProgram (warmGlue); });
    fresh.join();
    EXPECT_EQ (snapshot (*processor), beforeOffline);
    EXPECT_EQ (processor->presetsHandler.getPendingFactoryProgram(), warmGlue);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "Warm Glue");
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
