#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // JUCE's own, from its Linux message queue: dispatches what is due, or waits for it.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** JUCE's message thread where nobody runs one (the LV2 plugin's host, a Python interpreter):
    the processor's timers (its parameter tree, its programs' hand-over) and what it leaves to the
    message thread run on it. One per binary, shared by whatever needs it (through a
    juce::SharedResourcePointer), made with the first and stopped with the last. It sleeps until
    a message is due, so it costs nothing while nothing happens.
*/
class MessageLoop final : private juce::Thread
{
public:
    MessageLoop() : juce::Thread ("Zelmor messages")
    {
        startThread();
        started.wait (-1);
    }

    ~MessageLoop() override
    {
        signalThreadShouldExit();
        juce::MessageManager::callAsync ([] {}); // wakes the loop, which then sees it should end
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();

        while (! threadShouldExit())
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    juce::ScopedJuceInitialiser_GUI juce; // before the thread, after it when they go
    juce::WaitableEvent started;

    JUCE_DECLARE_NON_COPYABLE (MessageLoop)
};
