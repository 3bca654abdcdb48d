// zelmor-hostcheck: loads the built Zelmor VST3 or LV2 bundle through JUCE's own hosting classes,
// the way a host does, and reports what a host sees. The tests compare its reports with the
// processor's own (zelmor-render) and with the published parameter set.
//
//   zelmor-hostcheck describe PLUGIN               parameters (name, default as text) and latencies
//   zelmor-hostcheck state PLUGIN                  changes settings, saves, reloads into a new instance, compares
//   zelmor-hostcheck process PLUGIN IN OUT [NAME=NORMALISED ...]   renders a file (32-bit float WAV)
//   zelmor-hostcheck editor PLUGIN COUNT           opens and closes the editor COUNT times (needs a display)
//   zelmor-hostcheck lv2-state PRESET_FILE DIR     writes a state directory for jalv -l from a preset file
//   zelmor-hostcheck bypass PLUGIN                 the host's bypass, switched on and off mid-stream
//   zelmor-hostcheck programs PLUGIN [NAME]        the host's program list; selects NAME and reports the state
//   zelmor-hostcheck current-program PLUGIN        which program the host is shown after choices, edits, a reopened session and its bypass
//   zelmor-hostcheck teardown PLUGIN ROUNDS        programs chosen and edits made just before the host deletes the instance
//   zelmor-hostcheck nonfinite PLUGIN              NaN, infinite and far-off values sent to every parameter

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <thread>

#include <X11/Xlib.h>

namespace
{
    int fail (const juce::String& message)
    {
        std::cout << "FAIL " << message << std::endl;
        return 1;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& path, double rate, int block)
    {
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        juce::OwnedArray<juce::PluginDescription> found;

        for (auto* format : formats.getFormats())
        {
            // An LV2 host finds bundles by scanning folders and names plugins by their URI. The
            // scan also reports every other plugin installed on the machine: only the ones this
            // bundle's manifest names are ours.
            if (format->getName() == "LV2" && path.endsWith (".lv2"))
            {
                const juce::File bundle (path);
                const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();

                for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false))
                    if (manifest.contains ("<" + uri + ">"))
                        format->findAllTypesForFile (found, uri);
            }
            else if (format->getName() == "VST3" && path.endsWith (".vst3"))
            {
                format->findAllTypesForFile (found, path);
            }
        }

        if (found.isEmpty())
            return nullptr;

        juce::String error;
        auto instance = formats.createPluginInstance (*found[0], rate, block, error);

        if (instance == nullptr)
            std::cout << "load error: " << error << std::endl;

        return instance;
    }

    /** A parameter by the name the processor gives it. An LV2 port that declares its unit is
        named without it (hosts append the unit themselves), so "Saturation (dB)" there is
        "Saturation". */
    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        const auto withoutUnit = name.endsWithChar (')') ? name.upToLastOccurrenceOf (" (", false, false) : name;

        for (auto* p : plugin.getParameters())
            if (p->getName (200) == name)
                return p;

        for (auto* p : plugin.getParameters())
            if (p->getName (200) == withoutUnit)
                return p;

        return nullptr;
    }

    void prepareStereo (juce::AudioPluginInstance& plugin, double rate, int block)
    {
        plugin.setPlayConfigDetails (2, 2, rate, block);
        plugin.prepareToPlay (rate, block);
    }

    /** One silent block and a moment on the message thread: a plugin reports its latency (LV2: on
        its latency port) while it runs. */
    void settle (juce::AudioPluginInstance& plugin, int block)
    {
        juce::AudioBuffer<float> silence (2, block);
        juce::MidiBuffer midi;
        silence.clear();
        plugin.processBlock (silence, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    //==============================================================================
    int describe (const juce::String& path)
    {
        auto plugin = load (path, 48000.0, 512);
        if (plugin == nullptr)
            return fail ("cannot load " + path);

        std::cout << "NAME\t" << plugin->getName() << "\n";

        for (auto* p : plugin->getParameters())
            std::cout << "PARAM\t" << p->getName (200) << "\t" << p->getText (p->getDefaultValue(), 200)
                      << "\t" << p->getDefaultValue() << "\n";

        for (auto rate : { 44100.0, 48000.0, 96000.0 })
        {
            plugin->releaseResources();
            prepareStereo (*plugin, rate, 512);
            settle (*plugin, 512);
            std::cout << "LATENCY\t" << (int) rate << "\t" << plugin->getLatencySamples() << "\n";
        }

        return 0;
    }

    /** The plugin's own state block inside a host's state, which wraps it (VST3: base64 inside
        XML; LV2: the plugin's base64 text), as its document. */
    std::unique_ptr<juce::XmlElement> ownStateIn (const juce::MemoryBlock& state, int depth = 0)
    {
        if (depth > 3)
            return {};

        // A block with a binary header (the plugin's own, or a VST3 host's around it): search
        // the bytes, not a string.
        const std::string bytes (static_cast<const char*> (state.getData()), state.getSize());
        std::unique_ptr<juce::XmlElement> xml;

        if (const auto at = bytes.find ("VC2!"); at != std::string::npos)
            xml = juce::AudioProcessor::getXmlFromBinary (bytes.data() + at, (int) (bytes.size() - at));

        const auto text = state.toString();

        if (xml == nullptr)
            xml = juce::parseXML (text);

        if (xml != nullptr && xml->hasTagName ("ZelmorParams"))
            return xml;

        if (xml != nullptr)
        {
            for (auto* element : xml->getChildIterator())
            {
                juce::MemoryBlock inner;
                if (inner.fromBase64Encoding (element->getAllSubText().trim()))
                    if (auto found = ownStateIn (inner, depth + 1))
                        return found;
            }
        }

        // The plugin's LV2 state: its XML text as a string of the host's Turtle, whose quotes
        // and backslashes may come escaped.
        if (const auto start = text.indexOf ("<ZelmorParams"); start >= 0)
        {
            const auto closing = text.indexOf (start, "</ZelmorParams>");
            const auto end = closing >= 0 ? closing + 15 : text.indexOf (start, "/>") + 2;
            const auto unescaped = text.substring (start, end).replace ("\\\"", "\"").replace ("\\n", "\n").replace ("\\\\", "\\");

            if (auto document = juce::parseXML (unescaped); document != nullptr && document->hasTagName ("ZelmorParams"))
                return document;
        }

        return {};
    }

    juce::String programNameIn (const juce::MemoryBlock& state)
    {
        const auto xml = ownStateIn (state);
        return xml != nullptr ? xml->getStringAttribute ("ProgramName") : juce::String();
    }

    int state (const juce::String& path)
    {
        auto first = load (path, 48000.0, 512);
        if (first == nullptr)
            return fail ("cannot load " + path);

        prepareStereo (*first, 48000.0, 512);
        const std::pair<const char*, float> settings[] = {
            { "Saturation (dB)", 0.7f }, { "Input transformer", 1.0f }, { "Threshold (dB)", 0.25f }, { "Amount (%)", 0.8f }, { "Attack", 0.0f }, { "Air (dB)", 0.9f }, { "Out level (dB)", 0.3f }
        };

        for (auto [name, value] : settings)
        {
            auto* p = parameterNamed (*first, name);
            if (p == nullptr)
                return fail (juce::String ("no parameter ") + name);

            p->beginChangeGesture();
            p->setValueNotifyingHost (value);
            p->endChangeGesture();
        }

        // Let the changes travel through the plugin's process call, as they do in a host.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        first->processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        juce::MemoryBlock saved;
        first->getStateInformation (saved);

        auto second = load (path, 48000.0, 512);
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        prepareStereo (*second, 48000.0, 512);
        settle (*second, 512);

        int differences = 0;
        for (auto* p : first->getParameters())
        {
            auto* q = parameterNamed (*second, p->getName (200));
            if (q == nullptr || std::abs (q->getValue() - p->getValue()) > 1.0e-6f)
            {
                std::cout << "DIFFERS\t" << p->getName (200) << "\t" << p->getValue() << "\t" << (q ? q->getValue() : -1.0f) << "\n";
                ++differences;
            }
        }

        juce::MemoryBlock reloaded;
        second->getStateInformation (reloaded);
        std::cout << "PROGRAM\t" << programNameIn (saved) << "\t" << programNameIn (reloaded) << "\n";

        if (differences > 0)
            return fail (juce::String (differences) + " parameters differ after reload");

        if (programNameIn (saved).isEmpty() || programNameIn (saved) != programNameIn (reloaded))
            return fail ("the program name did not survive the reload");

        std::cout << "OK state restored" << std::endl;
        return 0;
    }

    int process (const juce::String& path, const juce::File& in, const juce::File& out, const juce::StringArray& settings)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (in));
        if (reader == nullptr)
            return fail ("cannot read " + in.getFullPathName());

        const int block = 512;
        auto plugin = load (path, reader->sampleRate, block);
        if (plugin == nullptr)
            return fail ("cannot load " + path);

        // Set once prepared: JUCE's LV2 hosting re-creates the plugin at every prepare from the
        // values its ports hold, and a value set before it reaches no port. Hosts deliver
        // settings with the process calls; set before any audio has run, they are in place from
        // the first sample, as zelmor-render starts.
        prepareStereo (*plugin, reader->sampleRate, block);

        for (const auto& setting : settings)
        {
            auto* p = parameterNamed (*plugin, setting.upToLastOccurrenceOf ("=", false, false));
            if (p == nullptr)
                return fail ("no parameter " + setting);

            p->setValueNotifyingHost (setting.fromLastOccurrenceOf ("=", false, false).getFloatValue());
        }

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        out.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (out);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), reader->sampleRate, 2, 32, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write " + out.getFullPathName());
        stream.release();

        for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block)
        {
            const auto n = (int) juce::jmin ((juce::int64) block, reader->lengthInSamples - pos);
            buffer.setSize (2, n, false, false, true);
            reader->read (&buffer, 0, n, pos, true, true);
            plugin->processBlock (buffer, midi);
            writer->writeFromAudioSampleBuffer (buffer, 0, n);
        }

        std::cout << "OK processed " << reader->lengthInSamples << " frames" << std::endl;
        return 0;
    }

    int editor (const juce::String& path, int count)
    {
        auto plugin = load (path, 48000.0, 512);
        if (plugin == nullptr)
            return fail ("cannot load " + path);

        prepareStereo (*plugin, 48000.0, 512);

        for (int i = 0; i < count; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
            if (view == nullptr)
                return fail ("no editor at round " + juce::String (i));

            view->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            view->setVisible (true);

            // A hosted LV2 UI may take a moment on a busy machine before it has its size.
            for (int wait = 0; wait < 30 && (view->getWidth() < 490 || view->getHeight() < 147); ++wait)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

            if (view->getWidth() < 490 || view->getHeight() < 147)
                return fail ("editor of " + juce::String (view->getWidth()) + " x " + juce::String (view->getHeight()));

            plugin->editorBeingDeleted (view.get());
            view.reset();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        std::cout << "OK editor opened and closed " << count << " times" << std::endl;
        return 0;
    }

    /** Deterministic noise, a block at a time. */
    void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.8f * (2.0f * random.nextFloat() - 1.0f));
    }

    /** Two instances with the same drive, one of them bypassed by the host now and then, the
        other never. While bypassed the output must be the input delayed by exactly the reported
        latency; otherwise it must be what the never-bypassed instance gives, sample for sample
        (the chain runs on while bypassed, so switching back neither jumps in time nor clicks).
        The host bypasses through the instance's bypass parameter, or by calling
        processBlockBypassed as JUCE's own graph does (which also sets that parameter). */
    int bypass (const juce::String& path)
    {
        const int block = 512, blocks = 40;
        int failures = 0;

        for (const bool viaProcessBlockBypassed : { false, true })
        {
            auto reference = load (path, 48000.0, block);
            auto plugin = load (path, 48000.0, block);
            if (reference == nullptr || plugin == nullptr)
                return fail ("cannot load " + path);

            auto* bypassParameter = plugin->getBypassParameter();
            if (bypassParameter == nullptr)
                return fail ("the host sees no bypass parameter");

            for (auto* instance : { reference.get(), plugin.get() })
            {
                if (auto* drive = parameterNamed (*instance, "Saturation (dB)"))
                    drive->setValueNotifyingHost (0.8f);

                prepareStereo (*instance, 48000.0, block);
                for (int i = 0; i < 4; ++i)
                    settle (*instance, block);
            }

            const auto latency = plugin->getLatencySamples();
            juce::Random random (20261213);
            std::vector<float> input; // left channel, everything so far
            juce::AudioBuffer<float> a (2, block), b (2, block);
            juce::MidiBuffer midi;
            int mismatches = 0, bypassedBlocks = 0;

            for (int n = 0; n < blocks; ++n)
            {
                // Off, on for ten blocks, off, on again: two switches each way.
                const bool bypassed = (n / 10) % 2 == 1;
                fillNoise (a, random);
                b.makeCopyOf (a);
                input.insert (input.end(), a.getReadPointer (0), a.getReadPointer (0) + block);

                bypassParameter->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
                reference->processBlock (a, midi);

                if (bypassed && viaProcessBlockBypassed)
                    plugin->processBlockBypassed (b, midi);
                else
                    plugin->processBlock (b, midi);

                bypassedBlocks += bypassed ? 1 : 0;

                for (int i = 0; i < block; ++i)
                {
                    const auto at = (int) input.size() - block + i;
                    const auto expected = bypassed ? (at >= latency ? input[(size_t) (at - latency)] : 0.0f)
                                                   : a.getSample (0, i);

                    if (b.getSample (0, i) != expected && mismatches++ < 3)
                        std::cout << "MISMATCH\t" << (bypassed ? "bypassed" : "processing") << "\tblock " << n << " sample " << i
                                  << "\t" << b.getSample (0, i) << " instead of " << expected << "\n";
                }
            }

            std::cout << (viaProcessBlockBypassed ? "processBlockBypassed" : "bypass parameter") << "\tlatency " << latency
                      << "\t" << bypassedBlocks << " of " << blocks << " blocks bypassed\t" << mismatches << " samples differ\n";
            failures += mismatches > 0 ? 1 : 0;
        }

        if (failures > 0)
            return fail ("the host's bypass is not the input delayed by the latency, or does not switch back seamlessly");

        std::cout << "OK host bypass in time" << std::endl;
        return 0;
    }

    /** What a host's program list shows, and what selecting one does. */
    int programs (const juce::String& path, const juce::String& name)
    {
        auto plugin = load (path, 48000.0, 512);
        if (plugin == nullptr)
            return fail ("cannot load " + path);

        prepareStereo (*plugin, 48000.0, 512);
        settle (*plugin, 512);

        int index = -1;

        // The order is the host's (an LV2 host's may change from run to run), so a program is
        // picked by name.
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
        {
            std::cout << "PROGRAM\t" << i << "\t" << plugin->getProgramName (i) << "\n";

            if (plugin->getProgramName (i) == name)
                index = i;
        }

        if (name.isNotEmpty() && index < 0)
            return fail ("no program named " + name);

        if (index >= 0)
        {
            // A program change reaches the plugin with its next process call (VST3) or at once
            // (LV2); the plugin loads it on its message thread.
            plugin->setCurrentProgram (index);
            settle (*plugin, 512);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            settle (*plugin, 512);

            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            std::cout << "CURRENT\t" << plugin->getCurrentProgram() << "\n";
            std::cout << "LOADED\t" << programNameIn (state) << "\n";

            for (auto* p : plugin->getParameters())
                std::cout << "VALUE\t" << p->getName (200) << "\t" << p->getCurrentValueAsText() << "\n";
        }

        std::cout << "OK programs" << std::endl;
        return 0;
    }

    int indexOfProgram (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            if (plugin.getProgramName (i) == name)
                return i;

        return -1;
    }

    /** Chooses a program as a host does, and lets the choice travel (VST3: through the next
        process call; the plugin loads it at once or on its message thread). */
    void choose (juce::AudioPluginInstance& plugin, int index)
    {
        plugin.setCurrentProgram (index);
        settle (plugin, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        settle (plugin, 512);
    }

    /** The program a host shows as current, after what a user does. The host learns it from
        getCurrentProgram (VST3: the program parameter); the plugin's own state says what it
        loaded. */
    int currentProgram (const juce::String& path)
    {
        auto plugin = load (path, 48000.0, 512);
        if (plugin == nullptr)
            return fail ("cannot load " + path);

        prepareStereo (*plugin, 48000.0, 512);
        settle (*plugin, 512);

        const auto report = [&] (const char* when) {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            const auto current = plugin->getCurrentProgram();
            std::cout << "CURRENT\t" << when << "\t" << current << "\t" << plugin->getProgramName (current)
                      << "\t" << programNameIn (state) << "\n";
        };

        report ("fresh");
        choose (*plugin, 0);
        report ("first chosen");

        auto* drive = parameterNamed (*plugin, "Saturation (dB)");
        drive->beginChangeGesture();
        drive->setValueNotifyingHost (0.9f);
        drive->endChangeGesture();
        settle (*plugin, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        report ("edited");

        choose (*plugin, 0);
        report ("first chosen again");
        std::cout << "DRIVE\t" << drive->getCurrentValueAsText() << "\n";

        const auto warmGlue = indexOfProgram (*plugin, "Factory/Warm Glue");
        choose (*plugin, warmGlue);
        report ("warm glue chosen");

        // The host's own bypass, on and off: the program stays what it was.
        if (auto* bypass = plugin->getBypassParameter())
        {
            for (const auto on : { 1.0f, 0.0f })
            {
                bypass->setValueNotifyingHost (on);
                settle (*plugin, 512);
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
            report ("host bypass on and off");
        }

        juce::MemoryBlock session;
        plugin->getStateInformation (session);
        auto reopened = load (path, 48000.0, 512);
        reopened->setStateInformation (session.getData(), (int) session.getSize());
        prepareStereo (*reopened, 48000.0, 512);
        settle (*reopened, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        std::cout << "CURRENT\treopened\t" << reopened->getCurrentProgram() << "\t"
                  << reopened->getProgramName (reopened->getCurrentProgram()) << "\n";

        std::cout << "OK current program" << std::endl;
        return 0;
    }

    /** Hosts delete an instance on a thread of their own while its message thread works (JUCE's
        LV2 hosting re-creates it on every prepare). Each round chooses a program or edits, on the
        host's thread or on its audio thread, and deletes the instance at once or a little later. */
    int teardown (const juce::String& path, int rounds)
    {
        juce::Random random (20261213);

        for (int round = 0; round < rounds; ++round)
        {
            auto plugin = load (path, 48000.0, 256);
            if (plugin == nullptr)
                return fail ("cannot load " + path);

            prepareStereo (*plugin, 48000.0, 256);
            const auto program = random.nextInt (plugin->getNumPrograms());

            if (round % 2 == 0)
            {
                plugin->setCurrentProgram (program);
            }
            else
            {
                // On an audio thread: a block, then a program and an edit, handed over.
                std::thread audio ([&] {
                    juce::AudioBuffer<float> buffer (2, 256);
                    juce::MidiBuffer midi;
                    buffer.clear();
                    plugin->processBlock (buffer, midi);
                    plugin->setCurrentProgram (program);
                    plugin->getParameters()[random.nextInt (plugin->getParameters().size())]->setValueNotifyingHost (random.nextFloat());
                    plugin->processBlock (buffer, midi);
                });
                audio.join();
            }

            const auto wait = (round / 2) % 7 * 10; // 0 to 60 ms
            if (wait > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (wait);

            // Prepared again (JUCE's LV2 hosting deletes and re-creates the plugin here), then gone.
            plugin->releaseResources();
            prepareStereo (*plugin, 48000.0, 256);
            plugin.reset();
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        std::cout << "OK " << rounds << " instances deleted with work due" << std::endl;
        return 0;
    }

    /** NaN, infinities and values far outside 0..1 sent to every parameter as a host sends
        values: the output stays finite and the plugin's state holds values in range. */
    int nonfinite (const juce::String& path)
    {
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
        juce::Random random (3);
        int problems = 0, sent = 0;

        auto plugin = load (path, 48000.0, 256);
        if (plugin == nullptr)
            return fail ("cannot load " + path);

        prepareStereo (*plugin, 48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (auto* parameter : plugin->getParameters())
        {
            if (parameter == plugin->getBypassParameter())
                continue;

            for (const auto value : bad)
            {
                parameter->setValue (value);
                ++sent;

                for (int block = 0; block < 4; ++block)
                {
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < 256; ++i)
                            buffer.setSample (c, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));

                    plugin->processBlock (buffer, midi);

                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < 256; ++i)
                            if (! std::isfinite (buffer.getSample (c, i)) && problems++ < 5)
                                std::cout << "NOT FINITE\t" << parameter->getName (100) << "\t" << value << "\n";
                }

                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            }
        }

        // What the plugin keeps: every value a number within its range.
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        const auto own = ownStateIn (state);

        if (own == nullptr)
            return fail ("no state of the plugin's own in the host's");

        int values = 0;

        for (auto* param : own->getChildWithTagNameIterator ("PARAM"))
        {
            const auto text = param->getStringAttribute ("value");
            const auto value = text.getDoubleValue();
            ++values;

            if (! std::isfinite (value) || text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf"))
                if (problems++ < 10)
                    std::cout << "KEPT\t" << param->getStringAttribute ("id") << "\t" << text << "\n";
        }

        std::cout << "SENT\t" << sent << " values\tKEPT\t" << values << " values\n";

        if (problems > 0)
            return fail (juce::String (problems) + " problems");

        std::cout << "OK nonfinite" << std::endl;
        return 0;
    }

    /** A state directory that jalv -l reads, as a host that saved the plugin keeps it: the
        values in the ports, and the program (with them) in the plugin's state. */
    int lv2State (const juce::File& preset, const juce::File& folder, const juce::String& uri)
    {
        juce::MemoryBlock block;
        if (! preset.loadFileAsData (block))
            return fail ("cannot read " + preset.getFullPathName());

        const auto xml = ownStateIn (block);
        if (xml == nullptr)
            return fail ("no state in " + preset.getFullPathName());

        juce::String ports;
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            ports << (ports.isEmpty() ? "" : " , ") << "[ lv2:symbol \"" << param->getStringAttribute ("id")
                  << "\" ; pset:value " << juce::String (param->getDoubleAttribute ("value"), 6) << " ]";

        const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine()).replace ("\\", "\\\\").replace ("\"", "\\\"");
        folder.createDirectory();
        const auto stateTtl = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                              "<> a pset:Preset ;\n    lv2:appliesTo <"
                              + uri + "> ;\n"
                                      "    lv2:port "
                              + ports + " ;\n"
                                        "    state:state [ <"
                              + uri + "#program> \"" + text + "\" ] .\n";
        const auto manifest = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                              "<state.ttl> a pset:Preset ;\n    lv2:appliesTo <"
                              + uri + "> ;\n    rdfs:seeAlso <state.ttl> .\n";

        if (! folder.getChildFile ("state.ttl").replaceWithText (stateTtl) || ! folder.getChildFile ("manifest.ttl").replaceWithText (manifest))
            return fail ("cannot write " + folder.getFullPathName());

        std::cout << "OK state written" << std::endl;
        return 0;
    }
}

int main (int argc, char* argv[])
{
    // Not a JUCE application, so JUCE's forgiving X error handler is not installed for the
    // editor's windows: without one, a harmless X error would end the program.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto command = args[0];

    // clang-format off
    if (command == "describe" && args.size() == 2)  return describe (cwd.getChildFile (args[1]).getFullPathName());
    if (command == "state" && args.size() == 2)     return state (cwd.getChildFile (args[1]).getFullPathName());
    if (command == "editor" && args.size() == 3)    return editor (cwd.getChildFile (args[1]).getFullPathName(), args[2].getIntValue());
    if (command == "lv2-state" && args.size() == 4) return lv2State (cwd.getChildFile (args[1]), cwd.getChildFile (args[2]), args[3]);
    if (command == "bypass" && args.size() == 2)    return bypass (cwd.getChildFile (args[1]).getFullPathName());
    if (command == "programs" && args.size() >= 2)  return programs (cwd.getChildFile (args[1]).getFullPathName(), args[2]);
    if (command == "current-program" && args.size() == 2) return currentProgram (cwd.getChildFile (args[1]).getFullPathName());
    if (command == "teardown" && args.size() == 3)  return teardown (cwd.getChildFile (args[1]).getFullPathName(), args[2].getIntValue());
    if (command == "nonfinite" && args.size() == 2) return nonfinite (cwd.getChildFile (args[1]).getFullPathName());
    // clang-format on

    if (command == "process" && args.size() >= 4)
    {
        juce::StringArray settings (args);
        settings.removeRange (0, 4);
        return process (cwd.getChildFile (args[1]).getFullPathName(), cwd.getChildFile (args[2]), cwd.getChildFile (args[3]), settings);
    }

    std::cerr << "usage: see the comment at the top of tools/hostcheck/main.cpp" << std::endl;
    return 2;
}
