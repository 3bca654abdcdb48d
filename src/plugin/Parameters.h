#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The eighteen automatable parameters. Every other part of the program names a parameter by
    one of these IDs; hosts store them in their projects, so they never change.
*/
namespace Parameters
{
    inline const juce::String nameBypass { "byp" };
    inline const juce::String nameTrans  { "tract" };
    inline const juce::String nameSoft   { "soft" };
    inline const juce::String nameImp    { "imp" };
    inline const juce::String nameTune   { "tun" };
    inline const juce::String nameSat    { "gain" };
    inline const juce::String nameCaps   { "caps" };
    inline const juce::String nameBias   { "bias" };
    inline const juce::String nameDw     { "dw" };
    inline const juce::String nameHpf    { "hpf" };
    inline const juce::String nameAir    { "air" };
    inline const juce::String nameLift   { "lift" };
    inline const juce::String nameOut    { "out" };
    inline const juce::String nameCLink  { "lnk" };
    inline const juce::String nameCThres { "thres" };
    inline const juce::String nameCAmt   { "amt" };
    inline const juce::String nameCRel   { "reles" };
    inline const juce::String nameCAtk   { "attak" };

    inline const juce::StringArray AtkChoices { "Slow", "Fast", "Limiter" };
    inline const juce::StringArray RelChoices { "Slow", "Medium", "Fast" };

    constexpr float defaultImp    = 0.0f;
    constexpr float defaultSat    = 0.0f;
    constexpr float defaultCaps   = 1.0f;
    constexpr float defaultBias   = 1.0f;
    constexpr float defaultLift   = 0.0f;
    constexpr float defaultOut    = 0.0f;
    constexpr float defaultCThres = 0.0f;

    constexpr int numParameters = 18;

    /** Builds the eighteen parameter objects, in the order hosts list them. */
    inline juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        using Float  = juce::AudioParameterFloat;
        using Bool   = juce::AudioParameterBool;
        using Choice = juce::AudioParameterChoice;
        using Range  = juce::NormalisableRange<float>;

        auto id = [] (const juce::String& name) { return juce::ParameterID { name, 0 }; };
        auto range = [] (float min, float max, float interval, float skew) { return Range (min, max, interval, skew, false); };

        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<Bool>   (id (nameBypass), "Bypass unit", false),
                    std::make_unique<Bool>   (id (nameTrans), "Input transformer", false),
                    std::make_unique<Bool>   (id (nameSoft), "Soft mode", false),
                    std::make_unique<Float>  (id (nameImp), "Input impedence", range (0.0f, 1.0f, 0.01f, 1.0f), defaultImp),
                    std::make_unique<Float>  (id (nameTune), "Transformer tuning (Hz)", range (10.0f, 80.0f, 0.1f, 1.0f), 18.5f),
                    std::make_unique<Float>  (id (nameSat), "Saturation (dB)", range (0.0f, 20.0f, 0.01f, 0.5f), defaultSat),
                    std::make_unique<Float>  (id (nameCaps), "Power cap scale", range (0.0f, 4.0f, 0.001f, 0.5f), defaultCaps),
                    std::make_unique<Float>  (id (nameBias), "Bias cap scale", range (0.0f, 1.0f, 0.001f, 0.5f), defaultBias),
                    std::make_unique<Float>  (id (nameDw), "Blend (%)", range (0.0f, 1.0f, 0.01f, 1.0f), 1.0f),
                    std::make_unique<Float>  (id (nameHpf), "Low cut (Hz)", range (20.0f, 200.0f, 1.0f, 1.0f), 20.0f),
                    std::make_unique<Float>  (id (nameAir), "Air (dB)", range (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f),
                    std::make_unique<Float>  (id (nameLift), "Bass lift (dB)", range (0.0f, 12.0f, 0.1f, 1.0f), defaultLift),
                    std::make_unique<Float>  (id (nameOut), "Out level (dB)", range (-20.0f, 20.0f, 0.1f, 1.0f), defaultOut),
                    std::make_unique<Bool>   (id (nameCLink), "Comp. linked channels", true),
                    std::make_unique<Float>  (id (nameCThres), "Threshold (dB)", range (-48.0f, 0.0f, 0.1f, 1.0f), defaultCThres),
                    std::make_unique<Float>  (id (nameCAmt), "Amount (%)", range (0.0f, 1.0f, 0.01f, 1.0f), 0.0f),
                    std::make_unique<Choice> (id (nameCRel), "Release", RelChoices, 1),
                    std::make_unique<Choice> (id (nameCAtk), "Attack", AtkChoices, 2));
        return layout;
    }

    /** Registers one listener for every parameter that the state tree holds at the time of the call. */
    inline void addListenerToAllParameters (juce::AudioProcessorValueTreeState& state,
                                            juce::AudioProcessorValueTreeState::Listener* listener)
    {
        if (auto xml = state.copyState().createXml())
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                state.addParameterListener (param->getStringAttribute ("id"), listener);
    }
}
