// A minimal offline LV2 host for measuring processing cost: it loads one plugin, feeds it a
// generated test signal that is already in memory, and times only the loop of run() calls.
//
//   zelmor-peerhost [options] <plugin URI> [symbol=value ...] [@property=value ...]
//
//   symbol=value     sets the control input port with that symbol
//   @property=value  sends a patch:Set of a float to the plugin's first atom input with the first
//                    block (property is a full URI, or a suffix appended to "<URI>:"), for
//                    plugins whose parameters are patch properties
//   --seconds S      length of the generated signal (default 60)
//   --runs N         number of timed runs (default 5)
//   --block N        block size (default 512)
//   --rate R         sample rate (default 48000)
//   --write-signal F  writes the generated signal to F (a 32-bit float WAV) and stops: the same
//                    input for hosts that read files (no URI needed)
//
// Prints one line: "<best realtime factor> <median realtime factor> <output peak dBFS>".
// The realtime factor is seconds of audio per second of CPU time of this process. Under
// valgrind the loop is the only part callgrind counts (client requests around it).
//
// Block by block instead (one run over the whole signal):
//   --block-times FILE  times every run() call on its own (wall clock, on a thread with real-time
//                       priority pinned to the last CPU where allowed, as a host's audio thread
//                       runs; it rests 60 ms every 0.5 s so that the kernel's limit on
//                       real-time threads never cuts in) and writes "<microseconds> <changed>"
//                       a line to FILE; prints "<median> <p99> <p99.9> <max>" in microseconds
//                       for the blocks that carried no parameter change, and a second line
//                       "changed <median> <p99> <p99.9> <max>" for those that did
//   --change-every N    every Nth block one of the plugin's control inputs moves to a new
//                       random value within its range, the next one each time (inputs with a
//                       designation, such as the host's bypass, stay put)
//   --all               with --change-every: all of them at once
//   --automate          a second thread keeps moving every such control input to random values;
//                       each block takes the values that changed since the last one
//   --only A,B,...      moves only the control inputs with those symbols
//   --spin US           times a fixed piece of arithmetic of about US microseconds in place of
//                       the plugin (URI still named, not run): what the machine itself adds to
//                       the same loop (interrupts, a hypervisor)
//   --passes P          runs the whole signal P times and keeps each block's shortest time: an
//                       interrupt seldom hits the same block twice, work that the block itself
//                       brings does every time
//   --instances N       runs N instances one after the other in each block, as a host's audio
//                       thread does, each on its own signal; a block's time is that of all N.
//                       Also prints "cpu <percent of one core> memory <KiB per instance>"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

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
    std::vector<std::vector<float>> makeTestSignal (double rate, double seconds, unsigned seed = 12345)
    {
        const auto frames = static_cast<size_t> (rate * seconds);
        std::vector<std::vector<float>> channels (2, std::vector<float> (frames));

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
        std::string blockTimes, writeSignal;
        int changeEvery = 0;
        int instances = 1;
        double spin = 0.0;
        int passes = 1;
        bool automate = false;
        bool changeAll = false;
        std::vector<std::string> only;
    };

    Options parseArguments (int argc, char** argv)
    {
        Options options;

        for (int i = 1; i < argc; ++i)
        {
            const std::string arg = argv[i];
            const auto next = [&]() -> std::string {
                if (i + 1 >= argc)
                    fail ("missing value after " + arg);
                return argv[++i];
            };

            // clang-format off
            if (arg == "--seconds")     options.seconds = std::stod (next());
            else if (arg == "--runs")   options.runs = std::stoi (next());
            else if (arg == "--block")  options.block = std::stoi (next());
            else if (arg == "--rate")   options.rate = std::stod (next());
            else if (arg == "--block-times")  options.blockTimes = next();
            else if (arg == "--change-every") options.changeEvery = std::stoi (next());
            else if (arg == "--automate")     options.automate = true;
            else if (arg == "--all")          options.changeAll = true;
            else if (arg == "--instances")    options.instances = std::stoi (next());
            else if (arg == "--spin")         options.spin = std::stod (next());
            else if (arg == "--passes")       options.passes = std::stoi (next());
            // clang-format on
            else if (arg == "--write-signal") options.writeSignal = next();
            else if (arg == "--only")
            {
                std::string list = next();
                for (size_t from = 0; from <= list.size();)
                {
                    const auto comma = std::min (list.find (',', from), list.size());
                    options.only.push_back (list.substr (from, comma - from));
                    from = comma + 1;
                }
            }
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

        if ((options.uri.empty() && options.writeSignal.empty()) || options.runs < 1 || options.block < 1 || options.seconds <= 0.0 || options.changeEvery < 0)
            fail ("usage: zelmor-peerhost [--seconds S] [--runs N] [--block N] [--rate R] "
                  "[--block-times FILE [--change-every N [--all]] [--automate] [--only A,B]] URI [symbol=value ...] [@property=value ...]");

        if (options.blockTimes.empty() && (options.changeEvery > 0 || options.automate || options.instances != 1 || options.spin > 0.0))
            fail ("--change-every, --automate, --instances and --spin go with --block-times");

        if (options.instances < 1 || options.passes < 1)
            fail ("--instances and --passes need a number from 1");

        if (options.automate && options.passes > 1)
            fail ("--automate changes at random moments: one pass only");

        return options;
    }

    /** An atom sequence buffer, aligned for the atoms written into it. */
    struct AtomBuffer
    {
        std::vector<uint64_t> storage = std::vector<uint64_t> (8192);

        LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
        uint32_t capacity() const { return static_cast<uint32_t> (storage.size() * sizeof (uint64_t)); }
    };

    //==============================================================================
    /** A control input a benchmark may move, with the range its description gives. */
    struct MovablePort
    {
        uint32_t index = 0;
        std::string symbol;
        float minimum = 0.0f, maximum = 1.0f;
        bool stepped = false; // takes whole numbers only (a toggle, a choice)
    };

    std::vector<MovablePort> movablePorts (LilvWorld* world, const LilvPlugin* plugin)
    {
        std::vector<MovablePort> result;
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> minima (numPorts), maxima (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, minima.data(), maxima.data(), nullptr);

        auto* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        auto* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);
        auto* designation = lilv_new_uri (world, LV2_CORE__designation);
        auto* integer = lilv_new_uri (world, LV2_CORE__integer);
        auto* toggled = lilv_new_uri (world, LV2_CORE__toggled);
        auto* enumeration = lilv_new_uri (world, LV2_CORE__enumeration);

        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, p);
            if (! lilv_port_is_a (plugin, port, controlClass) || ! lilv_port_is_a (plugin, port, inputClass))
                continue;

            auto* designated = lilv_port_get (plugin, port, designation);
            const bool hasDesignation = designated != nullptr;
            lilv_node_free (designated);
            if (hasDesignation)
                continue;

            MovablePort movable { p, lilv_node_as_string (lilv_port_get_symbol (plugin, port)) };
            movable.minimum = std::isnan (minima[p]) ? 0.0f : minima[p];
            movable.maximum = std::isnan (maxima[p]) ? 1.0f : maxima[p];
            movable.stepped = lilv_port_has_property (plugin, port, integer) || lilv_port_has_property (plugin, port, toggled)
                              || lilv_port_has_property (plugin, port, enumeration);
            result.push_back (movable);
        }

        for (auto* node : { controlClass, inputClass, designation, integer, toggled, enumeration })
            lilv_node_free (node);
        return result;
    }

    /** The signal as a WAV file of 32-bit floats, interleaved. */
    void writeWav (const std::string& path, const std::vector<std::vector<float>>& channels, double rate)
    {
        auto* file = std::fopen (path.c_str(), "wb");
        if (file == nullptr)
            fail ("cannot write " + path);

        const auto numChannels = static_cast<uint16_t> (channels.size());
        const auto frames = channels.front().size();
        const auto dataBytes = static_cast<uint32_t> (frames * numChannels * sizeof (float));
        const auto sampleRate = static_cast<uint32_t> (rate);
        const uint16_t format = 3, bits = 32, blockAlign = static_cast<uint16_t> (numChannels * 4);
        const uint32_t formatBytes = 16, riffBytes = 36 + dataBytes, byteRate = sampleRate * blockAlign;
        const auto put = [file] (const void* data, size_t size) { std::fwrite (data, 1, size, file); };

        put ("RIFF", 4);
        put (&riffBytes, 4);
        put ("WAVEfmt ", 8);
        put (&formatBytes, 4);
        put (&format, 2);
        put (&numChannels, 2);
        put (&sampleRate, 4);
        put (&byteRate, 4);
        put (&blockAlign, 2);
        put (&bits, 2);
        put ("data", 4);
        put (&dataBytes, 4);

        for (size_t i = 0; i < frames; ++i)
            for (const auto& channel : channels)
                put (&channel[i], sizeof (float));

        if (std::fclose (file) != 0)
            fail ("cannot write " + path);
    }

    /** Writes patch:Set messages for the given (property URID, value) pairs as the sequence. */
    void writeSets (LV2_URID_Map& map, LV2_Atom_Sequence* sequence, uint32_t capacity,
                    const std::vector<std::pair<LV2_URID, float>>& sets)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (sequence), capacity);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

        for (const auto& [property, value] : sets)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, map.map (map.handle, LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map.map (map.handle, LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, property);
            lv2_atom_forge_key (&forge, map.map (map.handle, LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }

        lv2_atom_forge_pop (&forge, &sequenceFrame);
    }

    double percentile (std::vector<double> sorted, double fraction)
    {
        if (sorted.empty())
            return 0.0;

        std::sort (sorted.begin(), sorted.end());
        const auto index = static_cast<size_t> (std::ceil (fraction * static_cast<double> (sorted.size()))) - 1;
        return sorted[std::min (index, sorted.size() - 1)];
    }

    void printDistribution (const char* label, const std::vector<double>& times)
    {
        std::printf ("%s%.2f %.2f %.2f %.2f\n", label, percentile (times, 0.5), percentile (times, 0.99),
                     percentile (times, 0.999), percentile (times, 1.0));
    }

    /** Pins the calling thread to a CPU and, where allowed, gives it real-time priority. */
    bool runAsAudioThread (int cpu)
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (cpu, &set);
        pthread_setaffinity_np (pthread_self(), sizeof (set), &set);

        sched_param priority {};
        priority.sched_priority = 70;
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;
    }

    /** Pins the calling thread to every CPU but the audio thread's. */
    void keepAwayFrom (int cpu)
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        for (int c = 0; c < CPU_SETSIZE && c < static_cast<int> (std::thread::hardware_concurrency()); ++c)
            if (c != cpu)
                CPU_SET (c, &set);

        if (CPU_COUNT (&set) > 0)
            pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
    }

    /** A fixed amount of dependent arithmetic; the result keeps the compiler from dropping it. */
    __attribute__ ((noinline)) double spinWork (long iterations)
    {
        double x = 0.5 + 1.0e-12 * static_cast<double> (iterations);
        for (long i = 0; i < iterations; ++i)
            x = x * 0.999999 + 1.0e-6 * static_cast<double> (i & 7);
        return x;
    }

    /** The iterations of spinWork that take about the given time (median of repeated tries). */
    long spinIterationsFor (double microseconds)
    {
        std::vector<double> times;
        constexpr long probe = 100000;

        for (int k = 0; k < 51; ++k)
        {
            const auto before = std::chrono::steady_clock::now();
            volatile auto sink = spinWork (probe);
            (void) sink;
            times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - before).count());
        }

        std::sort (times.begin(), times.end());
        return std::max (1L, static_cast<long> (static_cast<double> (probe) * microseconds / times[times.size() / 2]));
    }

    /** Resident memory of this process, in KiB. */
    long residentKibibytes()
    {
        long pages = 0, resident = 0;

        if (auto* file = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (file, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (file);
        }

        return resident * (sysconf (_SC_PAGESIZE) / 1024);
    }

    //==============================================================================
    /** One instance of the plugin with its ports connected: audio buffers of one block, control
        inputs at their defaults or as asked, and atom ports. */
    struct Instance
    {
        LilvInstance* lilv = nullptr;
        std::vector<float> controls, settings; // the control ports, and their values as asked
        std::vector<std::vector<float>> buffers; // two inputs, then two outputs
        std::vector<std::vector<float>> input, output; // the whole signal (output if kept)
        std::vector<AtomBuffer> atomOuts;
        AtomBuffer atomIn;
        bool hasAtomIn = false;
        LV2_URID sequenceType = 0;

        Instance (LilvWorld* world, const LilvPlugin* plugin, const Options& options, const LV2_Feature* const* features,
                  LV2_URID sequence, std::vector<std::vector<float>> signal)
            : buffers (4, std::vector<float> (static_cast<size_t> (options.block))),
              input (std::move (signal)),
              sequenceType (sequence)
        {
            lilv = lilv_plugin_instantiate (plugin, options.rate, features);
            if (lilv == nullptr)
                fail ("could not instantiate " + options.uri);

            auto* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
            auto* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
            auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
            auto* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);

            const auto numPorts = lilv_plugin_get_num_ports (plugin);
            std::vector<float> defaults (numPorts);
            lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
            controls.assign (numPorts, 0.0f);
            atomOuts.reserve (numPorts);
            auto used = options.controls;
            int audioIns = 0, audioOuts = 0;

            for (uint32_t p = 0; p < numPorts; ++p)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, p);
                const bool isInput = lilv_port_is_a (plugin, port, inputClass);
                const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

                if (lilv_port_is_a (plugin, port, audioClass))
                {
                    auto& count = isInput ? audioIns : audioOuts;
                    if (count < 2)
                        lilv_instance_connect_port (lilv, p, buffers[static_cast<size_t> ((isInput ? 0 : 2) + count)].data());
                    ++count;
                }
                else if (lilv_port_is_a (plugin, port, controlClass))
                {
                    controls[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];

                    if (isInput && used.count (symbol) != 0)
                    {
                        controls[p] = used[symbol];
                        used.erase (symbol);
                    }

                    lilv_instance_connect_port (lilv, p, &controls[p]);
                }
                else if (lilv_port_is_a (plugin, port, atomClass))
                {
                    if (isInput && ! hasAtomIn)
                    {
                        hasAtomIn = true;
                        lilv_instance_connect_port (lilv, p, atomIn.sequence());
                    }
                    else
                    {
                        atomOuts.emplace_back();
                        lilv_instance_connect_port (lilv, p, atomOuts.back().sequence());
                    }
                }
                else
                {
                    lilv_instance_connect_port (lilv, p, nullptr);
                }
            }

            for (auto* node : { audioClass, controlClass, atomClass, inputClass })
                lilv_node_free (node);

            if (audioIns != 2 || audioOuts != 2)
                fail ("expected a plugin with two audio inputs and two audio outputs");

            if (! used.empty())
                fail ("no control input port named " + used.begin()->first);

            if (! options.properties.empty() && ! hasAtomIn)
                fail ("the plugin has no atom input for parameter messages");

            settings = controls;

            clearEvents();
        }

        ~Instance() { lilv_instance_free (lilv); }

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        /** The control inputs as asked, undoing what a run moved. */
        void restoreSettings() { std::copy (settings.begin(), settings.end(), controls.begin()); }

        /** An empty event sequence for the next block. */
        void clearEvents()
        {
            atomIn.sequence()->atom.type = sequenceType;
            atomIn.sequence()->atom.size = sizeof (LV2_Atom_Sequence_Body);
        }

        /** Copies in the input of the block that starts at frame start. */
        void takeInput (size_t start)
        {
            for (size_t c = 0; c < 2; ++c)
                std::memcpy (buffers[c].data(), input[c].data() + start, sizeof (float) * buffers[c].size());

            for (auto& out : atomOuts)
            {
                out.sequence()->atom.type = 0;
                out.sequence()->atom.size = out.capacity() - static_cast<uint32_t> (sizeof (LV2_Atom));
            }
        }

        /** Runs one block; events written for it are delivered once. */
        void run()
        {
            lilv_instance_run (lilv, static_cast<uint32_t> (buffers.front().size()));

            if (hasAtomIn)
                clearEvents();
        }

        /** Makes room to keep the whole output (before a timed loop, so that it is not counted). */
        void keepWholeOutput()
        {
            if (output.size() != 2)
                output.assign (2, std::vector<float> (input.front().size()));
        }

        void keepOutput (size_t start)
        {
            for (size_t c = 0; c < 2; ++c)
                std::memcpy (output[c].data() + start, buffers[2 + c].data(), sizeof (float) * buffers[c].size());
        }

        float peak() const
        {
            float result = 0.0f;
            for (const auto& channel : output)
                for (auto s : channel)
                    result = std::max (result, std::abs (s));
            return result;
        }
    };

    // Out of line so that profiles show the processing loop as one function.
    __attribute__ ((noinline)) void runProcessingLoop (Instance& instance, size_t frames)
    {
        const auto block = instance.buffers.front().size();

        for (size_t start = 0; start + block <= frames; start += block)
        {
            instance.takeInput (start);
            instance.run();
            instance.keepOutput (start);
        }
    }
}

int main (int argc, char** argv)
{
    const auto options = parseArguments (argc, argv);

    if (! options.writeSignal.empty())
    {
        writeWav (options.writeSignal, makeTestSignal (options.rate, options.seconds), options.rate);
        return 0;
    }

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
    const auto sequenceType = map.map (map.handle, LV2_ATOM__Sequence);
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

    const auto frames = static_cast<size_t> (options.rate * options.seconds);

    // The control ports as asked, and the patch:Set messages, delivered with the first block.
    const auto startAfresh = [&] (Instance& instance) {
        instance.restoreSettings();
        lilv_instance_activate (instance.lilv);

        if (options.properties.empty())
            return;

        std::vector<std::pair<LV2_URID, float>> sets;
        for (const auto& [property, value] : options.properties)
        {
            const auto uri = property.find (':') != std::string::npos ? property : options.uri + ":" + property;
            sets.emplace_back (map.map (map.handle, uri.c_str()), value);
        }

        writeSets (map, instance.atomIn.sequence(), instance.atomIn.capacity(), sets);
    };

    if (! options.blockTimes.empty())
    {
        auto parameters = movablePorts (world, plugin);

        if (! options.only.empty())
        {
            parameters.erase (std::remove_if (parameters.begin(), parameters.end(), [&] (const MovablePort& p) {
                                  return std::find (options.only.begin(), options.only.end(), p.symbol) == options.only.end();
                              }),
                              parameters.end());

            if (parameters.size() != options.only.size())
                fail ("--only names a symbol that is no movable control input");
        }

        // Every instance gets its own signal; the memory they take is what the process grows by.
        std::vector<std::vector<std::vector<float>>> signals;
        for (int n = 0; n < options.instances; ++n)
            signals.push_back (makeTestSignal (options.rate, options.seconds, 12345u + 7919u * static_cast<unsigned> (n)));

        const auto residentBefore = residentKibibytes();
        std::vector<std::unique_ptr<Instance>> instances;
        for (auto& signal : signals)
            instances.push_back (std::make_unique<Instance> (world, plugin, options, features, sequenceType, std::move (signal)));

        if ((options.changeEvery > 0 || options.automate) && parameters.empty())
            fail ("the plugin has no control inputs to move");

        const auto randomValue = [&] (std::mt19937& random, size_t k) {
            const auto& port = parameters[k];
            const auto value = std::uniform_real_distribution<float> (port.minimum, port.maximum) (random);
            return port.stepped ? std::round (value) : value;
        };

        // The automation thread's latest values, and what the plugin was last sent.
        std::vector<std::atomic<float>> latest (parameters.size());
        std::vector<float> sent (parameters.size(), std::nanf (""));
        std::atomic<bool> automating { options.automate };
        std::thread automation;

        const auto audioCpu = static_cast<int> (std::max (1u, std::thread::hardware_concurrency())) - 1;

        if (options.automate)
        {
            automation = std::thread ([&] {
                keepAwayFrom (audioCpu);
                std::mt19937 random (2);

                while (automating.load())
                {
                    for (size_t k = 0; k < parameters.size(); ++k)
                        latest[k].store (randomValue (random, k), std::memory_order_relaxed);

                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                }
            });
        }

        if (! runAsAudioThread (audioCpu))
            std::fprintf (stderr, "zelmor-peerhost: no real-time priority (run as root for it); other threads may show in the times\n");

        const auto spinIterations = options.spin > 0.0 ? spinIterationsFor (options.spin) : 0L;
        double spinSink = 0.0;
        auto lastRest = std::chrono::steady_clock::now();

        // The first blocks warm the caches and carry the settings; they are left out.
        constexpr size_t warmUpBlocks = 100;
        const auto blockFrames = static_cast<size_t> (options.block);
        const auto numBlocks = frames / blockFrames;
        std::vector<double> times (numBlocks, std::numeric_limits<double>::infinity());
        std::vector<char> carried (numBlocks, 0);
        std::vector<std::pair<size_t, float>> sets; // (movable port, value) for this block
        long residentAfter = 0;
        double cpu = 0.0;

        for (int pass = 0; pass < options.passes; ++pass)
        {
            // Every pass starts from a fresh activation, with the same changes at the same blocks.
            for (auto& instance : instances)
                startAfresh (*instance);

            std::mt19937 random (1);
            size_t nextParameter = 0;
            double cpuAtWarmUp = 0.0;

            for (size_t b = 0; b < numBlocks; ++b)
            {
                for (auto& instance : instances)
                    instance->takeInput (b * blockFrames);

                sets.clear();

                if (options.automate)
                {
                    for (size_t k = 0; k < parameters.size(); ++k)
                        if (const auto value = latest[k].load (std::memory_order_relaxed); value != sent[k])
                            sets.emplace_back (k, sent[k] = value);
                }
                else if (options.changeEvery > 0 && b > warmUpBlocks && b % static_cast<size_t> (options.changeEvery) == 0)
                {
                    for (size_t n = 0; n < (options.changeAll ? parameters.size() : 1); ++n)
                    {
                        const auto k = nextParameter++ % parameters.size();
                        sets.emplace_back (k, randomValue (random, k));
                    }
                }

                for (auto& instance : instances)
                    for (const auto& [k, value] : sets)
                        instance->controls[parameters[k].index] = value;

                const auto before = std::chrono::steady_clock::now();

                if (spinIterations > 0)
                    spinSink += spinWork (spinIterations);
                else
                    for (auto& instance : instances)
                        instance->run();

                const auto after = std::chrono::steady_clock::now();

                if (after - lastRest > std::chrono::milliseconds (500))
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (60));
                    lastRest = std::chrono::steady_clock::now();
                }

                if (b + 1 == warmUpBlocks)
                {
                    residentAfter = std::max (residentAfter, residentKibibytes());
                    cpuAtWarmUp = processCpuSeconds();
                }

                times[b] = std::min (times[b], std::chrono::duration<double, std::micro> (after - before).count());
                carried[b] = carried[b] || ! sets.empty();
            }

            cpu += processCpuSeconds() - cpuAtWarmUp;

            for (auto& instance : instances)
                lilv_instance_deactivate (instance->lilv);
        }

        automating = false;
        if (automation.joinable())
            automation.join();

        if (spinIterations > 0 && spinSink == 0.0)
            std::fprintf (stderr, "zelmor-peerhost: the arithmetic came to nothing\n");

        std::vector<double> normal, changed;
        auto* file = std::fopen (options.blockTimes.c_str(), "w");
        if (file == nullptr)
            fail ("cannot write " + options.blockTimes);

        for (auto b = warmUpBlocks; b < numBlocks; ++b)
        {
            std::fprintf (file, "%.3f %d\n", times[b], carried[b] ? 1 : 0);
            (carried[b] ? changed : normal).push_back (times[b]);
        }

        std::fclose (file);
        const auto audioSeconds = static_cast<double> ((numBlocks - warmUpBlocks) * blockFrames) / options.rate * options.passes;

        printDistribution ("", normal);
        if (! changed.empty())
            printDistribution ("changed ", changed);
        if (options.instances > 1)
            std::printf ("cpu %.1f memory %ld\n", 100.0 * cpu / std::max (audioSeconds, 1.0e-9),
                         (residentAfter - residentBefore) / options.instances);

        instances.clear();
        lilv_node_free (uriNode);
        lilv_world_free (world);
        return 0;
    }

    Instance instance (world, plugin, options, features, sequenceType, makeTestSignal (options.rate, options.seconds));
    instance.keepWholeOutput();
    std::vector<double> factors;

    for (int run = 0; run < options.runs; ++run)
    {
        // Every run starts from a fresh activation with the same settings.
        startAfresh (instance);

        const auto before = processCpuSeconds();
        CALLGRIND_START_INSTRUMENTATION;
        runProcessingLoop (instance, frames);
        CALLGRIND_STOP_INSTRUMENTATION;
        const auto elapsed = processCpuSeconds() - before;
        factors.push_back (options.seconds / std::max (elapsed, 1.0e-9));

        lilv_instance_deactivate (instance.lilv);
    }

    const auto peak = instance.peak();
    std::sort (factors.begin(), factors.end());
    std::printf ("%.1f %.1f %.2f\n", factors.back(), factors[factors.size() / 2],
                 peak > 0.0f ? 20.0 * std::log10 (peak) : -999.0);

    lilv_node_free (uriNode);
    return 0;
}
