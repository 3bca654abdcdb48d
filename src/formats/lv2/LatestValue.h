#pragma once

#include <array>
#include <atomic>
#include <cstdint>

/** Hands the latest of a series of values from one thread to another, neither ever waiting
    (three slots: one the writer fills, one the reader reads, one in between). A value the reader
    has not taken when a newer one is published is skipped. One writer and one reader at a time:
    each side guards itself if several threads take its turn.
*/
template <typename Value>
class LatestValue
{
public:
    /** The writer's slot, to fill before publish(). */
    [[nodiscard]] Value& toWrite() noexcept { return slots[writing]; }

    /** Makes the writer's slot the latest value; the writer gets another slot to fill. */
    void publish() noexcept
    {
        writing = (std::uint8_t) (between.exchange ((std::uint8_t) (writing | fresh)) & slotMask);
    }

    /** Takes the latest value, if one was published since the last take. */
    bool take() noexcept
    {
        if ((between.load() & fresh) == 0)
            return false;

        reading = (std::uint8_t) (between.exchange (reading) & slotMask);
        return true;
    }

    /** The reader's slot: the value taken last. */
    [[nodiscard]] Value& taken() noexcept { return slots[reading]; }

    /** Every slot, for setting them up before either thread starts. */
    [[nodiscard]] std::array<Value, 3>& allSlots() noexcept { return slots; }

private:
    static constexpr std::uint8_t slotMask = 3, fresh = 4;

    std::array<Value, 3> slots {};
    std::uint8_t writing = 0, reading = 1;
    std::atomic<std::uint8_t> between { 2 };
};
