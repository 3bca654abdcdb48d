#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** Hands parameter values from whichever thread changes them to the audio thread.

    A writer stores the value and then raises the parameter's bit; the audio thread takes all
    raised bits at once and reads the values behind them. Each value is a single atomic, so no
    reader ever sees half of one, and neither side waits for the other. If a value changes again
    while it is being read, its bit is raised again and the newer value is applied next block.
*/
template <int NumSlots>
class ParameterInbox
{
    static_assert (NumSlots <= 32, "one bit per slot");

public:
    ParameterInbox()
    {
        for (auto& value : values)
            value.store (0.0f, std::memory_order_relaxed);
    }

    void post (int slot, float value) noexcept
    {
        values[(std::size_t) slot].store (value, std::memory_order_relaxed);
        pending.fetch_or (1u << slot, std::memory_order_release);
    }

    /** Calls apply (slot, value) for every slot posted since the last call, in slot order. */
    template <typename Apply>
    void drain (Apply&& apply) noexcept
    {
        auto bits = pending.exchange (0, std::memory_order_acquire);

        for (int slot = 0; bits != 0; ++slot, bits >>= 1)
            if ((bits & 1u) != 0)
                apply (slot, values[(std::size_t) slot].load (std::memory_order_relaxed));
    }

private:
    std::array<std::atomic<float>, NumSlots> values;
    std::atomic<std::uint32_t> pending { 0 };
};
