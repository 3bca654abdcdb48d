// zelmor-lv2host: a small LV2 host on lilv, the library most Linux hosts build on, for the tests.
// It offers exactly the features it is told to, in the encodings other hosts use, so that the
// plugin can be tried as each of them tries it.
//
//   zelmor-lv2host [options] URI
//
//   --rate R               sample rate (48000)
//   --block N              frames per run() (512); --block 0 runs with random sizes from 0 to 4096
//   --max-block N          the largest block announced in the options (the block size)
//   --options KIND         how the block-length options are sent: int32 (atom:Int, 4 bytes, as
//                          most hosts), int64 (atom:Int of 8 bytes, as Audacity 3.2), long
//                          (atom:Long), none (no options feature at all)
//   --bounded              offer bufs:boundedBlockLength
//   --no-atom              leave the atom ports unconnected
//   --set SYMBOL=VALUE     sets a control input port before the first run (repeatable)
//   --at FRAME:SYMBOL=VALUE   sets it when the run that starts at or after FRAME begins
//   --preset NAME          a preset, by label or URI: its state, then its port values
//   --state FILE           a state file (as --save-state writes it), likewise
//   --ports-first          with --preset or --state, the port values before the state
//   --input FILE           the input (any file libsndfile reads; mono feeds both channels)
//   --frames N             N frames of silence as the input instead
//   --output FILE          the output, 32-bit float WAV, latency included
//   --save-state DIR       after processing, the plugin's state with its ports, into DIR/state.ttl
//   --print                after processing, every control port: "PORT<tab>symbol<tab>value"
//
// Failures print "FAIL <reason>" and exit 1.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
    // Prints on standard output, where the tests look for "FAIL", and ends the process with status
    // 1, so no caller ever goes on after it and no destructor runs.
    [[noreturn]] void fail (const std::string& reason)
    {
        std::printf ("FAIL %s\n", reason.c_str());
        std::exit (1);
    }

    /** Maps URIs to small integers; every URI keeps its number for the run. */
    struct UridMap
    {
        // Index i holds the URI numbered i + 1, so the map never hands out 0 and unmap can tell 0
        // from a real number.
        std::vector<std::string> uris;
        // The handles point at this object, so a UridMap must stay where it is once these structs
        // are given to lilv or the plugin; a copy would still point at the original.
        LV2_URID_Map map { this, mapUri };
        LV2_URID_Unmap unmap { this, unmapUrid };

        // Lets the host look up URIs itself and get the same numbers the plugin gets.
        LV2_URID operator() (const char* uri) { return mapUri (this, uri); }

        // Searches linearly and appends unknown URIs, so numbers follow first use: mapping "a",
        // "b", then "a" again gives 1, 2, 1.
        static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& self = *static_cast<UridMap*> (handle);
            const auto found = std::find (self.uris.begin(), self.uris.end(), uri);

            if (found != self.uris.end())
                return static_cast<LV2_URID> (found - self.uris.begin()) + 1;

            self.uris.emplace_back (uri);
            return static_cast<LV2_URID> (self.uris.size());
        }

        static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
        {
            auto& self = *static_cast<UridMap*> (handle);
            // Numbers outside 1 to the count, 0 included, give nullptr.
            return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
        }
    };

    /** An atom sequence buffer. */
    struct AtomBuffer
    {
        // 8192 eight-byte words make 65536 bytes, aligned to 8 bytes as atom headers need.
        std::vector<uint64_t> storage = std::vector<uint64_t> (8192);

        LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
        // In bytes, 65536 with the default storage.
        uint32_t capacity() const { return static_cast<uint32_t> (storage.size() * sizeof (uint64_t)); }
    };

    struct Options
    {
        std::string uri, encoding = "int32", preset, stateFile, input, output, saveState;
        double rate = 48000;
        // A maxBlock of -1 means none was given; parse replaces it before anything reads it.
        int block = 512, maxBlock = -1;
        // A frames value of -1 means no --frames; readInput turns any negative count into an empty
        // input.
        long frames = -1;
        bool bounded = false, atoms = true, portsFirst = false, print = false;
        std::vector<std::pair<std::string, float>> sets;
        // Each entry is the frame from --at, then the symbol and value; process sorts them by
        // frame before use.
        std::vector<std::pair<long, std::pair<std::string, float>>> automation;
    };

    // Splits at the first '=' only. strtof gives 0 for text that is not a number, without failing,
    // so "gain=x" sets 0.
    std::pair<std::string, float> setting (const std::string& text)
    {
        const auto equals = text.find ('=');
        if (equals == std::string::npos)
            fail ("expected SYMBOL=VALUE, got " + text);
        return { text.substr (0, equals), std::strtof (text.c_str() + equals + 1, nullptr) };
    }

    Options parse (int argc, char** argv)
    {
        Options o;
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];
            // Takes the argument that follows the option and moves the loop past it, failing if
            // the option was the last argument.
            const auto next = [&] { if (i + 1 >= argc) fail ("missing value after " + a); return std::string (argv[++i]); };

            if (a == "--rate") o.rate = std::atof (next().c_str());
            else if (a == "--block") o.block = std::atoi (next().c_str());
            else if (a == "--max-block") o.maxBlock = std::atoi (next().c_str());
            else if (a == "--options") o.encoding = next();
            else if (a == "--bounded") o.bounded = true;
            else if (a == "--no-atom") o.atoms = false;
            else if (a == "--set") o.sets.push_back (setting (next()));
            else if (a == "--at")
            {
                const auto text = next();
                const auto colon = text.find (':');
                if (colon == std::string::npos)
                    fail ("expected FRAME:SYMBOL=VALUE, got " + text);
                // atol stops at the colon, so "480:gain=1" gives frame 480 and the setting
                // ("gain", 1).
                o.automation.push_back ({ std::atol (text.c_str()), setting (text.substr (colon + 1)) });
            }
            else if (a == "--preset") o.preset = next();
            else if (a == "--state") o.stateFile = next();
            else if (a == "--ports-first") o.portsFirst = true;
            else if (a == "--input") o.input = next();
            else if (a == "--frames") o.frames = std::atol (next().c_str());
            else if (a == "--output") o.output = next();
            else if (a == "--save-state") o.saveState = next();
            else if (a == "--print") o.print = true;
            else if (! a.empty() && a[0] != '-' && o.uri.empty()) o.uri = a;
            else fail ("unknown argument " + a);
        }

        if (o.uri.empty())
            fail ("no plugin URI");
        // An unset maximum becomes the block size, or 4096 with --block 0, the largest of the
        // random sizes.
        if (o.maxBlock < 0)
            o.maxBlock = o.block > 0 ? o.block : 4096;
        return o;
    }

    //==============================================================================
    struct Port
    {
        std::string symbol;
        bool input = false, audio = false, control = false, atom = false;
        // The plugin's control port is connected to this float, so the ports vector must not be
        // resized after connectPorts.
        float value = 0.0f;
    };

    // Construction finds the plugin, builds the features, instantiates it and connects its ports;
    // run then applies settings and state, activates, processes, optionally saves and prints, and
    // deactivates.
    struct Host
    {
        Options options;
        UridMap urids;
        LilvWorld* world = lilv_world_new();
        const LilvPlugin* plugin = nullptr;
        LilvInstance* instance = nullptr;
        std::vector<Port> ports;
        std::vector<AtomBuffer> atoms;
        // Slots 0 and 1 are the stereo input, 2 and 3 the stereo output.
        std::vector<std::vector<float>> audio { 4 };

        // The options, in the width asked for.
        int64_t blockLengths[3] {};
        // A float copy of the rate, because the sample-rate option declares an atom:Float of
        // sizeof (float).
        float sampleRate = 0.0f;
        // The plugin receives a pointer to this array, so it is not grown after makeFeatures.
        std::vector<LV2_Options_Option> optionList;
        std::vector<LV2_Feature> featureStore;
        // Pointers into featureStore, ending with nullptr; they stay valid only because
        // featureStore is complete before any address is taken.
        std::vector<const LV2_Feature*> features;

        explicit Host (Options o) : options (std::move (o))
        {
            // Loads every bundle on LV2_PATH, the only place the plugin is looked for.
            lilv_world_load_all (world);
            auto* uri = lilv_new_uri (world, options.uri.c_str());
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);

            if (plugin == nullptr)
                fail ("no plugin " + options.uri + " on LV2_PATH");

            // The features must exist first, since instantiation hands them to the plugin.
            makeFeatures();
            instance = lilv_plugin_instantiate (plugin, options.rate, features.data());

            if (instance == nullptr)
                fail ("the plugin could not be instantiated");

            connectPorts();
        }

        // The instance is freed before the world it was made from.
        ~Host()
        {
            if (instance != nullptr)
                lilv_instance_free (instance);
            lilv_world_free (world);
        }

        void makeFeatures()
        {
            sampleRate = static_cast<float> (options.rate);
            blockLengths[0] = 0;
            blockLengths[1] = options.maxBlock;
            // The nominal length is the fixed block size; with random sizes it is the maximum, so
            // --block 0 alone announces 0, 4096 and 4096.
            blockLengths[2] = options.block > 0 ? options.block : options.maxBlock;

            if (options.encoding != "none")
            {
                const char* keys[] { LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength };
                // Both int64 and long send 8 bytes; they differ only in the type, atom:Int or
                // atom:Long.
                const auto wide = options.encoding != "int32";
                const auto type = urids (options.encoding == "long" ? LV2_ATOM__Long : LV2_ATOM__Int);

                // The encoding is checked here, before any option using it is pushed.
                if (options.encoding != "int32" && options.encoding != "int64" && options.encoding != "long")
                    fail ("unknown option encoding " + options.encoding);

                for (int i = 0; i < 3; ++i)
                {
                    // A 4-byte value sits in the first half of the 8 bytes on this little-endian machine.
                    optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids (keys[i]), wide ? 8u : 4u, type, &blockLengths[i] });
                }

                optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids (LV2_PARAMETERS__sampleRate), sizeof (float),
                                        urids (LV2_ATOM__Float), &sampleRate });
                // An entry of zeros ends the list.
                optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            }

            featureStore.push_back ({ LV2_URID__map, &urids.map });
            featureStore.push_back ({ LV2_URID__unmap, &urids.unmap });
            // With --options none the options feature is left out entirely rather than sent empty.
            if (! optionList.empty())
                featureStore.push_back ({ LV2_OPTIONS__options, optionList.data() });
            // This feature carries no data; its presence is the promise.
            if (options.bounded)
                featureStore.push_back ({ LV2_BUF_SIZE__boundedBlockLength, nullptr });

            for (auto& f : featureStore)
                features.push_back (&f);
            features.push_back (nullptr);
        }

        void connectPorts()
        {
            auto* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
            auto* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
            auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
            auto* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);

            const auto count = lilv_plugin_get_num_ports (plugin);
            std::vector<float> defaults (count);
            // Ports without a default get NaN here, turned into 0 below.
            lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
            ports.resize (count);
            // Reserving one buffer per port keeps the vector from reallocating while the plugin
            // already holds pointers to earlier buffers.
            atoms.reserve (count);
            // At least 4096 frames, so the random sizes of --block 0 always fit; a larger
            // --max-block enlarges every audio buffer.
            const auto blockCapacity = static_cast<size_t> (std::max (options.maxBlock, 4096));
            int audioIns = 0, audioOuts = 0;

            for (uint32_t p = 0; p < count; ++p)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, p);
                auto& info = ports[p];
                info.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
                info.input = lilv_port_is_a (plugin, port, inputClass);
                info.audio = lilv_port_is_a (plugin, port, audioClass);
                info.control = lilv_port_is_a (plugin, port, controlClass);
                info.atom = lilv_port_is_a (plugin, port, atomClass);

                if (info.audio)
                {
                    auto& n = info.input ? audioIns : audioOuts;
                    if (n >= 2)
                        fail ("more than two audio ports each way");
                    // Inputs fill slots 0 and 1 and outputs 2 and 3: the second output goes to 2 +
                    // 1 = 3.
                    auto& buffer = audio[(size_t) ((info.input ? 0 : 2) + n++)];
                    buffer.assign (blockCapacity, 0.0f);
                    lilv_instance_connect_port (instance, p, buffer.data());
                }
                else if (info.control)
                {
                    info.value = std::isnan (defaults[p]) ? 0.0f : defaults[p];
                    lilv_instance_connect_port (instance, p, &info.value);
                }
                else if (info.atom && options.atoms)
                {
                    atoms.emplace_back();
                    // atoms receives its buffers in port order, the order clearAtoms walks them in
                    // again.
                    lilv_instance_connect_port (instance, p, atoms.back().sequence());
                }
                else
                {
                    // Every other port, atom ports under --no-atom included, is connected to
                    // nullptr.
                    lilv_instance_connect_port (instance, p, nullptr);
                }
            }

            for (auto* node : { audioClass, controlClass, atomClass, inputClass })
                lilv_node_free (node);

            // Only a stereo-in, stereo-out plugin can be run by this host.
            if (audioIns != 2 || audioOuts != 2)
                fail ("expected two audio inputs and two audio outputs");
        }

        // Linear search; nullptr when no control input has that symbol.
        Port* controlInput (const std::string& symbol)
        {
            for (auto& port : ports)
                if (port.control && port.input && port.symbol == symbol)
                    return &port;
            return nullptr;
        }

        void set (const std::string& symbol, float value)
        {
            auto* port = controlInput (symbol);
            // Unlike a value from a state, a port named on the command line must exist.
            if (port == nullptr)
                fail ("no control input port " + symbol);
            port->value = value;
        }

        static void setFromState (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
        {
            auto& host = *static_cast<Host*> (self);
            // Any port value in a state that is not a 4-byte atom:Float ends the run.
            if (type != host.urids (LV2_ATOM__Float) || size != sizeof (float))
                fail (std::string ("a port value that is not a float: ") + symbol);

            // As hosts do, a value for a port the plugin no longer has is passed over.
            if (auto* port = host.controlInput (symbol))
                port->value = *static_cast<const float*> (value);
        }

        // Handed to lilv while saving a state; an unknown symbol yields size 0 and nullptr, with
        // the type left as it was.
        static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
        {
            auto& host = *static_cast<Host*> (self);
            auto* port = host.controlInput (symbol);
            if (port == nullptr)
            {
                *size = 0;
                return nullptr;
            }
            *size = sizeof (float);
            *type = host.urids (LV2_ATOM__Float);
            return &port->value;
        }

        // A state file wins over a preset when both are given. Presets match by URI or by
        // rdfs:label, and the first match in lilv's order is used.
        LilvState* findState()
        {
            if (! options.stateFile.empty())
                return lilv_state_new_from_file (world, &urids.map, nullptr, options.stateFile.c_str());

            auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
            auto* label = lilv_new_uri (world, LILV_NS_RDFS "label");
            auto* presets = lilv_plugin_get_related (plugin, presetClass);
            LilvState* found = nullptr;

            LILV_FOREACH (nodes, i, presets)
            {
                const auto* preset = lilv_nodes_get (presets, i);
                // Loads the preset's own data so that its label can be read.
                lilv_world_load_resource (world, preset);
                auto* name = lilv_world_get (world, preset, label, nullptr);
                const auto matches = options.preset == lilv_node_as_uri (preset)
                                     || (name != nullptr && options.preset == lilv_node_as_string (name));
                lilv_node_free (name);

                if (matches)
                {
                    found = lilv_state_new_from_world (world, &urids.map, preset);
                    break;
                }
            }

            lilv_nodes_free (presets);
            lilv_node_free (label);
            lilv_node_free (presetClass);

            if (found == nullptr)
                fail ("no preset " + options.preset);
            return found;
        }

        void applyState()
        {
            if (options.preset.empty() && options.stateFile.empty())
                return;

            auto* state = findState();
            // Only a state file can bring this here; a missing preset has already failed in
            // findState.
            if (state == nullptr)
                fail ("cannot read the state " + options.stateFile);

            // The option only changes what the plugin sees during restore; its ports end up
            // holding the state's values either way.
            if (options.portsFirst)
                lilv_state_emit_port_values (state, setFromState, this);

            // No set-value callback is given, so lilv sets no ports here; port values come only
            // through setFromState.
            lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());

            if (! options.portsFirst)
                lilv_state_emit_port_values (state, setFromState, this);

            lilv_state_free (state);
        }

        // Resets each atom buffer before a run, since the plugin may overwrite an output's header.
        // An input becomes an empty sequence, its size just the 8-byte body; an output becomes a
        // Chunk whose size gives the free room, 65536 - 8 = 65528 bytes.
        void clearAtoms()
        {
            // a counts atom ports in index order, matching the order connectPorts created the
            // buffers in.
            for (size_t i = 0, a = 0; i < ports.size(); ++i)
            {
                if (! ports[i].atom || ! options.atoms)
                    continue;
                auto& buffer = atoms[a++];
                auto* sequence = buffer.sequence();
                sequence->atom.type = ports[i].input ? urids (LV2_ATOM__Sequence) : urids (LV2_ATOM__Chunk);
                sequence->atom.size = ports[i].input ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : buffer.capacity() - (uint32_t) sizeof (LV2_Atom);
                sequence->body.unit = 0;
                sequence->body.pad = 0;
            }
        }

        //==============================================================================
        std::vector<std::vector<float>> readInput()
        {
            std::vector<std::vector<float>> channels (2);

            if (! options.input.empty())
            {
                SF_INFO info {};
                auto* file = sf_open (options.input.c_str(), SFM_READ, &info);
                if (file == nullptr)
                    fail ("cannot read " + options.input);
                // Compared as whole numbers, so 44100.5 matches 44100.
                if ((int) info.samplerate != (int) options.rate)
                    fail ("the input's rate differs from --rate");
                std::vector<float> interleaved ((size_t) (info.frames * info.channels));
                sf_readf_float (file, interleaved.data(), info.frames);
                sf_close (file);

                for (int c = 0; c < 2; ++c)
                {
                    channels[(size_t) c].resize ((size_t) info.frames);
                    // A mono file feeds channel 0 to both sides; of a file with more than two
                    // channels, only the first two are used.
                    const auto source = std::min (c, info.channels - 1);
                    for (sf_count_t f = 0; f < info.frames; ++f)
                        channels[(size_t) c][(size_t) f] = interleaved[(size_t) (f * info.channels + source)];
                }
            }
            else
            {
                for (auto& c : channels)
                    c.assign ((size_t) std::max (options.frames, 0L), 0.0f);
            }

            return channels;
        }

        void process()
        {
            const auto input = readInput();
            const auto total = input[0].size();
            std::vector<std::vector<float>> output (2, std::vector<float> (total));
            // A fixed seed repeats the same random block sizes on every run.
            std::mt19937 random (1234);
            std::uniform_int_distribution<int> sizes (0, 4096);
            auto automation = options.automation;
            // Sorting by frame lets changes be consumed front to back while start only grows.
            std::sort (automation.begin(), automation.end());
            size_t nextChange = 0;

            // The start == 0 test gives an empty input one run of zero frames; the break below
            // then ends the loop.
            for (size_t start = 0; start < total || start == 0;)
            {
                const auto asked = options.block > 0 ? options.block : sizes (random);
                // The last block is cut short: 1000 frames in blocks of 512 run as 512 and 488. A
                // random size of 0 runs the plugin with no frames and leaves start where it is.
                const auto count = std::min ((size_t) asked, total - start);

                // A change applies at the first run starting at or after its frame: with blocks of
                // 512, frame 480 takes effect at frame 512.
                while (nextChange < automation.size() && (size_t) automation[nextChange].first <= start)
                {
                    set (automation[nextChange].second.first, automation[nextChange].second.second);
                    ++nextChange;
                }

                for (int c = 0; c < 2; ++c)
                    std::copy_n (input[(size_t) c].begin() + (long) start, count, audio[(size_t) c].begin());

                clearAtoms();
                lilv_instance_run (instance, (uint32_t) count);

                for (int c = 0; c < 2; ++c)
                    std::copy_n (audio[(size_t) (2 + c)].begin(), count, output[(size_t) c].begin() + (long) start);

                start += count;
                if (total == 0)
                    break;
            }

            if (options.output.empty())
                return;

            // Non-finite samples fail the run only when an output file is asked for.
            for (const auto& channel : output)
                for (auto sample : channel)
                    if (! std::isfinite (sample))
                        fail ("the output holds a sample that is not a finite number");

            // Every frame is written as processed, so any latency of the plugin stays at the start
            // of the file.
            SF_INFO info {};
            info.samplerate = (int) options.rate;
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
            auto* file = sf_open (options.output.c_str(), SFM_WRITE, &info);
            if (file == nullptr)
                fail ("cannot write " + options.output);
            std::vector<float> interleaved (total * 2);
            for (size_t f = 0; f < total; ++f)
                for (size_t c = 0; c < 2; ++c)
                    interleaved[f * 2 + c] = output[c][f];
            sf_writef_float (file, interleaved.data(), (sf_count_t) total);
            sf_close (file);
        }

        void saveState()
        {
            // The state is taken with the control inputs read through portValue, and its files go
            // into the save directory.
            auto* state = lilv_state_new_from_instance (plugin, instance, &urids.map, nullptr, nullptr, nullptr,
                                                        options.saveState.c_str(), portValue, this,
                                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
            // A failure either to take the state or to write state.ttl ends the run.
            if (state == nullptr
                || lilv_state_save (world, &urids.map, &urids.unmap, state, nullptr, options.saveState.c_str(), "state.ttl") != 0)
                fail ("cannot save the state into " + options.saveState);
            lilv_state_free (state);
        }

        void run()
        {
            // --ports-first sets the command line's ports before any state too: a host setting
            // its controls before it restores.
            if (options.portsFirst)
                for (const auto& [symbol, value] : options.sets)
                    set (symbol, value);

            applyState();

            // Without --ports-first, command-line values come after the state and override its
            // port values.
            if (! options.portsFirst)
                for (const auto& [symbol, value] : options.sets)
                    set (symbol, value);

            // Activation comes after state and settings, just before the first run.
            lilv_instance_activate (instance);
            process();

            if (! options.saveState.empty())
                saveState();

            if (options.print)
                for (const auto& port : ports)
                    if (port.control)
                        std::printf ("PORT\t%s\t%.9g\n", port.symbol.c_str(), (double) port.value);

            lilv_instance_deactivate (instance);
            // Printed last, so only a run that got this far reports OK.
            std::printf ("OK\n");
        }
    };
}

int main (int argc, char** argv)
{
    // Every failure, from parsing through processing, exits inside fail, so reaching the return
    // means the run succeeded.
    Host host (parse (argc, argv));
    host.run();
    return 0;
}
