/*
 * Decides whether the calling thread is an audio thread from a per-thread mark, the host's offline
 * flag and the thread's scheduling policy, ruling out the message thread first.
 */
#include "plugin/AudioThread.h"

#include <juce_events/juce_events.h>

#include <sched.h>

namespace
{
    thread_local bool processesAudio = false;
}

void AudioThread::markCurrent() noexcept
{
    processesAudio = true;
}

bool AudioThread::isCurrent (bool hostRendersOffline) noexcept
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return false;

    if (processesAudio || hostRendersOffline)
        return true;

    const auto policy = sched_getscheduler (0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}
