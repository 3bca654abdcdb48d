// Programs, parameter text and the editor's settings under a locale with a decimal comma.

#include "ProgramsTestSupport.h"
#include "plugin/ParameterText.h"
#include "plugin/ProgramState.h"
#include "state/EmbeddedFiles.h"
#include "state/FactoryPrograms.h"
#include "state/FS.h"
#include "state/StateBlock.h"
#include "state/UserFiles.h"
#include "gui/EditorSettings.h"

//==============================================================================
TEST (Locale, ProgramsAndParameterTextReadAndWriteTheSameUnderADecimalComma)
{
    // Hosts built on Qt or GTK set the user's locale at start. In one with a decimal comma, a
    // reader that follows LC_NUMERIC takes "2.5" for 2 and "0.35" for 0: every factory program
    // then loads as its defaults, or not at all.
    const auto everything = [] {
        juce::StringArray results;

        for (const auto& program : FactoryPrograms::all())
        {
            juce::String error;
            const auto state = ProgramState::blockFor (program, error);
            results.add (program.displayName() + ": " + (state ? state->toBase64Encoding() : error));
        }

        OrvantiAudioProcessor processor;
        for (auto* p : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            results.add (ParameterText::describe (*parameter));

            for (const auto* text : { "2.5", "+3", "-1.5e1", "0,5", "1.0", "Fast" })
            {
                juce::String error;
                const auto value = ParameterText::parseValue (*parameter, text, error);
                results.add (parameter->paramID + " " + text + " -> " + (value ? juce::String (*value, 6) : error));
            }
        }

        juce::PropertySet settings;
        settings.setValue (EditorSettings::sizeRatioKey, "1.25");
        results.add (juce::String (EditorSettings::storedRatio (settings)));

        processor.setCurrentProgram (factoryIndexOf ("Factory/Warm Glue"));
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        results.add (state.toBase64Encoding());
        return results;
    };

    const auto inTheCLocale = everything();

    const test::ScopedLocale german (test::decimalCommaLocale);
    ASSERT_TRUE (german.isActive()) << test::decimalCommaLocale << " is missing: scripts/install-deps.sh makes it";
    ASSERT_STREQ (std::localeconv()->decimal_point, ",");

    const auto inGerman = everything();
    EXPECT_EQ (inGerman.size(), inTheCLocale.size());
    for (int i = 0; i < juce::jmin (inGerman.size(), inTheCLocale.size()); ++i)
        EXPECT_EQ (inGerman[i], inTheCLocale[i]);

    // And what was read is right, not merely the same: Warm Glue's drive is 4 dB.
    OrvantiAudioProcessor processor;
    processor.setCurrentProgram (factoryIndexOf ("Factory/Warm Glue"));
    EXPECT_FLOAT_EQ (test::getParameter (processor, "gain"), 4.0f);
    EXPECT_FLOAT_EQ (test::getParameter (processor, "amt"), 0.35f);
}
