/*
 * Checks the plain conversions from parameter values to the units the DSP uses: switch states,
 * times picked by choice index, decibel gains in single and double precision, and the saturation
 * and caps scaling. Then, in a processor prepared at 44.1 kHz, it checks that a change to each
 * parameter reaches the setting it steers once enough blocks have run to finish every glide.
 * Unknown ids, wrong case and values at exactly one half are checked too, along with values set
 * before preparation.
 */
#include "dsp/ParameterConversions.h"
#include "TestProcessor.h"

using namespace ParameterConversions;

TEST (Conversions, SwitchesAreOnStrictlyAboveOneHalf)
{
    EXPECT_FALSE (isOn (0.0f));
    // The test is strict, so exactly 0.5 counts as off.
    EXPECT_FALSE (isOn (0.5f));
    EXPECT_TRUE (isOn (0.50001f));
    EXPECT_TRUE (isOn (1.0f));
}

TEST (Conversions, ChoiceTimes)
{
    struct Case
    {
        float value;
        double release, attack;
    };
    // 0.4 lands on the first choice and 1.6 on the last, which fits rounding to the nearest index.
    // Release runs from slowest to fastest, and so does attack: index 0 gives 0.8 s and 35 ms,
    // index 2 gives 0.05 s and 0.3 ms.
    const Case cases[] = {
        { 0.0f, 0.8, 0.035 },
        { 0.4f, 0.8, 0.035 },
        { 1.0f, 0.25, 0.005 },
        { 1.6f, 0.05, 0.0003 },
        { 2.0f, 0.05, 0.0003 },
        { 7.0f, 0.05, 0.0003 }, // anything else counts as the last choice
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (releaseSeconds (choiceIndex (c.value)), c.release) << c.value;
        EXPECT_EQ (attackSeconds (choiceIndex (c.value)), c.attack) << c.value;
    }
}

TEST (Conversions, DecibelsInSingleAndDoublePrecision)
{
    struct Case
    {
        float decibels;
        double single;
    };
    // -100 dB and anything below it give exactly 0.
    const Case cases[] = {
        { -20.0f, 0.10000000149011612 }, // the float nearest 0.1, widened
        { 0.0f, 1.0 },
        { -100.0f, 0.0 },
        { -120.0f, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decibelsToGainSingle (c.decibels), c.single) << c.decibels;

    // 10^(-0.6) and 10^(0.6): within a single-precision step in the one, exact in the other.
    EXPECT_NEAR (decibelsToGainSingle (-12.0f), 0.251188643150958, 3.0e-8);
    EXPECT_NEAR (decibelsToGainSingle (12.0f), 3.9810717055349722, 3.0e-7);
    // The two forms differ at -12 dB only by that float rounding.
    EXPECT_NE (decibelsToGainSingle (-12.0f), decibelsToGainDouble (-12.0));
    EXPECT_NEAR (decibelsToGainDouble (-12.0), 0.251188643150958, 1.0e-15);
}

TEST (Conversions, SaturationDecibelsCountTwiceAndCapsAreShaped)
{
    // Saturation decibels count twice: 20 dB gives 10^(2 · 20 / 20) = 100, and 10 dB gives 10.
    EXPECT_DOUBLE_EQ (saturationGain (20.0f), 100.0);
    EXPECT_DOUBLE_EQ (saturationGain (0.0f), 1.0);
    EXPECT_DOUBLE_EQ (saturationGain (10.0f), 10.0);
    EXPECT_DOUBLE_EQ (capScale (1.0f), 1.0);
    EXPECT_DOUBLE_EQ (capScale (0.0f), 0.0);
    // The three values fit x^1.75. Caps at 0.5 below then expects 0.5^1.75 = 0.2973, and bias at
    // 0.25 expects 0.25^1.75 = 0.0884.
    EXPECT_DOUBLE_EQ (capScale (4.0f), 11.313708498984761); // 2^3.5
}

//==============================================================================
// Each parameter reaches the setting it steers, through the processor's own hand-over.

namespace
{
    std::unique_ptr<OrvantiAudioProcessor> preparedAt44k()
    {
        // A block size of 256, and processPastTheGlides then runs blocks of 64.
        return test::makePrepared (44100.0, 256);
    }

    /** Blocks of 64 frames until every glide (10 ms, 441 frames here) has ended. */
    void processPastTheGlides (OrvantiAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        // Eight blocks of 64 make 512 frames, past the 441 frames of a 10 ms glide at this rate.
        for (int frames = 0; frames < 512; frames += buffer.getNumSamples())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    }
}

TEST (ParameterResponse, UnitsStartInStepWithTheParametersTheyFollow)
{
    auto processor = preparedAt44k();
    const auto& compressor = processor->getSaturation().getCompressor();

    // The compressor's own initial settings (unlinked, 0.2 ms, 0.4 s) must not outlive construction.
    EXPECT_TRUE (compressor.isLinked());
    // These are the settings of the parameters' defaults: attack choice 2 is 0.3 ms and release
    // choice 1 is 0.25 s.
    EXPECT_EQ (compressor.getAttackTime(), 0.0003);
    EXPECT_EQ (compressor.getReleaseTime(), 0.25);
    EXPECT_EQ (compressor.getAmount(), 0.0);
    EXPECT_FALSE (processor->isTransformerOn());
    EXPECT_FALSE (processor->isBypassed());
    // 20 Hz is the low-cut setting at which the filter is out of circuit.
    EXPECT_EQ (processor->getOutputStage().getLowCut().getFrequency(), 20.0); // at the threshold: out of circuit
    EXPECT_EQ (processor->getOutputStage().getAirGain(), 1.0);
    EXPECT_EQ (processor->getOutputStage().getLiftGain(), 1.0);
    EXPECT_EQ (processor->getTransformer().getTuning(), 18.5);
}

TEST (ParameterResponse, EachParameterReachesItsSetting)
{
    auto processor = preparedAt44k();
    auto& p = *processor;
    const auto& transformer = p.getTransformer();
    const auto& compressor = p.getSaturation().getCompressor();
    const auto& saturator = p.getSaturation().getSaturator();

    using namespace Parameters;
    struct Case
    {
        Slot slot;
        float value;
        std::function<bool()> check;
    };
    const Case cases[] = {
        // clang-format off
        { bypassSlot,      1.0f,   [&] { return p.isBypassed(); } },
        { transformerSlot, 1.0f,   [&] { return p.isTransformerOn(); } },
        { impedanceSlot,   0.5f,   [&] { return transformer.getImpedance() == 0.5 && transformer.getBandFilter().getQ() == 2.5; } },
        { tuningSlot,      40.0f,  [&] { return transformer.getTuning() == 40.0 && transformer.getOutputHighPass().getFrequency() == 40.0; } },
        { saturationSlot,  20.0f,  [&] { return std::abs (saturator.drive.getTargetValue() - 9.14226) < 1.0e-9; } },
        { capsSlot,        0.5f,   [&] { return std::abs (saturator.caps.getValue() - 0.29730177875068026) < 1.0e-15; } },
        { biasSlot,        0.25f,  [&] { return std::abs (saturator.biasScale.getValue() - 0.08838834764831845) < 1.0e-15; } },
        { softSlot,        1.0f,   [&] { return saturator.soft; } },
        { blendSlot,       0.3f,   [&] { return std::abs (p.getSaturation().getBlend() - 0.3) < 1.0e-7; } },
        { lowCutSlot,      200.0f, [&] { return p.getOutputStage().getLowCut().getFrequency() == 200.0; } },
        { airSlot,         -12.0f, [&] { return p.getOutputStage().getAirGain() == decibelsToGainSingle (-12.0f); } },
        { liftSlot,        12.0f,  [&] { return p.getOutputStage().getLiftGain() == decibelsToGainSingle (12.0f); } },
        { outSlot,         -20.0f, [&] { return p.getOutputStage().getOutputGain().getTargetValue() == 0.10000000149011612; } },
        { thresholdSlot,   -24.0f, [&] { return std::abs (compressor.getThresholdGain() - 0.06309573444801933) < 1.0e-12; } },
        { releaseSlot,     2.0f,   [&] { return compressor.getReleaseTime() == 0.05; } },
        { attackSlot,      1.0f,   [&] { return compressor.getAttackTime() == 0.005; } },
        { amountSlot,      0.64f,  [&] { return std::abs (compressor.getAmount() - 0.64) < 1.0e-7; } },
        { linkSlot,        0.0f,   [&] { return ! compressor.isLinked(); } },
    };
    // clang-format on

    // One row per parameter: a new one fails here until it has its row.
    ASSERT_TRUE (holdsEachSlotOnce (cases));

    for (const auto& c : cases)
    {
        const auto* id = definitionOf (c.slot).id;
        // Each check must fail first, so a row cannot pass just because the default already holds
        // its value.
        EXPECT_FALSE (c.check()) << id << " already holds the value before the change";
        test::setSlot (p, c.slot, c.value);
        processPastTheGlides (p);
        EXPECT_TRUE (c.check()) << id;
    }
}

TEST (ParameterResponse, HalfIsNotOnAndUnknownIdsChangeNothing)
{
    auto processor = preparedAt44k();
    // The value 0.5 is not on, an unknown id is ignored, and ids are matched case by case, so
    // "BYP" changes nothing.
    processor->parameterChanged ("byp", 0.5f);
    processor->parameterChanged ("no-such-parameter", 1.0f);
    processor->parameterChanged ("BYP", 1.0f);
    processPastTheGlides (*processor);
    EXPECT_FALSE (processor->isBypassed());

    processor->parameterChanged ("byp", 0.51f);
    processPastTheGlides (*processor);
    EXPECT_TRUE (processor->isBypassed());
}

TEST (ParameterResponse, LowCutAt200HzHasItsSectionsAtTwoThirdsWithTheirQ)
{
    auto processor = preparedAt44k();
    // 200 Hz puts both sections at two thirds of it, 133.33 Hz, as the checks below expect.
    test::setParameter (*processor, "hpf", 200.0f);
    processPastTheGlides (*processor);

    // Each section is a second-order high-pass at 133.33 Hz with Q 0.777777: at its corner it
    // passes Q (-2.18 dB), at the nominal 200 Hz 0.979, and it falls 12 dB an octave below.
    const auto& first = processor->getOutputStage().getLowCut().getFirstStage().getCoefficients();
    const auto& second = processor->getOutputStage().getLowCut().getSecondStage().getCoefficients();
    for (const auto* section : { &first, &second })
    {
        EXPECT_NEAR (section->getMagnitudeForFrequency (133.3332, 44100.0), 0.777777, 1.0e-3);
        EXPECT_NEAR (section->getMagnitudeForFrequency (200.0, 44100.0), 0.9790, 1.0e-3);
        // 10 Hz and 20 Hz are an octave apart, well below the corner, where one second-order
        // section falls by 12 dB.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (section->getMagnitudeForFrequency (10.0, 44100.0)
                                                     / section->getMagnitudeForFrequency (20.0, 44100.0)),
                     -12.0, 0.1);
    }
}

TEST (ParameterResponse, ValuesSetBeforePreparationAreKept)
{
    // The processor is made but not prepared, so these values are stored until prepareToPlay.
    auto processor = test::makeProcessor();
    test::setParameter (*processor, "air", 6.0f);
    test::setParameter (*processor, "out", -6.0f);
    processor->prepareToPlay (48000.0, 128);

    EXPECT_EQ (processor->getOutputStage().getAirGain(), decibelsToGainSingle (6.0f));
    // The output gain starts at its stored value without gliding.
    EXPECT_EQ (processor->getOutputStage().getOutputGain().getCurrentValue(), decibelsToGainSingle (-6.0f));
    EXPECT_FALSE (processor->getOutputStage().getOutputGain().isSmoothing());

    // The shelf is designed for the prepared rate with the stored gain: +6 dB far above 10 kHz.
    const auto& air = processor->getOutputStage().getAirFilter().getCoefficients();
    // 23 kHz lies just below the 24 kHz Nyquist limit of a 48 kHz rate, well above the shelf's 10
    // kHz.
    EXPECT_NEAR (air.getMagnitudeForFrequency (23000.0, 48000.0), decibelsToGainSingle (6.0f), 0.02);
}
