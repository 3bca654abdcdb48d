#pragma once

#include <array>

/** The numbers that give Zelmor its sound, in one place: the engine's units and their
    straightforward forms in tests/reference both read them here, so a change of voice is made
    once and the equivalence tests still compare like with like.
*/
namespace Voicing
{
    /** Continuous settings glide this long (the blend a little longer, so a full dry/wet swap
        never clicks). */
    constexpr double rampSeconds = 0.01;
    constexpr double blendRampSeconds = 0.05;

    //==============================================================================
    /** How the knobs and toggles map onto the units' settings. */
    namespace Controls
    {
        /** The saturation knob's decibels count twice, so 20 dB gives a gain of 100. */
        constexpr double saturationDriveFactor = 2.0;

        /** The power and bias cap knobs are shaped by this power: fine control near zero. */
        constexpr double capShapeExponent = 1.75;

        /** Release for "Slow", "Medium", "Fast"; attack for "Slow", "Fast", "Limiter". */
        constexpr std::array<double, 3> releaseSeconds { 0.8, 0.25, 0.05 };
        constexpr std::array<double, 3> attackSeconds { 0.035, 0.005, 0.0003 };
    }

    //==============================================================================
    namespace Transformer
    {
        /** One harmonic path: x -> -(a x)^n / n / a with a = (n - 1) / n, which is flat at
            x = 0 and meets the input's own slope at x = 1 / a, and its level in dB,
            slope * impedance - offset + levelLift. */
        struct PathShape
        {
            int order;
            double scale;
            double levelSlope, levelOffset;
        };

        constexpr std::array<PathShape, 4> paths { {
            // clang-format off
            { 2, 0.5,                24.0, 57.0 },
            { 3, 0.6666666666666666, 36.0, 48.0 },
            { 4, 0.75,               44.0, 76.0 },
            { 9, 0.8888888888888888, 33.0, 66.0 },
            // clang-format on
        } };

        /** Raises every path level alike: the paths' mix stays, the colour comes up to be heard. */
        constexpr double levelLift = 24.0;

        /** The band the paths colour: its Q rises from 1 (low impedance, broad) to 4 (high,
            narrow and resonant) with the impedance. */
        constexpr double bandQAtLowImpedance = 1.0, bandQPerImpedance = 3.0;

        /** Only the low end reaches the paths: the doubled input is low-passed here first. */
        constexpr double inputLowPassCutoff = 1000.0;
    }

    //==============================================================================
    namespace Saturation
    {
        /** The oversampled rate aimed for: the factor of two that comes closest to it. */
        constexpr double targetRate = 192000.0;

        /** The clipper works at this fraction of full scale (the saturation's drive multiplies
            it, the makeup divides it out again): 0.0914226 puts full scale at the knee's
            neighbourhood, so 0 dB of drive only colours the loudest peaks. */
        constexpr double inputScale = 0.0914226;

        /** The clip levels at rest and fully sagged (positive and negative differ: the stage is
            asymmetric, which gives it even harmonics). */
        constexpr double restPositive = 0.286713, restNegative = -0.194912;
        constexpr double saggedPositive = 0.151124, saggedNegative = -0.0457113;

        /** Below this magnitude the clipper passes the signal and the state rests. */
        constexpr double knee = 0.0889589;

        /** How far the operating point drifts under sustained level, and how far beyond a
            clip level the soft curve reaches (1.8 times the level). */
        constexpr double biasDepth = -1.5;
        constexpr double softSpan = 1.8;

        /** The clip levels sag with about 8 ms (positive) and 12 ms (negative) times the power-cap
            scale; the small constants keep a scale of 0 from dividing by zero. */
        constexpr double positiveSagSeconds = 0.008, negativeSagSeconds = 0.012, sagFloor = 0.0001;

        /** The bias follows with about the bias-cap scale in seconds. */
        constexpr double biasFloor = 0.001;
    }

    //==============================================================================
    namespace Compressor
    {
        /** The soft knee's exponent: high enough for a knee about half a dB wide, and 17 so that
            the curve's 16th power is four squarings. */
        constexpr double kneeExponent = 17.0;
    }

    //==============================================================================
    namespace Filters
    {
        /** The low cut's two sections sit at two thirds of the nominal corner with a Q a little
            above Butterworth: together about flat at the corner, then 24 dB an octave. */
        constexpr double lowCutCornerFactor = 0.666666, lowCutSectionQ = 0.777777;

        /** At its lowest setting the low cut is out of the circuit rather than at 20 Hz. */
        constexpr double lowCutOffAtOrBelow = 20.0;

        /** The air (high) and bass-lift (low) shelves: fixed corners and Qs. */
        constexpr double airFrequency = 10000.0, airQ = 0.5;
        constexpr double liftFrequency = 60.0, liftQ = 0.46;
    }
}
