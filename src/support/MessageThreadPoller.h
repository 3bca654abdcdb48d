#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

/** Calls a function on the message thread at a fixed interval until stopped: how work that
    other threads leave behind in atomics (the audio thread, which may neither wait nor post a
    message) gets done where it belongs.

    Hosts destroy plugins on threads of their own, while the message thread runs (the LV2
    plugin runs one of its own, MessageLoop), and JUCE gives no way to wait for a timer callback that is
    running there. So the calls go through a timer that works under a lock, with a pointer that
    stop() clears under the same lock: once stop() returns, no call is running and none will
    come, whichever thread stopped it. The timer itself is destroyed on the message thread,
    where its callbacks run, so that it is never destroyed while one of them runs either.
*/
class MessageThreadPoller final
{
public:
    MessageThreadPoller (int intervalMilliseconds, std::function<void()> workToDo)
        : calls (std::make_shared<Calls> (std::move (workToDo)))
    {
        calls->startTimer (intervalMilliseconds);
    }

    ~MessageThreadPoller() { stop(); }

    /** Stops the calls, waiting for one that is running. Any thread but the audio thread. */
    void stop()
    {
        if (calls == nullptr)
            return;

        calls->detach();

        // Left to the message thread to destroy, unless there is none that could run it.
        if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
            messageManager != nullptr && ! messageManager->isThisTheMessageThread())
            juce::MessageManager::callAsync ([kept = std::move (calls)] {});

        calls = nullptr;
    }

private:
    class Calls final : public juce::Timer
    {
    public:
        explicit Calls (std::function<void()> w) : work (std::move (w)) {}
        ~Calls() override { stopTimer(); }

        void detach()
        {
            stopTimer();
            const std::lock_guard<std::mutex> lock (mutex);
            work = nullptr;
        }

        void timerCallback() override
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (work != nullptr)
                work();
        }

    private:
        std::mutex mutex;
        std::function<void()> work;
    };

    std::shared_ptr<Calls> calls;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPoller)
};
