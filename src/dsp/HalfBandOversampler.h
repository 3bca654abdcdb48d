#pragma once

#include "StereoSample.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** Stereo oversampling by cascaded 2x half-band FIR stages, with JUCE's equiripple designs.

    It produces the same samples as juce::dsp::Oversampling with filterHalfBandFIREquiripple,
    maximum quality and integer latency: the same coefficients (designed by JUCE at prepare), the
    same sums in the same order, the same Thiran delay that rounds the latency up to whole
    samples. What differs is the bookkeeping: both channels go through one register, only the
    non-zero taps are visited, each stage's inputs are appended to a history that keeps the end
    of the previous block in front (instead of a delay line shifted by every sample), outputs are
    summed eight at a time so that each input is loaded once for four of them, and with AVX2
    (chosen at run time) two outputs are summed per instruction.
*/
class HalfBandOversampler
{
public:
    /** An oversampler to the rate closest to targetRate that a whole number of 2x stages gives. */
    explicit HalfBandOversampler (double targetRate) noexcept : target (targetRate) {}

    /** Designs the stages that bring spec.sampleRate closest to the target (orderFor), for
        blocks of up to spec.maximumBlockSize frames, and clears every state. Allocates; not for
        the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears every state. */
    void reset() noexcept;

    /** Upsamples numFrames frames; returns the numFrames * factor oversampled frames, which stay
        valid and may be changed in place until processSamplesDown. */
    StereoSample* processSamplesUp (const StereoSample* input, int numFrames) noexcept;

    /** Brings the oversampled frames of the last processSamplesUp back down into output. */
    void processSamplesDown (StereoSample* output, int numFrames) noexcept;

    /** The even taps of the first two stages' kernels, which the filter loops are unrolled for;
        prepare checks them against the designs. */
    static constexpr int tapsOfFirstUp = 30, tapsOfFirstDown = 20, tapsOfSecondUp = 13, tapsOfSecondDown = 9;

    [[nodiscard]] int getFactor() const noexcept { return 1 << static_cast<int> (stages.size()); }

    /** The number of 2x stages that brings a rate closest to targetRate (0 when the rate
        is within a factor of about 1.4 of it, or above). */
    [[nodiscard]] static int orderFor (double sampleRate, double targetRate) noexcept;

    /** Latency at the base rate: the stages' delay plus the fractional delay, a whole number. */
    [[nodiscard]] double getLatencyInSamples() const noexcept { return latency; }

    /** The first-order Thiran allpass that makes the latency whole, in JUCE's arithmetic. */
    struct Thiran
    {
        double alpha = 0.0;
        StereoSample previousInput {}, previousOutput {};

        StereoSample process (StereoSample input) noexcept
        {
            previousOutput = previousInput + alpha * (input - previousOutput);
            previousInput = input;
            return previousOutput;
        }
    };

private:
    /** One half-band FIR with the taps JUCE uses: every other coefficient of the first half and
        the centre tap. */
    struct Kernel
    {
        std::vector<StereoPair> evenTaps; // fir[0], fir[2], ... below the centre, in all lanes
        double centreTap = 0.0;
        int length = 0; // inputs in each output's window (even taps and centre)

        void design (double transitionWidth, double stopbandDecibels);
        void scale (double factor) noexcept;
    };

    /** One 2x stage. The inputs of a block are appended to a history that keeps the last
        length - 1 inputs of the previous block in front, so every output's window is a plain
        run of memory and neighbouring outputs can be computed together. */
    struct Stage
    {
        Kernel up, down;
        int oddDelayLength = 0;
        std::vector<StereoSample> upHistory, downHistory, oddHistory, output;

        /** Where the next block's inputs go. */
        StereoSample* upInput() noexcept;

        /** Upsamples the numFrames inputs written at upInput() into destination. */
        void upsample (int numFrames, StereoSample* destination) noexcept;

        /** Where the next block's even and odd oversampled frames go, for downsample. */
        StereoSample* evenInput() noexcept;
        StereoSample* oddInput() noexcept;
        /** Takes the stage's output (numFrames * 2 frames) apart into its even and odd inputs. */
        void splitOutput (int numFrames) noexcept;

        /** Brings the even and odd inputs back down into destination, through the delay if given. */
        void downsample (StereoSample* destination, int numFrames, Thiran* delay) noexcept;
        void reset() noexcept;
    };

    const double target;
    std::vector<Stage> stages;
    double latency = 0.0;
    Thiran thiran;
    bool useThiran = false;
    std::vector<StereoSample> passthrough;

    JUCE_DECLARE_NON_COPYABLE (HalfBandOversampler)
};
