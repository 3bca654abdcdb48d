// The program's edit mark, from the message thread and from any other.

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
