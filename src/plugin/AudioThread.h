#pragma once

/** Which thread is the host's audio thread, for calls a host may make from it outside the
    processing call (a VST3 host's program change comes just before it): what is done there must
    neither allocate nor wait.

    A thread is an audio thread once it has run a block, whatever its priority (an offline
    render may use several threads, none of them real-time), or when the host runs it with
    real-time priority, or while the host renders offline (it has said so: JUCE's VST3 wrapper
    passes the offline mode on as non-realtime), when any thread but the message thread may be
    about to run its first block; the message thread never is, whatever else it has run (a host
    that renders offline there does its work at once). The mark stays once set: a VST3 host's
    program change comes inside its processing call but before the block, on the thread that
    ran the block before.
*/
namespace AudioThread
{
    /** Marks the calling thread as one that runs blocks. */
    void markCurrent() noexcept;

    /** Whether the calling thread is one of the host's audio threads; hostRendersOffline is
        the processor's isNonRealtime(). */
    [[nodiscard]] bool isCurrent (bool hostRendersOffline) noexcept;
}
