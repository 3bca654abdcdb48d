// What hosts and users throw at the processor: non-finite input, every corner of the parameter
// space with input far above full scale, and long silence after loud input.

#include "TestProcessor.h"

#include "state/SafeXml.h"
#include "state/StateBlock.h"

#include <pthread.h>

TEST (Robustness, NonFiniteInputCountsAsSilenceAndNeverReachesTheOutput)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (bool bypassed : { false, true })
    {
        auto poisoned = test::makePrepared (48000.0, 64);
        auto clean = test::makePrepared (48000.0, 64);
        for (auto* p : { poisoned.get(), clean.get() })
        {
            test::engageEverything (*p);
            test::setParameter (*p, "byp", bypassed ? 1.0f : 0.0f);
        }

        auto input = test::noise (2, 64 * 200, 0.8f);
        auto cleaned = input;

        // Bad samples scattered through the first half, some whole blocks of them.
        juce::Random random (3);
        for (int n = 0; n < 300; ++n)
        {
            const auto c = (size_t) random.nextInt (2), i = (size_t) random.nextInt (64 * 100);
            input[c][i] = bad[n % 3];
            cleaned[c][i] = 0.0f;
        }
        for (int i = 64 * 40; i < 64 * 41; ++i)
        {
            input[0][(size_t) i] = bad[0];
            cleaned[0][(size_t) i] = 0.0f;
        }

        juce::AudioBuffer<float> a (2, 64), b (2, 64);
        juce::MidiBuffer midi;

        for (int block = 0; block < 200; ++block)
        {
            for (int c = 0; c < 2; ++c)
            {
                a.copyFrom (c, 0, input[(size_t) c].data() + block * 64, 64);
                b.copyFrom (c, 0, cleaned[(size_t) c].data() + block * 64, 64);
            }

            poisoned->processBlock (a, midi);
            clean->processBlock (b, midi);

            ASSERT_TRUE (test::allFinite (a)) << "block " << block << (bypassed ? " bypassed" : "");
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "block " << block;
        }
    }
}

TEST (Robustness, EveryCornerOfTheParameterSpaceStaysFinite)
{
    OrvantiAudioProcessor reference;
    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* p : reference.getParameters())
        parameters.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));

    // All at minimum, all at maximum, the extremes named below, and random corners.
    std::vector<std::vector<float>> corners { std::vector<float> (parameters.size(), 0.0f),
                                              std::vector<float> (parameters.size(), 1.0f) };
    juce::Random random (17);
    for (int n = 0; n < 40; ++n)
    {
        std::vector<float> corner;
        for (size_t i = 0; i < parameters.size(); ++i)
            corner.push_back (random.nextBool() ? 1.0f : 0.0f);
        corners.push_back (corner);
    }

    auto extreme = std::vector<float> (parameters.size(), 1.0f);
    for (size_t i = 0; i < parameters.size(); ++i)
        for (auto id : { "caps", "bias", "thres", "byp" })
            if (parameters[i]->paramID == id)
                extreme[i] = 0.0f; // caps and bias 0, threshold -48 dB, gain 20 dB, processed
    corners.push_back (extreme);

    const double rates[] = { 8000.0, 44100.0, 384000.0 };
    int runs = 0;

    for (size_t k = 0; k < corners.size(); ++k)
    {
        auto processor = test::makePrepared (rates[k % 3], 256);
        for (size_t i = 0; i < parameters.size(); ++i)
            processor->valueTreeState.getParameter (parameters[i]->paramID)->setValueNotifyingHost (corners[k][i]);

        // Far above full scale: noise within +-4, a DC step of 4 and a full-swing square.
        auto input = test::noise (2, (int) rates[k % 3] / 4, 4.0f, (juce::int64) k);
        for (size_t i = 0; i < input[0].size() / 4; ++i)
            input[0][i] = 4.0f;
        for (size_t i = 0; i < input[1].size() / 4; ++i)
            input[1][i] = (i / 50) % 2 == 0 ? 4.0f : -4.0f;

        ASSERT_TRUE (test::allFinite (test::process (*processor, input, 256))) << "corner " << k;
        ++runs;
    }

    EXPECT_EQ (runs, (int) corners.size());
}

TEST (Robustness, ValuesThatAreNotNumbersTakeTheDefaultOrTheNearestBoundAndNeverReachTheAudio)
{
    // What a host, a state block or a preset file may carry for a parameter, and the value the
    // parameter must take: its default for a NaN, else the nearest bound. A host sends
    // normalised values, a state block or a preset file the parameter's own units.
    struct Bad
    {
        const char* normalised;
        const char* plain;
        enum Expect
        {
            byDefault,
            atMinimum,
            atMaximum
        } expect;
    };
    const Bad cases[] = {
        // clang-format off
        { "nan",  "nan",    Bad::byDefault },
        { "inf",  "inf",    Bad::atMaximum },
        { "-inf", "-inf",   Bad::atMinimum },
        { "5",    "1e30",   Bad::atMaximum },
        { "-5",   "-1e30",  Bad::atMinimum },
    };
    // clang-format on
    const auto number = [] (const char* text) { return (float) std::strtod (text, nullptr); };
    const auto preset = juce::File::createTempFile (".xml");

    for (const auto* path : { "host", "state block", "preset file" })
    {
        for (const auto& bad : cases)
        {
            for (const auto& definition : Parameters::table)
            {
                SCOPED_TRACE (juce::String (path) + " " + definition.id + " = " + (juce::String (path) == "host" ? bad.normalised : bad.plain));
                auto processor = test::makePrepared (48000.0, 256);
                test::engageEverything (*processor);
                auto* parameter = processor->valueTreeState.getParameter (definition.id);

                if (juce::String (path) == "host")
                {
                    parameter->setValueNotifyingHost (number (bad.normalised));
                }
                else
                {
                    juce::MemoryBlock state;
                    processor->getStateInformation (state);
                    auto xml = StateBlock::read (state.getData(), (int) state.getSize());
                    ASSERT_NE (xml, nullptr);
                    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                        if (child->getStringAttribute ("id") == definition.id)
                            child->setAttribute ("value", bad.plain);
                    state = StateBlock::write (*xml);

                    if (juce::String (path) == "state block")
                        processor->setStateInformation (state.getData(), (int) state.getSize());
                    else
                        ASSERT_TRUE (preset.replaceWithData (state.getData(), state.getSize()) && processor->presetsHandler.loadFile (preset));
                }

                const auto expected = bad.expect == Bad::byDefault   ? definition.defaultValue
                                      : bad.expect == Bad::atMinimum ? definition.minimum
                                                                     : definition.maximum;
                EXPECT_EQ (test::getParameter (*processor, definition.id), expected);
                EXPECT_EQ (parameter->convertFrom0to1 (parameter->getValue()), expected);

                // The value saved with the session is that value too.
                juce::MemoryBlock saved;
                processor->getStateInformation (saved);
                auto again = test::makeProcessor();
                again->setStateInformation (saved.getData(), (int) saved.getSize());
                EXPECT_EQ (test::getParameter (*again, definition.id), expected);

                ASSERT_TRUE (test::allFinite (test::process (*processor, test::noise (2, 4096, 0.9f), 256)));
            }
        }
    }

    preset.deleteFile();
}

TEST (Robustness, ASwitchIsOnStrictlyAboveOneHalfOnEveryPath)
{
    // Exactly one half is off, the next value above it on: whether a host sends it normalised, a
    // host's port (LV2) in the toggle's own units, a state block or a preset file carries it.
    const float justAbove = std::nextafter (0.5f, 1.0f);
    const std::pair<float, bool> values[] = { { 0.5f, false }, { justAbove, true }, { 0.49f, false }, { 0.51f, true } };
    const auto preset = juce::File::createTempFile (".xml");

    for (const auto* path : { "host", "port", "state block", "preset file" })
    {
        for (const auto& definition : Parameters::table)
        {
            if (definition.kind != Parameters::Kind::toggle)
                continue;

            for (const auto& [value, on] : values)
            {
                SCOPED_TRACE (juce::String (path) + " " + definition.id + " = " + juce::String (value, 9));
                auto processor = test::makePrepared (48000.0, 256);
                test::setParameter (*processor, definition.id, on ? 0.0f : 1.0f); // the other way first
                const juce::String route (path);

                if (route == "host")
                {
                    processor->valueTreeState.getParameter (definition.id)->setValueNotifyingHost (value);
                }
                else if (route == "port")
                {
                    processor->setParameterValue (definition.slot, value);
                }
                else
                {
                    const auto block = StateBlock::write (*juce::parseXML ("<ZelmorParams><PARAM id=\"" + juce::String (definition.id)
                                                                           + "\" value=\"" + juce::String (value, 9) + "\"/></ZelmorParams>"));
                    if (route == "state block")
                        processor->setStateInformation (block.getData(), (int) block.getSize());
                    else
                        ASSERT_TRUE (preset.replaceWithData (block.getData(), block.getSize()) && processor->presetsHandler.loadFile (preset));
                }

                EXPECT_EQ (test::getParameter (*processor, definition.id), on ? 1.0f : 0.0f);

                // And the audio path follows.
                processor->applyPendingParameters();
                if (definition.slot == Parameters::bypassSlot)
                {
                    EXPECT_EQ (processor->isBypassed(), on);
                }
                if (definition.slot == Parameters::transformerSlot)
                {
                    EXPECT_EQ (processor->isTransformerOn(), on);
                }
            }
        }
    }

    preset.deleteFile();
}

TEST (Robustness, SilenceAfterLoudInputDecaysWithoutDenormals)
{
    auto processor = test::makePrepared (44100.0, 512);
    test::engageEverything (*processor);

    test::process (*processor, test::noise (2, 44100, 1.0f), 512);
    const auto tail = test::process (*processor, test::Signal (2, std::vector<float> (44100 * 12, 0.0f)), 512);

    // The tail fades (the bias drifts back over about a second, so it takes a while) and never
    // passes through subnormal numbers, which would cost a lot of CPU on every sample.
    for (const auto& channel : tail)
    {
        for (auto sample : channel)
            ASSERT_NE (std::fpclassify (sample), FP_SUBNORMAL);

        EXPECT_LT (test::peak (channel, channel.size() - 44100), 1.0e-6f);
    }
}

//==============================================================================
TEST (SafeXml, OnlyPlainDocumentsWithinTheLimitsReachJucesParser)
{
    const auto state = [] {
        OrvantiAudioProcessor processor;
        processor.presetsHandler.setCurrentpresetDescription ("Line one\nline \"two\" & <three> \xc3\xa9\xf0\x9f\x8e\x9b", false);
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }();

    const std::pair<juce::String, bool> cases[] = {
        { state, true }, // what we write
        { "<a/>", true },
        { "  <?xml version=\"1.0\"?>\n<a b='1' c = \"&amp;&lt;&gt;&quot;&apos;&#10;&#x1F600;&#1;\">t<d/>u</a>\n", true },
        { "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\"/></VALUE></PROPERTIES>", true },
        { "", false },
        { "   ", false },
        { "<a>", false }, // never closed
        { "<a></b>", false },
        { "<a/><b/>", false }, // two roots
        { "<a/>trailing", false },
        { "<!DOCTYPE a [<!ENTITY x \"&x;&x;\">]><a>&x;</a>", false }, // entity expansion
        { "<a><!-- comment --></a>", false },
        { "<a><![CDATA[x]]></a>", false },
        { "<a><?pi x?></a>", false },
        { "<a>&unknown;</a>", false },
        { "<a>&#0;</a>", false },
        { "<a>&#xD800;</a>", false },
        { "<a>&#123456789;</a>", false },
        { "<a b=\"<\"/>", false },
        { "<a b=\"1\"c=\"2\"/>", false }, // no space between attributes
        { "<a b/>", false },
        { "<1a/>", false },
        { "<a>" + juce::String::repeatedString ("<b>", 4) + juce::String::repeatedString ("</b>", 4) + "</a>", false }, // five levels
    };

    for (const auto& [text, safe] : cases)
    {
        const auto utf8 = text.toStdString();
        EXPECT_EQ (SafeXml::isSafe (utf8.data(), utf8.size(), StateBlock::limits), safe) << utf8;

        // What it reads is the document JUCE's parser reads, element for element.
        const auto parsed = SafeXml::parse (utf8.data(), utf8.size(), StateBlock::limits);
        EXPECT_EQ (parsed != nullptr, safe) << utf8;
        if (parsed != nullptr)
        {
            EXPECT_EQ (parsed->toString(), juce::parseXML (text)->toString()) << utf8;
        }
    }

    // An attribute named twice is not XML, and JUCE would keep one of the two silently.
    EXPECT_FALSE (SafeXml::isSafe ("<a b='1' b='2'/>", 16, StateBlock::limits));

    // Bytes JUCE's strings cannot hold, would read past, or would write back differently from
    // how they read them (an overlong form in a tag name made a state that loaded but never
    // reloaded). Each in a name, a value and text.
    const std::vector<std::pair<std::string, bool>> bytes {
        { "\xc3\xa9", true },
        { "\xe2\x82\xac", true },
        { "\xf0\x9f\x8e\x9b", true }, // 2, 3 and 4 bytes
        { "\xed\x9f\xbf", true },
        { "\xee\x80\x80", true },
        { "\xf4\x8f\xbf\xbf", true }, // next to each gap
        { "\xff", false },
        { "\x80", false },
        { "\xc3", false }, // stray or cut short
        { "\xc0\xad", false },
        { "\xc1\xbf", false },
        { "\xe0\x9f\xbf", false }, // overlong
        { "\xf0\x8f\xbf\xbf", false },
        { "\xed\xa0\x80", false },
        { "\xed\xbf\xbf", false }, // surrogates
        { "\xf4\x90\x80\x80", false },
        { "\xf5\x80\x80\x80", false }, // beyond Unicode
        { "\xe2\x28\xa1", false },
        { std::string ("\0", 1), false },
    };

    for (const auto& [sequence, safe] : bytes)
        for (const auto& text : { "<a" + sequence + "/>", "<a b=\"" + sequence + "\"/>", "<a>" + sequence + "</a>" })
            EXPECT_EQ (SafeXml::isSafe (text.data(), text.size(), StateBlock::limits), safe) << juce::String::toHexString (text.data(), (int) text.size());

    // Each limit, just within and just beyond.
    const SafeXml::Limits limits { 1000, 3, 5, 2, 3 };
    const auto check = [&] (const juce::String& text) { const auto t = text.toStdString(); return SafeXml::isSafe (t.data(), t.size(), limits); };
    EXPECT_TRUE (check ("<a><b><c/></b></a>"));
    EXPECT_FALSE (check ("<a><b><c><d/></c></b></a>")); // depth
    EXPECT_TRUE (check ("<a><b/><b/><b/><b/></a>"));
    EXPECT_FALSE (check ("<a><b/><b/><b/><b/><b/></a>")); // elements
    EXPECT_TRUE (check ("<a x='1' y='2'/>"));
    EXPECT_FALSE (check ("<a x='1' y='2' z='3'/>")); // attributes
    EXPECT_TRUE (check ("<a>" + juce::String::repeatedString ("x", 993) + "</a>"));
    EXPECT_FALSE (check ("<a>" + juce::String::repeatedString ("x", 994) + "</a>")); // bytes
    EXPECT_TRUE (check ("<a b='&amp;&#1;'>&lt;</a>"));
    EXPECT_FALSE (check ("<a b='&amp;&#1;'>&lt;&gt;</a>")); // references
}

TEST (SafeXml, ReferencesAreReadInOnePassWhereverThereAreMany)
{
    // JUCE's parser takes time in proportion to the square of the references in a text (15 s for
    // 4 MiB of "a&amp;"): state blocks are read here instead, and text JUCE reads itself (the
    // settings) may hold few. A block of that shape reads, and reads right.
    const auto many = juce::String::repeatedString ("a&amp;", (int) StateBlock::limits.maxBytes / 6 - 10);
    const auto text = ("<ZelmorParams ProgramDescription=\"" + many + "\"/>").toStdString();
    const auto document = SafeXml::parse (text.data(), text.size(), StateBlock::limits);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getStringAttribute ("ProgramDescription"), juce::String::repeatedString ("a&", (int) StateBlock::limits.maxBytes / 6 - 10));

    EXPECT_FALSE (SafeXml::isSafe (text.data(), text.size(), SafeXml::settingsLimits));
    const auto fewer = ("<PROPERTIES><VALUE name=\"x\" val=\"" + juce::String::repeatedString ("a&amp;", (int) SafeXml::settingsLimits.maxReferences)
                        + "\"/></PROPERTIES>")
                           .toStdString();
    EXPECT_TRUE (SafeXml::isSafe (fewer.data(), fewer.size(), SafeXml::settingsLimits));
}

TEST (SafeXml, LargeInputsOfAnyShapeAreCheckedOnASmallStack)
{
    // Ten million nested tags, and ten megabytes of siblings within generous limits, on a thread
    // with a 64 KiB stack: the check reads them in one pass without recursion.
    const std::string deep = juce::String::repeatedString ("<a>", 10000000).toStdString();
    const std::string wide = "<r>" + juce::String::repeatedString ("<a b='c'/>", 1000000).toStdString() + "</r>";
    const SafeXml::Limits generous { 16 * 1024 * 1024, SafeXml::maxSupportedDepth, 2000000, 16, 16 * 1024 * 1024 };

    struct Job
    {
        const std::string& text;
        const SafeXml::Limits& limits;
        bool result;
    };

    for (const auto& [text, expected] : { std::pair<const std::string&, bool> { deep, false }, std::pair<const std::string&, bool> { wide, true } })
    {
        Job job { text, generous, ! expected };
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, 64 * 1024);
        pthread_t thread;
        ASSERT_EQ (pthread_create (
                       &thread, &attributes, [] (void* arg) -> void* {
                           auto* j = static_cast<Job*> (arg);
                           j->result = SafeXml::isSafe (j->text.data(), j->text.size(), j->limits);
                           return nullptr;
                       },
                       &job),
                   0);
        pthread_join (thread, nullptr);
        pthread_attr_destroy (&attributes);

        EXPECT_EQ (job.result, expected) << text.size() << " bytes";
    }
}

TEST (SafeXml, HostileStateBlocksAndPresetFilesChangeNothing)
{
    auto processor = test::makeProcessor();
    test::setParameter (*processor, "gain", 7.0f);
    processor->presetsHandler.setCurrentPresetName ("Kept", false);
    const auto gain = test::getParameter (*processor, "gain");

    const auto blockOf = [] (const std::string& text) {
        juce::MemoryBlock block;
        const juce::uint32 header[] = { 0x21324356, (juce::uint32) text.size() };
        block.append (header, sizeof (header));
        block.append (text.data(), text.size() + 1);
        return block;
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "deep nesting", blockOf ("<ZelmorParams>" + juce::String::repeatedString ("<a>", 20000).toStdString()) },
        { "entity bomb", blockOf ("<!DOCTYPE z [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                  "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                                  "<ZelmorParams ProgramName=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/>") },
        { "recursive entity", blockOf ("<!DOCTYPE z [<!ENTITY a \"&a;\">]><ZelmorParams ProgramName=\"&a;\"/>") },
        { "too many parameters", blockOf ("<ZelmorParams>" + juce::String::repeatedString ("<PARAM id=\"gain\" value=\"1\"/>", 5000).toStdString() + "</ZelmorParams>") },
        { "too large", blockOf ("<ZelmorParams ProgramName=\"" + std::string (StateBlock::limits.maxBytes, 'x') + "\"/>") },
    };

    for (const auto& [what, block] : cases)
    {
        processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (test::getParameter (*processor, "gain"), gain) << what;
        EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "Kept") << what;
    }

    // A preset file far larger than any state block is not even read.
    const auto huge = juce::File::createTempFile (".xml");
    {
        juce::FileOutputStream stream (huge);
        const auto block = blockOf ("<ZelmorParams ProgramName=\"Huge\"/>");
        stream.write (block.getData(), block.getSize());
        stream.writeRepeatedByte (' ', (size_t) StateBlock::largestFile);
    }
    juce::MemoryBlock data;
    EXPECT_FALSE (PresetsHandler::readPresetFile (huge, data));
    EXPECT_TRUE (data.isEmpty());
    EXPECT_FALSE (processor->presetsHandler.loadFile (huge));
    EXPECT_EQ (processor->presetsHandler.getCurrentPresetName(), "Kept");
    huge.deleteFile();
}
