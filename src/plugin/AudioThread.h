#pragma once

/** Which thread is the host's audio thread, for calls a host may make from it outside the
    processing call (a VST3 host's program change comes just before it): what is done there must
    neither allocate nor wait.

    A thread is an audio thread once it has run a block, whatever its priority (an offline
    render may use several threads, none of them real-time), or when the host runs it with
    real-time priority; the message thread never is, whatever else it has run (a host that
    renders offline there does its work at once).
*/
namespace AudioThread
{
    /** Marks the calling thread as one that runs blocks. */
    void markCurrent() noexcept;

    /** Whether the calling thread is one of the host's audio threads. */
    [[nodiscard]] bool isCurrent() noexcept;
}
