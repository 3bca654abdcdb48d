// The LV2 plugin and its editor behind a host of the tests' own, which joins them as LV2 hosts
// do: port values and messages only, delivered in whichever order the test chooses. The hosts
// themselves (lv2file, ecasound, GStreamer, jalv, JUCE's hosting, lilv) are in tests/hosts.

#include "AllocationCounter.h"
#include "TestProcessor.h"

#include "formats/lv2/Lv2Dsp.h"
#include "formats/lv2/Lv2Editor.h"
#include "gui/ResizeableAudioProcessorEditor.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <thread>

namespace
{
    /** Maps URIs to small integers, as a host does. */
    struct UridMap
    {
        std::vector<std::string> uris;
        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
                              auto& self = *static_cast<UridMap*> (handle);
                              const auto found = std::find (self.uris.begin(), self.uris.end(), uri);
                              if (found != self.uris.end())
                                  return (LV2_URID) (found - self.uris.begin()) + 1;
                              self.uris.emplace_back (uri);
                              return (LV2_URID) self.uris.size();
                          } };

        LV2_URID operator() (const char* uri) { return map.map (map.handle, uri); }
    };

    UridMap& urids()
    {
        static UridMap map;
        return map;
    }

    ProgramLink::Values defaults()
    {
        ProgramLink::Values values {};
        for (size_t row = 0; row < values.size(); ++row)
            values[row] = Parameters::table[row].defaultValue;
        return values;
    }

    size_t rowOf (const char* id)
    {
        for (size_t row = 0; row < std::size (Parameters::table); ++row)
            if (juce::String (Parameters::table[row].id) == id)
                return row;
        ADD_FAILURE() << id;
        return 0;
    }

    /** The values a processor holds, in the table's order. */
    ProgramLink::Values valuesOf (OrvantiAudioProcessor& processor)
    {
        ProgramLink::Values values {};
        for (size_t row = 0; row < values.size(); ++row)
            values[row] = test::getParameter (processor, Parameters::table[row].id);
        return values;
    }

    /** An atom sequence's storage. */
    struct Sequence
    {
        std::vector<std::uint64_t> storage = std::vector<std::uint64_t> (Lv2Ports::messageBufferBytes / 8);
        LV2_Atom_Sequence* get() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    };

    /** When the host hands the editor's writes to the plugin: its port values and its messages in
        the same run, the messages a run earlier, or the port values a run earlier. */
    enum class Delivery
    {
        together,
        messagesFirst,
        portsFirst
    };

    //==============================================================================
    class Host
    {
    public:
        explicit Host (const Lv2Dsp::Features& features = withMap(), int frames = 64)
            : plugin (48000.0, features)
        {
            ports = defaults();
            for (size_t row = 0; row < ports.size(); ++row)
                plugin.connect (Lv2Ports::parameterPort (row), &ports[row]);

            for (auto& channel : audio)
                channel.assign (8192, 0.0f);

            plugin.connect (Lv2Ports::audioInLeft, audio[0].data());
            plugin.connect (Lv2Ports::audioInRight, audio[1].data());
            plugin.connect (Lv2Ports::audioOutLeft, audio[2].data());
            plugin.connect (Lv2Ports::audioOutRight, audio[3].data());
            plugin.connect (Lv2Ports::enabled, &enabled);
            plugin.connect (Lv2Ports::latency, &latency);
            plugin.connect (Lv2Ports::outputLevel, &outputLevel);
            plugin.connect (Lv2Ports::gainReduction, &gainReduction);
            plugin.connect (Lv2Ports::control, control.get());
            plugin.connect (Lv2Ports::notify, notify.get());
            plugin.activate();
            blockFrames = frames;
        }

        ~Host()
        {
            editor = nullptr;
            plugin.deactivate();
        }

        static Lv2Dsp::Features withMap()
        {
            Lv2Dsp::Features features;
            features.map = &urids().map;
            features.maxBlockLength = 512;
            return features;
        }

        void openEditor()
        {
            editor = std::make_unique<Lv2Editor> (
                urids().map,
                [] (OrvantiAudioProcessor& p) -> juce::AudioProcessorEditor* { return new ResizeableAudioProcessorEditor (p, p.valueTreeState); },
                [this] (std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* data) {
                    if (protocol == 0)
                    {
                        ASSERT_EQ (size, sizeof (float));
                        portWrites.emplace_back (port, *static_cast<const float*> (data));
                    }
                    else
                    {
                        ASSERT_EQ (protocol, urids() (LV2_ATOM__eventTransfer));
                        const auto* bytes = static_cast<const std::uint8_t*> (data);
                        messagesToPlugin.emplace_back (bytes, bytes + size);
                    }
                },
                [this] (std::uint32_t port, bool grabbed) { touches.emplace_back (port, grabbed); },
                nullptr);

            // A host tells a new editor every control input's value.
            for (size_t row = 0; row < ports.size(); ++row)
            {
                editor->portEvent (Lv2Ports::parameterPort (row), sizeof (float), 0, &ports[row]);
                shown[row] = ports[row];
            }
        }

        /** One run of the plugin, on a thread of its own as a host's audio thread, with the
            editor's writes that are due. */
        void run (Delivery delivery = Delivery::together, int frames = -1)
        {
            const auto applyPorts = delivery != Delivery::messagesFirst || ! messagesPending;
            const auto sendMessages = delivery != Delivery::portsFirst || ! portsPending;
            portsPending = messagesPending = false;

            if (applyPorts)
                for (const auto& [port, value] : std::exchange (portWrites, {}))
                    ports[(size_t) Lv2Ports::parameterRow (port)] = value;
            else
                portsPending = ! portWrites.empty();

            writeControlSequence (sendMessages ? std::exchange (messagesToPlugin, {}) : std::vector<std::vector<std::uint8_t>> {});
            messagesPending = ! sendMessages && ! messagesToPlugin.empty();

            notify.get()->atom.size = (std::uint32_t) (notify.storage.size() * 8);
            std::thread audioThread ([this, frames] {
                const test::CountHeapOperations counting;
                plugin.run ((std::uint32_t) (frames >= 0 ? frames : blockFrames));
            });
            audioThread.join();
            heapOperations += test::takeHeapOperations();

            LV2_ATOM_SEQUENCE_FOREACH (notify.get(), event)
            {
                const auto* bytes = reinterpret_cast<const std::uint8_t*> (&event->body);
                messagesToEditor.emplace_back (bytes, bytes + sizeof (LV2_Atom) + event->body.size);
            }
        }

        /** What the host hands the editor: the ports that changed, and the plugin's messages,
            in either order. */
        void deliverToEditor (bool messagesFirst = false)
        {
            if (editor == nullptr)
                return;

            const auto deliverPorts = [this] {
                for (size_t row = 0; row < ports.size(); ++row)
                {
                    if (ports[row] == shown[row])
                        continue;
                    shown[row] = ports[row];
                    editor->portEvent (Lv2Ports::parameterPort (row), sizeof (float), 0, &ports[row]);
                }
                editor->portEvent (Lv2Ports::outputLevel, sizeof (float), 0, &outputLevel);
                editor->portEvent (Lv2Ports::gainReduction, sizeof (float), 0, &gainReduction);
            };
            const auto deliverMessages = [this] {
                for (const auto& message : std::exchange (messagesToEditor, {}))
                    editor->portEvent (Lv2Ports::notify, (std::uint32_t) message.size(), urids() (LV2_ATOM__eventTransfer), message.data());
            };

            if (messagesFirst)
            {
                deliverMessages();
                deliverPorts();
            }
            else
            {
                deliverPorts();
                deliverMessages();
            }
        }

        /** What the message threads do: the plugin's, the editor's idle call. */
        void messageThreads()
        {
            plugin.takeMessageThreadWork();
            plugin.getProcessor().presetsHandler.takeWhatOtherThreadsLeft();

            if (editor != nullptr)
                editor->idle();
        }

        /** Enough rounds for anything under way to arrive. */
        void settle (Delivery delivery = Delivery::together, bool messagesFirstToEditor = false, int rounds = 8)
        {
            for (int i = 0; i < rounds; ++i)
            {
                messageThreads();
                run (delivery);
                deliverToEditor (messagesFirstToEditor);
            }
            messageThreads();
        }

        juce::String pluginProgram()
        {
            plugin.takeMessageThreadWork();
            return plugin.getProcessor().presetsHandler.getCurrentPresetName();
        }

        /** The plugin's state as a host keeps it, and back. */
        juce::MemoryBlock save()
        {
            juce::MemoryBlock saved;
            EXPECT_EQ (plugin.save ([] (LV2_State_Handle handle, std::uint32_t, const void* value, size_t size, std::uint32_t, std::uint32_t) {
                static_cast<juce::MemoryBlock*> (handle)->replaceAll (value, size);
                return (LV2_State_Status) LV2_STATE_SUCCESS;
            },
                                    &saved),
                       LV2_STATE_SUCCESS);
            return saved;
        }

        LV2_State_Status restore (const char* keyUri, const std::string& value, const char* typeUri = LV2_ATOM__String)
        {
            struct Stored
            {
                LV2_URID key, type;
                const std::string& value;
            } stored { urids() (keyUri), urids() (typeUri), value };
            return plugin.restore ([] (LV2_State_Handle handle, std::uint32_t key, size_t* size, std::uint32_t* type, std::uint32_t* flags) -> const void* {
                auto& s = *static_cast<Stored*> (handle);
                if (key != s.key)
                    return nullptr;
                *size = s.value.size() + 1;
                *type = s.type;
                *flags = LV2_STATE_IS_POD;
                return s.value.c_str();
            },
                                   &stored);
        }

        Lv2Dsp plugin;
        ProgramLink::Values ports {}, shown {};
        float enabled = 1.0f, latency = -1.0f, outputLevel = 0.0f, gainReduction = 0.0f;
        std::array<std::vector<float>, 4> audio;
        Sequence control, notify;
        std::unique_ptr<Lv2Editor> editor;
        std::vector<std::pair<std::uint32_t, float>> portWrites;
        std::vector<std::pair<std::uint32_t, bool>> touches;
        std::vector<std::vector<std::uint8_t>> messagesToPlugin, messagesToEditor;
        long heapOperations = 0;
        int blockFrames = 64;

    private:
        void writeControlSequence (const std::vector<std::vector<std::uint8_t>>& messages)
        {
            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &urids().map);
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (control.get()), control.storage.size() * 8);
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_sequence_head (&forge, &frame, 0);

            for (const auto& message : messages)
            {
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_write (&forge, message.data(), (std::uint32_t) message.size());
            }

            lv2_atom_forge_pop (&forge, &frame);
        }

        bool portsPending = false, messagesPending = false;
    };

    constexpr Delivery deliveries[] { Delivery::together, Delivery::messagesFirst, Delivery::portsFirst };

    const char* nameOf (Delivery d)
    {
        return d == Delivery::together ? "together" : d == Delivery::messagesFirst ? "messages first"
                                                                                   : "ports first";
    }

    int factoryIndexOf (const juce::String& name)
    {
        return FactoryPrograms::indexOf (name);
    }

    /** A factory program's values, as a processor loads them. */
    ProgramLink::Values programValues (const juce::String& name)
    {
        OrvantiAudioProcessor processor;
        processor.presetsHandler.loadFactoryProgram (factoryIndexOf (name));
        return valuesOf (processor);
    }
}

//==============================================================================
TEST (Lv2, BlockLengthOptionsAreReadInEveryWidthHostsSendThem)
{
    auto& map = urids();
    const auto maxKey = map (LV2_BUF_SIZE__maxBlockLength), nominalKey = map (LV2_BUF_SIZE__nominalBlockLength);
    const auto atomInt = map (LV2_ATOM__Int), atomLong = map (LV2_ATOM__Long), atomFloat = map (LV2_ATOM__Float);

    struct Case
    {
        const char* what;
        LV2_URID type;
        std::uint32_t size;
        std::int64_t value;
        int prepared;
    };
    const Case cases[] = {
        // clang-format off
        { "4-byte atom:Int, as most hosts",  atomInt,   4, 256,  256 },
        { "8-byte atom:Int, as Audacity 3.2", atomInt,  8, 2048, 2048 },
        { "atom:Long",                        atomLong, 8, 300,  300 },
        { "a float: not a length",            atomFloat, 4, 0,   OrvantiAudioProcessor::blockSizeWhenUnknown },
        { "zero",                             atomInt,   4, 0,   OrvantiAudioProcessor::blockSizeWhenUnknown },
        { "negative",                         atomInt,   8, -5,  OrvantiAudioProcessor::blockSizeWhenUnknown },
        { "a million frames",                 atomInt,   4, 1 << 20, OrvantiAudioProcessor::largestPreparedBlock },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        std::int64_t value = c.value;
        if (c.type == atomFloat)
        {
            const auto f = 512.0f;
            std::memcpy (&value, &f, sizeof (f));
        }

        const LV2_Options_Option options[] { { LV2_OPTIONS_INSTANCE, 0, maxKey, c.size, c.type, &value },
                                             { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        const LV2_Feature mapFeature { LV2_URID__map, &map.map }, optionsFeature { LV2_OPTIONS__options, (void*) options };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, nullptr };

        Lv2Dsp plugin (48000.0, Lv2Dsp::readFeatures (features));
        EXPECT_EQ (plugin.getPreparedBlockSize(), c.prepared) << c.what;
    }

    // The nominal length serves where no largest is given; without the map nothing can be read.
    std::int32_t nominal = 128;
    const LV2_Options_Option options[] { { LV2_OPTIONS_INSTANCE, 0, nominalKey, 4, atomInt, &nominal },
                                         { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    const LV2_Feature mapFeature { LV2_URID__map, &map.map }, optionsFeature { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature* withMap[] { &mapFeature, &optionsFeature, nullptr };
    const LV2_Feature* withoutMap[] { &optionsFeature, nullptr };
    EXPECT_EQ (Lv2Dsp (48000.0, Lv2Dsp::readFeatures (withMap)).getPreparedBlockSize(), 128);
    EXPECT_EQ (Lv2Dsp (48000.0, Lv2Dsp::readFeatures (withoutMap)).getPreparedBlockSize(), OrvantiAudioProcessor::blockSizeWhenUnknown);
    EXPECT_EQ (Lv2Dsp::readFeatures (nullptr).map, nullptr);
}

TEST (Lv2, RunsAnyNumberOfFramesAsTheProcessorDoesWithoutAllocating)
{
    // A host that announced 512 frames and runs anything from none to far more, with the editor
    // talking to the plugin meanwhile: the output is the processor's own, sample for sample.
    Host host;
    host.openEditor();
    host.ports[rowOf ("gain")] = 12.0f;
    host.ports[rowOf ("amt")] = 1.0f;
    host.ports[rowOf ("thres")] = -24.0f;
    host.ports[rowOf ("tract")] = 1.0f;

    auto reference = test::makePrepared (48000.0, 512);
    for (const auto* id : { "gain", "amt", "thres", "tract" })
        test::setParameter (*reference, id, host.ports[rowOf (id)]);

    const auto input = test::noise (2, 20000, 0.8f, 7);
    const auto expected = test::process (*reference, input, 512);
    const int sizes[] = { 0, 1, 63, 512, 513, 4097, 0, 700, 8000, 6 };
    test::Signal output (2, std::vector<float> (input[0].size()));
    host.heapOperations = 0;

    for (size_t start = 0, i = 0; start < input[0].size(); ++i)
    {
        const auto frames = std::min ((size_t) sizes[i % std::size (sizes)], input[0].size() - start);
        for (int c = 0; c < 2; ++c)
            std::copy_n (input[(size_t) c].begin() + (long) start, frames, host.audio[(size_t) c].begin());

        host.messageThreads();
        host.run (Delivery::together, (int) frames);
        host.deliverToEditor();

        for (int c = 0; c < 2; ++c)
            std::copy_n (host.audio[(size_t) (2 + c)].begin(), frames, output[(size_t) c].begin() + (long) start);
        start += frames;
    }

    EXPECT_EQ (output, expected);
    EXPECT_EQ (host.latency, (float) reference->getLatencySamples());
#if ZELMOR_COUNTS_ALLOCATIONS
    EXPECT_EQ (host.heapOperations, 0);
#endif
}

TEST (Lv2, PortValuesTakeTheChecksEveryValueFromOutsideTakes)
{
    Host host;
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* id;
        float sent, kept;
    };
    const Case cases[] = { { "gain", nan, 0.0f }, { "thres", -inf, -48.0f }, { "air", inf, 12.0f }, { "tun", 1.0e30f, 80.0f }, { "soft", 0.5f, 0.0f }, { "tract", 0.500001f, 1.0f }, { "lnk", 0.5f, 0.0f }, { "reles", 7.0f, 2.0f }, { "attak", -1.0f, 0.0f }, { "hpf", 20.4f, 20.0f } };

    for (const auto& c : cases)
        host.ports[rowOf (c.id)] = c.sent;

    host.run();
    auto& processor = host.plugin.getProcessor();

    for (const auto& c : cases)
        EXPECT_EQ (test::getParameter (processor, c.id), c.kept) << c.id;

    // A NaN left in a port is one value, not a new one every block: nothing changes again.
    host.messageThreads();
    const auto revision = processor.presetsHandler.getRevision();
    for (int i = 0; i < 5; ++i)
        host.run();
    host.messageThreads();
    EXPECT_EQ (processor.presetsHandler.getRevision(), revision);
}

TEST (Lv2, AProgramTheEditorLoadsReachesThePluginWhicheverWayTheHostDeliversIt)
{
    const auto warmGlue = factoryIndexOf ("Factory/Warm Glue");
    const auto expected = programValues ("Factory/Warm Glue");

    for (const auto delivery : deliveries)
    {
        SCOPED_TRACE (nameOf (delivery));
        Host host;
        host.openEditor();
        host.settle (delivery);

        // Loaded in the editor, as its preset menu does: the host gets every port that moves,
        // the plugin the program; neither side calls it edited.
        host.editor->getProcessor().presetsHandler.loadFactoryProgram (warmGlue);
        host.settle (delivery);

        EXPECT_EQ (host.ports, expected);
        EXPECT_EQ (valuesOf (host.plugin.getProcessor()), expected);
        EXPECT_EQ (host.pluginProgram(), "Warm Glue");
        EXPECT_EQ (host.plugin.getProcessor().presetsHandler.getCurrentFactoryProgram(), warmGlue);
        EXPECT_EQ (host.editor->getProcessor().presetsHandler.getCurrentPresetName(), "Warm Glue");

        // The state the host saves names it.
        const auto saved = host.save();
        EXPECT_TRUE (saved.toString().contains ("ProgramName=\"Warm Glue\"")) << saved.toString();
    }
}

TEST (Lv2, AProgramTheHostRestoresReachesTheEditorUnedited)
{
    const auto expected = programValues ("Mix Bus/Bus Glue");

    // What a host applies as a preset: the plugin's state, and the ports.
    Host source;
    source.plugin.getProcessor().presetsHandler.loadFactoryProgram (factoryIndexOf ("Mix Bus/Bus Glue"));
    const auto state = source.save().toString().toStdString();

    for (const auto messagesFirst : { false, true })
    {
        for (const auto statesFirst : { false, true })
        {
            SCOPED_TRACE (juce::String (messagesFirst ? "messages" : "ports") + " first to the editor, "
                          + (statesFirst ? "state" : "ports") + " first to the plugin");
            Host host;
            host.openEditor();
            host.settle (Delivery::together, messagesFirst);

            if (! statesFirst)
                host.ports = expected;
            ASSERT_EQ (host.restore (Lv2Uris::program, state), LV2_STATE_SUCCESS);
            if (statesFirst)
                host.ports = expected;
            host.settle (Delivery::together, messagesFirst);

            EXPECT_EQ (host.pluginProgram(), "Bus Glue");
            EXPECT_EQ (valuesOf (host.plugin.getProcessor()), expected);
            EXPECT_EQ (valuesOf (host.editor->getProcessor()), expected);
            EXPECT_EQ (host.editor->getProcessor().presetsHandler.getCurrentPresetName(), "Bus Glue");
            EXPECT_EQ (host.editor->getProcessor().presetsHandler.getCurrentpresetDescription(),
                       FactoryPrograms::all()[(size_t) factoryIndexOf ("Mix Bus/Bus Glue")].source.description);
            EXPECT_TRUE (host.portWrites.empty());
        }
    }
}

TEST (Lv2, AnEarlierVersionsSessionHandsItsValuesToTheHostThroughTheEditor)
{
    // The earlier versions kept the values in their state alone; their hosts' ports hold none.
    const auto legacy = juce::File (ZELMOR_SOURCE_DIR "/tests/fixtures/golden/lv2-juce-session/state.ttl").loadFileAsString();
    const auto start = legacy.indexOf (":StateString>") + 13;
    const auto text = legacy.substring (legacy.indexOf (start, "\"") + 1).upToFirstOccurrenceOf ("\"", false, false);
    ASSERT_TRUE (text.contains ("."));

    OrvantiAudioProcessor reference;
    reference.presetsHandler.loadFile (juce::File (ZELMOR_SOURCE_DIR "/tests/fixtures/golden/lv2-juce-session/legacy-session.xml"));
    const auto expected = valuesOf (reference);

    Host host;
    ASSERT_EQ (host.restore (Lv2Uris::legacyState, text.toStdString()), LV2_STATE_SUCCESS);
    host.run();
    EXPECT_EQ (valuesOf (host.plugin.getProcessor()), expected);
    EXPECT_EQ (host.ports, defaults()); // the host knows nothing yet
    EXPECT_EQ (host.pluginProgram(), "Legacy Session");

    // The editor, once open, hands the host what its ports lack, as port changes, and the plugin
    // takes them as the program it already is.
    host.openEditor();
    host.settle();
    EXPECT_EQ (host.ports, expected);
    EXPECT_EQ (valuesOf (host.plugin.getProcessor()), expected);
    EXPECT_EQ (host.pluginProgram(), "Legacy Session");
    EXPECT_EQ (host.editor->getProcessor().presetsHandler.getCurrentPresetName(), "Legacy Session");
    EXPECT_TRUE (host.editor->getProcessor().presetsHandler.getCurrentpresetDescription().startsWith ("Saved by the JUCE-wrapped LV2"));
}

TEST (Lv2, EditsOnEitherSideMarkTheProgramOnBoth)
{
    for (const auto delivery : deliveries)
    {
        SCOPED_TRACE (nameOf (delivery));
        // Loaded the moment the editor opens, before the plugin has answered its question: the
        // answer, older than the program, changes nothing.
        Host host;
        host.openEditor();
        host.editor->getProcessor().presetsHandler.loadFactoryProgram (factoryIndexOf ("Factory/Soft Drive"));
        host.settle (delivery);
        ASSERT_EQ (host.pluginProgram(), "Soft Drive");
        ASSERT_EQ (host.editor->getProcessor().presetsHandler.getCurrentPresetName(), "Soft Drive");

        // A knob turned in the editor: a gesture and a port change for the host.
        auto& gain = host.editor->getProcessor().parameterOf (Parameters::saturationSlot);
        host.touches.clear();
        gain.beginChangeGesture();
        gain.setValueNotifyingHost (gain.convertTo0to1 (13.0f));
        gain.endChangeGesture();
        const auto port = Lv2Ports::parameterPort (rowOf ("gain"));
        EXPECT_EQ (host.touches, (std::vector<std::pair<std::uint32_t, bool>> { { port, true }, { port, false } }));
        host.settle (delivery);

        EXPECT_EQ (host.ports[rowOf ("gain")], 13.0f);
        EXPECT_EQ (test::getParameter (host.plugin.getProcessor(), "gain"), 13.0f);
        EXPECT_EQ (host.pluginProgram(), "Soft Drive*");
        EXPECT_EQ (host.editor->getProcessor().presetsHandler.getCurrentPresetName(), "Soft Drive*");

        // The host moves a port (automation): the knob follows, and both sides call it edited.
        host.editor->getProcessor().presetsHandler.loadFactoryProgram (factoryIndexOf ("Factory/Soft Drive"));
        host.settle (delivery);
        ASSERT_EQ (host.pluginProgram(), "Soft Drive");
        host.ports[rowOf ("air")] = 4.5f;
        host.settle (delivery);
        EXPECT_EQ (test::getParameter (host.editor->getProcessor(), "air"), 4.5f);
        EXPECT_EQ (host.pluginProgram(), "Soft Drive*");
        EXPECT_EQ (host.editor->getProcessor().presetsHandler.getCurrentPresetName(), "Soft Drive*");
    }
}

TEST (Lv2, NamesAndDescriptionsOfAnyLengthCrossBothWays)
{
    // The longest description a program keeps, in characters of every width UTF-8 has.
    const juce::juce_wchar characters[] { 'a', 0xe9, 0x65e5, 0x1f3b5 };
    std::u32string text;
    for (int i = 0; i < StateBlock::maxDescriptionLength; ++i)
        text += (char32_t) characters[i % 4];
    // In one go: a JUCE string grows by exactly what is appended, so appending a character at a
    // time copies the whole string every time.
    const auto description = juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (text.c_str())));
    const juce::String name ("Ŀong \"name\" & <more>");

    Host host;
    host.openEditor();
    host.settle();
    host.editor->getProcessor().presetsHandler.setCurrentPresetName (name, true);
    host.editor->getProcessor().presetsHandler.setCurrentpresetDescription (description, true);

    // A chunk at a time: as many rounds as there are chunks.
    const auto chunks = (int) (ProgramLink::encodeText (name, description).size() / Lv2Ports::textChunkBytes) + 2;
    host.settle (Delivery::together, false, chunks);
    EXPECT_EQ (host.pluginProgram(), name);
    EXPECT_EQ (host.plugin.getProcessor().presetsHandler.getCurrentpresetDescription(), description);

    // And back, to an editor opened afterwards.
    host.editor = nullptr;
    host.openEditor();
    host.settle (Delivery::together, false, chunks * 10); // the plugin sends a chunk every 10 ms of audio
    EXPECT_EQ (host.editor->getProcessor().presetsHandler.getCurrentPresetName(), name);
    EXPECT_EQ (host.editor->getProcessor().presetsHandler.getCurrentpresetDescription(), description);
}

TEST (Lv2, MessagesThatAreDamagedOrOutOfOrderChangeNothing)
{
    Host host;
    host.settle();
    const auto before = host.pluginProgram();

    // A program message in pieces, each mangled as a faulty host or a stray plugin might.
    ProgramLink::Urids linkUrids (urids().map);
    const auto text = ProgramLink::encodeText ("Damaged", juce::String::repeatedString ("x", 20000));
    juce::Random random (11);

    for (int trial = 0; trial < 300; ++trial)
    {
        ProgramLink::Sender sender;
        ProgramLink::Header header;
        header.serial = (std::uint32_t) trial + 1000;
        header.textSize = (std::uint32_t) text.size();
        sender.start (header, text.data());

        std::vector<std::vector<std::uint8_t>> messages;
        std::vector<std::uint64_t> buffer (Lv2Ports::messageBufferBytes / 8);

        while (sender.isSending())
        {
            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &urids().map);
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (buffer.data()), buffer.size() * 8);
            ASSERT_TRUE (sender.writeNext (forge, linkUrids, false));
            const auto* bytes = reinterpret_cast<const std::uint8_t*> (buffer.data());
            messages.emplace_back (bytes, bytes + sizeof (LV2_Atom) + reinterpret_cast<const LV2_Atom*> (bytes)->size);
        }

        // Drop, repeat or swap a piece, or flip a byte in one (past the atom's own header, whose
        // size a host guarantees).
        auto& victim = messages[(size_t) random.nextInt ((int) messages.size())];
        switch (trial % 4)
        {
            case 0: messages.erase (messages.begin() + random.nextInt ((int) messages.size())); break;
            case 1:
                messages.push_back (messages.front());
                std::swap (messages.front(), messages.back());
                break;
            case 2:
                if (messages.size() > 1) std::swap (messages[0], messages[1]);
                else messages.clear();
                break;
            default: victim[8 + (size_t) random.nextInt ((int) victim.size() - 8)] ^= (std::uint8_t) (1 + random.nextInt (255)); break;
        }

        // Only a flipped byte inside the text itself can still make a whole program.
        host.messagesToPlugin = messages;
        host.run();
        host.messageThreads();
        const auto now = host.pluginProgram();
        EXPECT_TRUE (now == before || (trial % 4 == 3 && now == "Damaged")) << trial << ": " << now;
    }
}

TEST (Lv2, MetersShowTheStrongestReadingOfTheirWindowInDecibels)
{
    Host host;
    host.ports[rowOf ("amt")] = 1.0f;
    host.ports[rowOf ("thres")] = -30.0f;

    // At rest, from the first block on: no level and no reduction (a reduction meter that
    // starts at its floor would show full compression of silence).
    for (int block = 0; block < 3; ++block)
    {
        host.run();
        EXPECT_EQ (host.gainReduction, 0.0f) << "block " << block;
        EXPECT_EQ (host.outputLevel, Lv2Ports::meterFloorDecibels) << "block " << block;
    }

    // One loud block among silent ones: the output meter shows the output's peak, holds it for
    // a window (a host that looks at its screen's pace sees it), then falls to its floor.
    const auto loud = test::sine (2, 64, 1000.0, 48000.0, 0.5f);
    std::vector<float> shown, reductions;
    float outputPeak = 0.0f;

    for (int block = 0; block < 120; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                host.audio[(size_t) c][(size_t) i] = block == 0 ? loud[(size_t) c][(size_t) i] : 0.0f;

        host.run();
        for (int c = 2; c < 4; ++c)
            outputPeak = std::max (outputPeak, test::peak (std::vector<float> (host.audio[(size_t) c].begin(), host.audio[(size_t) c].begin() + 64)));
        shown.push_back (host.outputLevel);
        reductions.push_back (host.gainReduction);
    }

    const auto strongest = *std::max_element (shown.begin(), shown.end());
    EXPECT_NEAR (strongest, 20.0f * std::log10 (outputPeak), 1.0e-4f);
    const auto deepest = *std::min_element (reductions.begin(), reductions.end());
    EXPECT_LT (deepest, -1.0f); // compressing ...
    EXPECT_GT (reductions.back(), deepest); // ... and releasing, as the compressor does
    EXPECT_EQ (shown.back(), Lv2Ports::meterFloorDecibels);

    const auto heldFor = std::count (shown.begin(), shown.end(), strongest) * 64;
    EXPECT_GE (heldFor, (long) (Lv2Ports::meterHoldSeconds * 48000.0) - 64);
    EXPECT_LE (heldFor, (long) (2 * Lv2Ports::meterHoldSeconds * 48000.0) + 64);
}

TEST (Lv2, StatesTooLargeOrMalformedAreRefusedBeforeAnythingIsAllocatedForThem)
{
    Host host;
    host.ports[rowOf ("gain")] = 5.0f;
    host.run();
    const auto before = valuesOf (host.plugin.getProcessor());

    // JUCE's base64 states begin with the size they decode to, which JUCE would allocate.
    const std::pair<const char*, std::string> legacy[] = {
        { "a size of 2 GB", "2000000000.abc" }, { "a negative size", "-5.abc" }, { "no size", ".abc" }, { "no dot", "abcdef" }, { "a size larger than its text", "60000.ab" }, { "not a state", "3.AAAA" }
    };

    for (const auto& [what, text] : legacy)
    {
        EXPECT_NE (host.restore (Lv2Uris::legacyState, text), LV2_STATE_SUCCESS) << what;
        EXPECT_EQ (valuesOf (host.plugin.getProcessor()), before) << what;
    }

    EXPECT_NE (host.restore (Lv2Uris::program, std::string ((size_t) StateBlock::limits.maxBytes + 10, ' ')), LV2_STATE_SUCCESS);
    EXPECT_EQ (host.restore (Lv2Uris::program, "<ZelmorParams", LV2_ATOM__Int), LV2_STATE_ERR_BAD_TYPE);
    EXPECT_EQ (valuesOf (host.plugin.getProcessor()), before);

    // Without the host's URID map there is no state to keep.
    Lv2Dsp mapless (48000.0, {});
    EXPECT_EQ (mapless.save (nullptr, nullptr), LV2_STATE_ERR_NO_FEATURE);
}
