#pragma once

#include <atomic>

/** A meter's reading as the audio path publishes it: the strongest since the meter last took
    it (the smallest gain for the gain reduction, the largest magnitude for the level). The
    meter takes it with an exchange for the reading of nothing happening.
*/
namespace MeterValue
{
    /** Lowers or raises the published value to a new reading, if the reading is stronger. The
        meter may take the value between our load and our store; compare_exchange then fails and
        we look again, so a reading it took is never put back. */
    template <typename Stronger>
    void keepStrongest (std::atomic<float>& published, float reading, Stronger stronger) noexcept
    {
        auto current = published.load();
        while (stronger (reading, current) && ! published.compare_exchange_weak (current, reading)) {}
    }
}
