// A minimal offline LV2 host for measuring processing cost: it loads one plugin, feeds it a
// generated test signal that is already in memory, and times only the loop of run() calls.
//
//   zelmor-peerhost [options] <plugin URI> [symbol=value ...] [@property=value ...]
//
//   symbol=value     sets the control input port with that symbol
//   @property=value  sends a patch:Set of a float to the plugin's first atom input before the
//                    first block (property is a full URI, or a suffix appended to "<URI>:")
//   --seconds S      length of the generated signal (default 60)
//   --runs N         number of timed runs (default 5)
//   --block N        block size (default 512)
//   --rate R         sample rate (default 48000)
//
// Prints one line: "<best realtime factor> <median realtime factor> <output peak dBFS>".
// The realtime factor is seconds of audio per second of CPU time of this process. Under
// valgrind the loop is the only part callgrind counts (client requests around it).

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    //==============================================================================
    /** Maps URIs to small integers for the plugin; every URI keeps its number for the run. */
    struct UridMap
    {
        std::vector<std::string> uris;

        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& self = *static_cast<UridMap*> (handle);
            const auto found = std::find (self.uris.begin(), self.uris.end(), uri);

            if (found != self.uris.end())
                return static_cast<LV2_URID> (found - self.uris.begin()) + 1;

            self.uris.emplace_back (uri);
            return static_cast<LV2_URID> (self.uris.size());
        }

        static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
        {
            auto& self = *static_cast<UridMap*> (handle);
            return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
        }
    };

    //==============================================================================
    /** Stereo pink noise plus a logarithmic sine sweep from 20 Hz to 20 kHz, peaks at -6 dBFS. */
    std::vector<std::vector<float>> makeTestSignal (double rate, double seconds)
    {
        const auto frames = static_cast<size_t> (rate * seconds);
        std::vector<std::vector<float>> channels (2, std::vector<float> (frames));
        unsigned seed = 12345;

        for (auto& channel : channels)
        {
            // Pink noise by the usual bank of leaky integrators over white noise.
            double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
            const auto sweepRatio = std::log (20000.0 / 20.0);

            for (size_t i = 0; i < frames; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const auto white = static_cast<double> (seed >> 8) / 8388608.0 - 1.0;
                b0 = 0.99886 * b0 + white * 0.0555179;
                b1 = 0.99332 * b1 + white * 0.0750759;
                b2 = 0.96900 * b2 + white * 0.1538520;
                b3 = 0.86650 * b3 + white * 0.3104856;
                b4 = 0.55000 * b4 + white * 0.5329522;
                b5 = -0.7616 * b5 - white * 0.0168980;
                const auto pink = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.11;
                b6 = white * 0.115926;

                const auto t = static_cast<double> (i) / rate;
                const auto phase = 2.0 * pi * 20.0 * seconds / sweepRatio * (std::exp (t / seconds * sweepRatio) - 1.0);
                channel[i] = static_cast<float> (0.5 * pink + 0.5 * std::sin (phase));
            }
        }

        float peak = 0.0f;
        for (auto& channel : channels)
            for (auto s : channel)
                peak = std::max (peak, std::abs (s));

        const auto scale = static_cast<float> (std::pow (10.0, -6.0 / 20.0)) / peak;
        for (auto& channel : channels)
            for (auto& s : channel)
                s *= scale;

        return channels;
    }

    double processCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double> (ts.tv_sec) + 1.0e-9 * static_cast<double> (ts.tv_nsec);
    }

    [[noreturn]] void fail (const std::string& message)
    {
        std::fprintf (stderr, "zelmor-peerhost: %s\n", message.c_str());
        std::exit (1);
    }

    //==============================================================================
    struct Options
    {
        std::string uri;
        std::map<std::string, float> controls;
        std::vector<std::pair<std::string, float>> properties;
        double seconds = 60.0;
        int runs = 5;
        int block = 512;
        double rate = 48000.0;
    };

    Options parseArguments (int argc, char** argv)
    {
        Options options;

        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            const auto next = [&]() -> std::string
            {
                if (i + 1 >= argc)
                    fail ("missing value after " + arg);
                return argv[++i];
            };

            if (arg == "--seconds")     options.seconds = std::stod (next());
            else if (arg == "--runs")   options.runs = std::stoi (next());
            else if (arg == "--block")  options.block = std::stoi (next());
            else if (arg == "--rate")   options.rate = std::stod (next());
            else if (options.uri.empty()) options.uri = arg;
            else
            {
                const auto eq = arg.find ('=');
                if (eq == std::string::npos)
                    fail ("expected symbol=value or @property=value, got " + arg);

                const auto value = std::stof (arg.substr (eq + 1));

                if (arg[0] == '@')
                    options.properties.emplace_back (arg.substr (1, eq - 1), value);
                else
                    options.controls[arg.substr (0, eq)] = value;
            }
        }

        if (options.uri.empty() || options.runs < 1 || options.block < 1 || options.seconds <= 0.0)
            fail ("usage: zelmor-peerhost [--seconds S] [--runs N] [--block N] [--rate R] URI [symbol=value ...] [@property=value ...]");

        return options;
    }

    /** An atom sequence buffer, aligned for the atoms written into it. */
    struct AtomBuffer
    {
        std::vector<uint64_t> storage = std::vector<uint64_t> (8192);

        LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
        uint32_t capacity() const     { return static_cast<uint32_t> (storage.size() * sizeof (uint64_t)); }
    };

    // Out of line so that profiles show the processing loop as one function.
    __attribute__ ((noinline)) void runProcessingLoop (LilvInstance* instance, int block, size_t frames,
                                                       std::vector<std::vector<float>>& buffers,
                                                       const std::vector<std::vector<float>>& input,
                                                       std::vector<std::vector<float>>& output,
                                                       const std::vector<uint32_t>& audioIns,
                                                       const std::vector<uint32_t>& audioOuts,
                                                       std::vector<AtomBuffer>& atomOuts,
                                                       LV2_Atom_Sequence* atomIn, uint32_t atomSequenceType)
    {
        for (size_t start = 0; start + static_cast<size_t> (block) <= frames; start += static_cast<size_t> (block))
        {
            for (size_t c = 0; c < audioIns.size(); ++c)
                std::memcpy (buffers[c].data(), input[c].data() + start, sizeof (float) * static_cast<size_t> (block));

            for (auto& out : atomOuts)
            {
                out.sequence()->atom.type = 0;
                out.sequence()->atom.size = out.capacity() - sizeof (LV2_Atom);
            }

            lilv_instance_run (instance, static_cast<uint32_t> (block));

            // Events are delivered once; later blocks see an empty sequence.
            if (atomIn != nullptr)
            {
                atomIn->atom.type = atomSequenceType;
                atomIn->atom.size = sizeof (LV2_Atom_Sequence_Body);
            }

            for (size_t c = 0; c < audioOuts.size(); ++c)
                std::memcpy (output[c].data() + start, buffers[audioIns.size() + c].data(), sizeof (float) * static_cast<size_t> (block));
        }
    }
}

int main (int argc, char** argv)
{
    const auto options = parseArguments (argc, argv);

    auto* world = lilv_world_new();
    lilv_world_load_all (world);

    auto* uriNode = lilv_new_uri (world, options.uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);

    if (plugin == nullptr)
        fail ("no LV2 plugin " + options.uri + " (check LV2_PATH)");

    UridMap uridMap;
    LV2_URID_Map map { &uridMap, UridMap::map };
    LV2_URID_Unmap unmap { &uridMap, UridMap::unmap };

    const auto block = static_cast<int32_t> (options.block);
    const auto rateFloat = static_cast<float> (options.rate);
    const auto floatType = map.map (map.handle, LV2_ATOM__Float);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    const LV2_Options_Option hostOptions[] = {
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &block },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &block },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &block },
        { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &rateFloat },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (hostOptions) };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* instance = lilv_plugin_instantiate (plugin, options.rate, features);
    if (instance == nullptr)
        fail ("could not instantiate " + options.uri);

    const auto frames = static_cast<size_t> (options.rate * options.seconds);
    const auto input = makeTestSignal (options.rate, options.seconds);

    auto* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    auto* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    auto* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> controlValues (numPorts, 0.0f);
    std::vector<uint32_t> audioIns, audioOuts;
    std::vector<AtomBuffer> atomOuts;
    AtomBuffer atomIn;
    bool hasAtomIn = false;
    auto used = options.controls;

    std::vector<float> defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    // Audio buffers first so that their addresses are fixed before connecting.
    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, p);
        if (lilv_port_is_a (plugin, port, audioClass))
            (lilv_port_is_a (plugin, port, inputClass) ? audioIns : audioOuts).push_back (p);
    }

    if (audioIns.size() != 2 || audioOuts.size() != 2)
        fail ("expected a plugin with two audio inputs and two audio outputs");

    std::vector<std::vector<float>> buffers (4, std::vector<float> (static_cast<size_t> (options.block)));
    std::vector<std::vector<float>> output (2, std::vector<float> (frames));
    atomOuts.reserve (numPorts);

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            const auto index = isInput ? (p == audioIns[0] ? 0 : 1) : (p == audioOuts[0] ? 2 : 3);
            lilv_instance_connect_port (instance, p, buffers[(size_t) index].data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            controlValues[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];

            if (isInput && used.count (symbol) != 0)
            {
                controlValues[p] = used[symbol];
                used.erase (symbol);
            }

            lilv_instance_connect_port (instance, p, &controlValues[p]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            if (isInput && ! hasAtomIn)
            {
                hasAtomIn = true;
                lilv_instance_connect_port (instance, p, atomIn.sequence());
            }
            else
            {
                atomOuts.emplace_back();
                lilv_instance_connect_port (instance, p, atomOuts.back().sequence());
            }
        }
        else
        {
            lilv_instance_connect_port (instance, p, nullptr);
        }
    }

    if (! used.empty())
        fail ("no control input port named " + used.begin()->first);

    if (! options.properties.empty() && ! hasAtomIn)
        fail ("the plugin has no atom input for parameter messages");

    // The patch:Set messages for the parameters, delivered with the first block of every run.
    const auto sequenceType = map.map (map.handle, LV2_ATOM__Sequence);
    const auto writeParameterMessages = [&]
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.sequence()), atomIn.capacity());
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

        for (const auto& [property, value] : options.properties)
        {
            const auto uri = property.find (':') != std::string::npos ? property : options.uri + ":" + property;
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, map.map (map.handle, LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map.map (map.handle, LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map.map (map.handle, uri.c_str()));
            lv2_atom_forge_key (&forge, map.map (map.handle, LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }

        lv2_atom_forge_pop (&forge, &sequenceFrame);
    };

    std::vector<double> factors;
    float peak = 0.0f;

    for (int run = 0; run < options.runs; ++run)
    {
        // Every run starts from a fresh activation with the same settings.
        lilv_instance_activate (instance);

        if (hasAtomIn)
            writeParameterMessages();

        const auto before = processCpuSeconds();
        CALLGRIND_START_INSTRUMENTATION;
        runProcessingLoop (instance, options.block, frames, buffers, input, output, audioIns, audioOuts,
                           atomOuts, hasAtomIn ? atomIn.sequence() : nullptr, sequenceType);
        CALLGRIND_STOP_INSTRUMENTATION;
        const auto elapsed = processCpuSeconds() - before;
        factors.push_back (options.seconds / std::max (elapsed, 1.0e-9));

        lilv_instance_deactivate (instance);
    }

    for (const auto& channel : output)
        for (auto s : channel)
            peak = std::max (peak, std::abs (s));

    std::sort (factors.begin(), factors.end());
    std::printf ("%.1f %.1f %.2f\n", factors.back(), factors[factors.size() / 2],
                 peak > 0.0f ? 20.0 * std::log10 (peak) : -999.0);

    lilv_instance_free (instance);
    for (auto* node : { uriNode, audioClass, controlClass, atomClass, inputClass })
        lilv_node_free (node);
    lilv_world_free (world);
    return 0;
}
