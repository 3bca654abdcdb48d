// zelmor._zelmor: the offline engine for Python (tools/render). The effect is an OfflineEngine,
// set up and run as zelmor-render runs one, so the same settings give the same samples;
// render_file is zelmor-render's run, and the Dask batch renders and prints each file through
// the run's own code. The Python layer (zelmor/__init__.py) adds the parameters as attributes
// and turns Python's values into the text the engine checks.

#include "Renderer.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "state/StateBlock.h"
#include "state/StrictUtf8.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <limits>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <variant>

namespace py = pybind11;

namespace
{
    using Settings = std::vector<std::pair<std::string, std::string>>;

    constexpr double lowestRate = OrvantiAudioProcessor::lowestSampleRate, highestRate = OrvantiAudioProcessor::highestSampleRate;
    // One call holds its input and its output whole; a longer signal goes in chunks.
    constexpr py::ssize_t maxFramesPerCall = std::numeric_limits<int>::max() / 2;

    /** JUCE's message manager, which the parameter tree's timer needs; no display is opened.
        Made once and never destroyed: the interpreter may end on any thread. */
    void initialiseJuce()
    {
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juce);
    }

    /** JUCE with its message thread running, held by an effect for its whole life (and by what
        makes a processor for a moment). Python runs no JUCE message loop, so one runs on a thread
        of its own (MessageLoop) while anything holds it: what a processor used on any other
        thread leaves to the message thread, its timers' deletion among it, is done there instead
        of piling up. While it runs, it is JUCE's message thread, not the Python thread that
        happened to initialise JUCE.

        The processors' timers then fire on that thread, and JUCE cannot stop a timer from
        another thread while its callback runs (the parameter tree's own among them): a
        processor is made and deleted here under a MessageManagerLock, which holds the loop
        between two messages. */
    struct Juce
    {
        Juce() { initialiseJuce(); }

        juce::SharedResourcePointer<MessageLoop> messages;
    };

    /** Text from Python as a juce::String. The package passes only UTF-8 (a path that is not
        has a UTF-8 name made for it there), but bytes reach a std::string too, and JUCE's
        strings read past the end of text that is not UTF-8. */
    juce::String fromUtf8 (const std::string& text)
    {
        if (! isStrictUtf8 (text.data(), text.size()))
            throw py::value_error ("expected UTF-8 text, got bytes that are not");

        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    std::vector<std::pair<juce::String, juce::String>> toJuce (const Settings& settings)
    {
        std::vector<std::pair<juce::String, juce::String>> result;

        for (const auto& [id, value] : settings)
            result.emplace_back (fromUtf8 (id), fromUtf8 (value));

        return result;
    }

    void checkFormat (double sampleRate, int channels)
    {
        if (! (sampleRate >= lowestRate && sampleRate <= highestRate))
        {
            std::ostringstream message;
            message << "sample rate is " << lowestRate << ".." << highestRate << " Hz, got " << sampleRate;
            throw py::value_error (message.str());
        }

        if (channels != 1 && channels != 2)
            throw py::value_error ("channels is 1 or 2, got " + std::to_string (channels));
    }

    /** The effect: one processor, used by one thread at a time. */
    class Effect
    {
    public:
        Effect (double rate, int numChannels, const std::string& preset, const Settings& settings, const std::string& folder)
            : sampleRate (rate), channels (numChannels)
        {
            checkFormat (sampleRate, channels);
            const auto presetName = fromUtf8 (preset);
            const auto values = toJuce (settings);
            const juce::File base (fromUtf8 (folder));
            std::variant<juce::MemoryBlock, RenderFailure> state;
            {
                const juce::MessageManagerLock paused;
                state = settingsBlock (presetName, values, base);
            }

            if (auto* failure = std::get_if<RenderFailure> (&state))
                throw py::value_error (failure->message.toStdString());

            rebuild (std::get<juce::MemoryBlock> (state));
        }

        Effect (const py::bytes& block, double rate, int numChannels)
            : sampleRate (rate), channels (numChannels)
        {
            checkFormat (sampleRate, channels);

            const auto text = static_cast<std::string> (block);

            if (text.size() > (size_t) std::numeric_limits<int>::max() || StateBlock::read (text.data(), (int) text.size()) == nullptr)
                throw py::value_error ("not a Zelmor state block (or a damaged one)");

            rebuild (juce::MemoryBlock (text.data(), text.size()));
        }

        ~Effect()
        {
            const juce::MessageManagerLock paused;
            engine.reset();
        }

        /** Processes (channels, frames) float32 samples. From a fresh start when reset, else
            carrying on from the last call; aligned for the latency when compensate. */
        py::array_t<float> process (const py::array_t<float, py::array::c_style | py::array::forcecast>& audio,
                                    bool reset, bool compensate)
        {
            const InUse use (busy);

            if (audio.ndim() != 2 || audio.shape (0) != channels)
                throw py::value_error ("expected an array shaped (" + std::to_string (channels) + ", frames)");

            if (audio.shape (1) > maxFramesPerCall)
                throw py::value_error ("at most " + std::to_string (maxFramesPerCall)
                                       + " frames per call; give a longer signal in chunks with reset=False");

            const auto frames = (juce::int64) audio.shape (1);
            std::vector<const float*> input;
            py::array_t<float> result ({ (py::ssize_t) channels, (py::ssize_t) frames });
            std::vector<float*> output;

            for (int c = 0; c < channels; ++c)
            {
                input.push_back (audio.data (c, 0));
                output.push_back (result.mutable_data (c, 0));
            }

            {
                const py::gil_scoped_release released;

                if (reset)
                    rebuild (engine->settings());

                juce::int64 read = 0, written = 0;

                engine->render (
                    frames, compensate,
                    [&] (juce::AudioBuffer<float>& block, int count) {
                        for (int c = 0; c < channels; ++c)
                            std::copy_n (input[(size_t) c] + read, count, block.getWritePointer (c));

                        read += count;
                    },
                    [&] (juce::AudioBuffer<float>& block, int first, int count) {
                        for (int c = 0; c < channels; ++c)
                            std::copy_n (block.getReadPointer (c, first), count, output[(size_t) c] + written);

                        written += count;
                    });
            }

            return result;
        }

        void set (const std::string& id, const std::string& text)
        {
            const InUse use (busy);

            if (auto failure = engine->set (fromUtf8 (id), fromUtf8 (text)))
                throw py::value_error (failure->message.toStdString());
        }

        float get (const std::string& id) const
        {
            const InUse use (busy);
            auto* value = engine->processor().valueTreeState.getRawParameterValue (fromUtf8 (id));

            if (value == nullptr)
                throw py::value_error ("unknown parameter '" + id + "'");

            return value->load();
        }

        py::bytes state()
        {
            const InUse use (busy);
            const auto block = engine->settings();
            return py::bytes (static_cast<const char*> (block.getData()), block.getSize());
        }

        int latency() const
        {
            const InUse use (busy);
            return engine->latency();
        }

        const double sampleRate;
        const int channels;

    private:
        /** Says so when a second thread uses the effect while one is at it. Every use of the
            processor takes it: fx(audio) replaces the processor with the GIL released. */
        struct InUse
        {
            explicit InUse (std::atomic<bool>& flag) : taken (flag)
            {
                if (taken.exchange (true))
                    throw std::runtime_error ("this Zelmor effect is in use by another thread; give each thread its own");
            }

            ~InUse() { taken = false; }

            std::atomic<bool>& taken;
        };

        void rebuild (const juce::MemoryBlock& state)
        {
            const juce::MessageManagerLock paused;
            engine = OfflineEngine::make (state, channels, sampleRate);

            if (engine == nullptr)
                throw std::runtime_error ("cannot set up " + std::to_string (channels) + " channels");
        }

        Juce running; // before the engine's processor, which it outlives
        std::unique_ptr<OfflineEngine> engine;
        mutable std::atomic<bool> busy { false };
    };

    /** A command line from Python, parsed as zelmor-render parses it, with relative names
        relative to folder; or why it is not usable. */
    std::variant<RenderOptions, RenderFailure> parseCommandLine (const std::vector<std::string>& args, const std::string& folder)
    {
        juce::String error;
        const auto parsedArgs = argumentsFromUtf8 (args, error);

        if (! parsedArgs)
            return RenderFailure { RenderExit::usage, error };

        auto parsed = parseRenderCommandLine (*parsedArgs);

        if (parsed.error.isNotEmpty())
            return RenderFailure { RenderExit::usage, parsed.error };

        parsed.options.workingDirectory = juce::File (fromUtf8 (folder));
        return parsed.options;
    }

    /** zelmor-render's command line, run in this process: (exit status, standard output, errors). */
    py::tuple runRenderCommandLine (const std::vector<std::string>& args, const std::string& folder)
    {
        // No message loop is started for a render: its workers make and delete processors on
        // threads of their own, which the loop's timer callbacks would race (see Juce).
        initialiseJuce();
        const auto parsed = parseCommandLine (args, folder);
        std::ostringstream out, err;
        int status = RenderExit::usage;

        if (const auto* failure = std::get_if<RenderFailure> (&parsed))
        {
            err << errorLine (failure->message);
        }
        else
        {
            const py::gil_scoped_release released;
            status = runRender (std::get<RenderOptions> (parsed), out, err, false);
        }

        return py::make_tuple (status, out.str(), err.str());
    }

    /** One input of a batch's command line (the index-th), rendered into folder `into` as a
        batch renders it: (exit status, its lines for standard output, its errors). No message
        loop either (see runRenderCommandLine). */
    py::tuple renderBatchFileOf (const std::vector<std::string>& args, const std::string& folder, size_t index, const std::string& into)
    {
        initialiseJuce();
        const auto parsed = parseCommandLine (args, folder);
        const juce::File destination (fromUtf8 (into));
        FileResult result;

        if (const auto* failure = std::get_if<RenderFailure> (&parsed))
        {
            result = { failure->status, {}, errorLine (failure->message) };
        }
        else
        {
            const py::gil_scoped_release released;
            result = renderBatchFile (std::get<RenderOptions> (parsed), index, destination);
        }

        return py::make_tuple (result.status, result.out, result.err);
    }

    /** The command line checked as a batch would check it before rendering: (exit status,
        message, the parsed options a batch needs and each input's output as the batch names it). */
    py::tuple checkRenderCommandLine (const std::vector<std::string>& args, const std::string& folder)
    {
        const Juce running;
        const auto parsed = parseCommandLine (args, folder);

        if (const auto* failure = std::get_if<RenderFailure> (&parsed))
            return py::make_tuple (failure->status, failure->message.toStdString(), py::none());

        const auto& options = std::get<RenderOptions> (parsed);
        std::variant<std::vector<FileJob>, RenderFailure> plan;
        {
            const juce::MessageManagerLock paused;
            plan = checkRender (options);
        }

        if (const auto* failure = std::get_if<RenderFailure> (&plan))
            return py::make_tuple (failure->status, failure->message.toStdString(), py::none());

        std::vector<std::string> inputs, outputs;

        for (const auto& job : std::get<std::vector<FileJob>> (plan))
        {
            inputs.push_back (job.inputName.toStdString());
            outputs.push_back (job.outputName.toStdString());
        }

        py::dict result;
        result["inputs"] = inputs;
        result["outputs"] = outputs;
        result["output_dir"] = options.outputDir.toStdString();
        result["json"] = options.json;
        result["quiet"] = options.quiet;
        return py::make_tuple (RenderExit::ok, std::string(), result);
    }

    /** zelmor-render's printing of a batch's results (ResultPrinter) for the Dask batch, whose
        files come in from other processes: what it would write, as a list of (1 for standard
        output or 2 for standard error, bytes) in the order written, for Python to write. Lines
        are bytes: the names in them are the OS's, UTF-8 or not. */
    class BatchPrinter
    {
    public:
        BatchPrinter (size_t numFiles, bool json, bool quiet, bool progress)
            : added (numFiles, false), printer (outStream, errStream, numFiles, { true, json, quiet, progress })
        {
        }

        py::list add (size_t index, int status, const py::bytes& out, const py::bytes& err)
        {
            if (index >= added.size() || added[index])
                throw py::index_error ("no file " + std::to_string (index) + " waiting for its result");

            added[index] = true;
            printer.add (index, { status, out, err });
            return take();
        }

        py::list showProgress (juce::int64 done, juce::int64 total)
        {
            printer.showProgress (done, total);
            return take();
        }

        size_t printed() const { return printer.printed(); }

        py::tuple finish()
        {
            if (printer.printed() != added.size())
                throw std::runtime_error ("the batch is not finished: " + std::to_string (printer.printed()) + " of "
                                          + std::to_string (added.size()) + " files printed");

            const auto status = printer.finish();
            return py::make_tuple (status, take());
        }

    private:
        using Writes = std::vector<std::pair<int, std::string>>;

        /** One stream's text, appended to the writes as it comes. */
        struct Channel final : std::streambuf
        {
            Channel (Writes& w, int s) : writes (w), stream (s) {}

            std::streamsize xsputn (const char* text, std::streamsize size) override
            {
                if (size > 0)
                {
                    if (writes.empty() || writes.back().first != stream)
                        writes.emplace_back (stream, std::string());

                    writes.back().second.append (text, (size_t) size);
                }

                return size;
            }

            int_type overflow (int_type c) override
            {
                if (traits_type::eq_int_type (c, traits_type::eof()))
                    return traits_type::not_eof (c);

                const auto character = traits_type::to_char_type (c);
                xsputn (&character, 1);
                return c;
            }

            Writes& writes;
            const int stream;
        };

        py::list take()
        {
            py::list result;

            for (const auto& [stream, text] : writes)
                result.append (py::make_tuple (stream, py::bytes (text)));

            writes.clear();
            return result;
        }

        Writes writes;
        Channel outChannel { writes, 1 }, errChannel { writes, 2 };
        std::ostream outStream { &outChannel }, errStream { &errChannel };
        std::vector<bool> added;
        ResultPrinter printer;
    };

    py::list parameterTable()
    {
        py::list result;

        for (const auto& d : Parameters::table)
        {
            py::dict row;
            row["id"] = d.id;
            row["name"] = d.name;
            row["unit"] = d.unit;
            row["kind"] = d.kind == Parameters::Kind::number ? "number" : (d.kind == Parameters::Kind::choice ? "choice" : "toggle");
            row["minimum"] = d.minimum;
            row["maximum"] = d.maximum;
            row["default"] = d.defaultValue;
            py::list choices;

            if (d.choices != nullptr)
                for (int i = 0; i <= (int) d.maximum; ++i)
                    choices.append (d.choices[i]);

            row["choices"] = choices;
            result.append (row);
        }

        return result;
    }

    std::vector<std::string> presetNames()
    {
        const Juce running;
        const juce::MessageManagerLock paused;
        OrvantiAudioProcessor processor;
        auto& handler = processor.presetsHandler;
        handler.refreshPresetList();
        std::vector<std::string> names;

        for (const auto& preset : handler.getPresets())
            names.push_back (preset.displayName().toStdString());

        return names;
    }
}

PYBIND11_MODULE (_zelmor, module)
{
    module.doc() = "The Zelmor engine; use the zelmor package rather than this module.";
    module.attr ("__version__") = ZELMOR_VERSION;
    module.attr ("block_size") = defaultBlockSize;
    module.attr ("max_frames_per_call") = maxFramesPerCall;

    py::class_<Effect> (module, "Effect")
        .def (py::init<double, int, const std::string&, const Settings&, const std::string&>(),
              py::arg ("sample_rate"), py::arg ("channels"), py::arg ("preset"), py::arg ("settings"), py::arg ("folder"))
        .def (py::init<const py::bytes&, double, int>(), py::arg ("state"), py::arg ("sample_rate"), py::arg ("channels"))
        .def ("process", &Effect::process, py::arg ("audio"), py::arg ("reset"), py::arg ("compensate"))
        .def ("set", &Effect::set)
        .def ("get", &Effect::get)
        .def_property_readonly ("state", &Effect::state)
        .def_property_readonly ("latency", &Effect::latency)
        .def_readonly ("sample_rate", &Effect::sampleRate)
        .def_readonly ("channels", &Effect::channels);

    module.def ("run_render", &runRenderCommandLine, py::arg ("args"), py::arg ("folder"));
    module.def ("render_batch_file", &renderBatchFileOf, py::arg ("args"), py::arg ("folder"), py::arg ("index"), py::arg ("into"));
    module.def ("check_render", &checkRenderCommandLine, py::arg ("args"), py::arg ("folder"));

    py::class_<BatchPrinter> (module, "BatchPrinter")
        .def (py::init<size_t, bool, bool, bool>(), py::arg ("files"), py::arg ("json"), py::arg ("quiet"), py::arg ("progress"))
        .def ("add", &BatchPrinter::add, py::arg ("index"), py::arg ("status"), py::arg ("out"), py::arg ("err"))
        .def ("show_progress", &BatchPrinter::showProgress, py::arg ("done"), py::arg ("total"))
        .def_property_readonly ("printed", &BatchPrinter::printed)
        .def ("finish", &BatchPrinter::finish);
    module.def ("parameter_table", &parameterTable);
    module.def ("preset_names", &presetNames);
}
