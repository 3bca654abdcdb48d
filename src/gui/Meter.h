#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** A row or column of round LEDs with dB captions showing one value the audio path publishes:
    the compressor's gain reduction (3 dB steps, lit at or below the reading) or the output peak
    (6 dB steps, lit at or above it).

    The audio path keeps the highest peak (the deepest reduction) since the meter last took it.
    At every tick the meter takes that reading with an atomic exchange, leaving the value that
    means nothing new (silence, or no reduction), and holds the stronger of the reading and its
    own hold decayed by decayFactor: the level falls towards silence, the reduction returns
    towards none. What the audio path published is never rewritten with a decayed copy.
*/
class Meter : public juce::Component
{
public:
    /** gainReduction: a gain-reduction meter; otherwise an output level meter. */
    explicit Meter (bool gainReduction = false);

    void paint (juce::Graphics& g) override;

    /** Called repaintHz times a second by the owner's clock (one clock for all meters, so they
        cost one wake-up of the message thread between them): takes the new reading, decays the
        hold, and redraws if the LEDs change. */
    void tick();

    /** What the meter shows: its reading held and decayed. */
    [[nodiscard]] float getHeld() const noexcept { return held; }

    /** The processor's published value (not owned); null draws nothing. */
    std::atomic<float>* source = nullptr;

    const bool isGainReduction;

    /** Factor the held level is scaled by at each tick (e^-4, about 35 dB); a held gain reduction
        is divided by it instead, up to 1 (none). */
    float decayFactor = 0.018315639f;

    static constexpr int repaintHz = 25;
    static constexpr float floorDecibels = -48.0f;

    /** The threshold in dB of LED i, and its caption ("-0" for 0 dB). */
    [[nodiscard]] static float thresholdFor (bool gainReduction, int index) noexcept;
    [[nodiscard]] static juce::String captionFor (bool gainReduction, int index);

private:
    /** Where the LEDs go at the current size. */
    struct Layout
    {
        bool vertical;
        float pitch; // from one LED to the next
        int count;
        float disc, innerDisc, inset;
    };

    [[nodiscard]] Layout layout() const noexcept;
    [[nodiscard]] float nothingNew() const noexcept { return isGainReduction ? 1.0f : 0.0f; }
    /** The hold one tick later, without a new reading. */
    [[nodiscard]] float decayed (float value) const noexcept;
    [[nodiscard]] static float levelFor (float value) noexcept;
    [[nodiscard]] bool isLit (int index, float level) const noexcept;
    /** Which LEDs a value lights at the current size. */
    [[nodiscard]] juce::uint64 litMaskFor (float value) const noexcept;

    float held;
    static constexpr int maxTrackedLeds = 48; // longer meters are redrawn at every tick
    juce::uint64 paintedMask = 0;
    bool hasPainted = false;
};
