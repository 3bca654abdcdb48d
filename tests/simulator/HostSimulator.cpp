// zelmor-host-simulator: a host that tries everything a host may do, in random order, from the
// threads hosts use, and checks after every step what must always hold.
//
//   zelmor-host-simulator [--target processor|lv2] [--sequences N] [--steps N] [--first-seed S]
//   zelmor-host-simulator [--target T] --run SEED [--steps N] [--keep 0,3,4,...]   (one sequence, here)
//
// The processor is driven as the VST3 and the standalone drive it; the LV2 plugin (Lv2Dsp) as an
// LV2 host does, through its ports and state, wherever LV2 has the step.
//
// Each sequence comes from its seed alone: prepare (block sizes 0, 1, odd and huge, rates from 8
// to 384 kHz, mono or stereo), process (0 frames, more than prepared, fewer or more channels
// than prepared), parameter values a host may send (0.5 for a toggle, NaN, infinities, far out
// of range) through the host's normalised value, a port's plain value or a state, programs
// chosen on the audio, host or message thread, states saved and restored mid-glide and while a
// program is due, the host's bypass, reset, release, the editor opened and closed, the message
// thread let run, and the instance deleted and made again at any point.
//
// After every step: nothing crashed (run it under AddressSanitizer); the output is finite; the
// processing call allocated nothing (where allocations are counted); while bypassed the output is
// the input delayed by exactly the reported latency; a state saved agrees with itself (a factory
// program it names is its values and its name) and reads back as written; a processor restored
// from a saved state and fed the same input gives the same bits as the one it was saved from.
//
// Every sequence runs in a child process, so that a crash is a failure like any other. A failing
// sequence is shrunk to the fewest of its steps that still fail the same way, and printed with its
// seed: `--run SEED --keep ...` replays exactly that.

#include "AllocationCounter.h"
#include "TestProcessor.h"

#include "formats/lv2/Lv2Dsp.h"
#include "gui/ResizeableAudioProcessorEditor.h"
#include "plugin/ProgramState.h"
#include "state/FactoryPrograms.h"

#include <lv2/atom/atom.h>

#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
    //==============================================================================
    /** A thread that runs what it is handed, one job at a time, and waits with the caller. */
    class Worker
    {
    public:
        // The thread is started in the member initialiser and loop() takes the mutex at once.
        // Members are built in declaration order, and thread is declared last, so mutex, both
        // condition variables, pending and stopping all exist before it runs.
        Worker() : thread ([this] { loop(); }) {}

        // stopping is set under the lock, then the loop is woken and joined. The loop tests
        // stopping before pending, so once it is set no further job starts.
        ~Worker()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                stopping = true;
            }
            wake.notify_all();
            thread.join();
        }

        // Hands one job over and blocks until the worker has run it. From the caller's side the
        // call is synchronous, so the job may capture the caller's locals by reference; only the
        // thread it runs on differs. All callers here are on the main thread, one at a time.
        void run (std::function<void()> job)
        {
            // The wait below releases this lock, which lets loop() take the job.
            std::unique_lock<std::mutex> lock (mutex);
            pending = std::move (job);
            wake.notify_all();
            // run() returns only once loop() has reset pending to nullptr after the job, so a
            // spurious wake-up cannot end the wait early.
            done.wait (lock, [this] { return pending == nullptr; });
        }

    private:
        // The lock is held at all times except while a job runs. run() can therefore see pending
        // change only at the two points where loop() sets it back to nullptr.
        void loop()
        {
            std::unique_lock<std::mutex> lock (mutex);

            for (;;)
            {
                // Waking on stopping as well lets the destructor end the loop while no job is
                // pending.
                wake.wait (lock, [this] { return stopping || pending != nullptr; });
                if (stopping)
                    return;

                // The job runs without the lock, so it may take as long as it needs; run() stays
                // blocked in its wait meanwhile.
                lock.unlock();
                pending();
                lock.lock();
                // Clearing pending is what run() waits for. It also destroys the job, and with it
                // what the job captured, on this worker thread.
                pending = nullptr;
                done.notify_all();
            }
        }

        std::mutex mutex;
        std::condition_variable wake, done;
        std::function<void()> pending;
        bool stopping = false;
        std::thread thread;
    };

    //==============================================================================
    enum class On
    {
        // On::message jobs run directly on the main thread, the one that runs the JUCE dispatch
        // loop; the two others go to Worker threads.
        audio,
        host,
        message
    };
    // Used only in describe, to name the thread of a step.
    const char* nameOf (On on) { return on == On::audio ? "audio" : on == On::host ? "host"
                                                                                   : "message"; }

    // A step is plain data, so a whole sequence can be generated from its seed before anything
    // runs, and replayed later with some steps dropped.
    struct Step
    {
        // Kinds are also drawn uniformly by pick (numKinds), so numKinds must stay last and new
        // kinds go before it. describe and both hosts' apply switch over every kind.
        enum Kind
        {
            prepare,
            release,
            process,
            setParameter,
            program,
            save,
            restore,
            presetFile,
            hostBypass,
            reset,
            editor,
            messageLoop,
            recreate,
            compareWithRestored,
            numKinds
        };

        Kind kind = process;
        On on = On::audio;
        // For prepare: index into rates, index into blockSizes, channel count. For process:
        // frames, signal (0 noise, 1 sine, 2 silence, 3 click), channels. For setParameter: row in
        // Parameters::table, a ValueKind, a Route. For program and presetFile, a is the program;
        // for restore, a is the slot and b is 1 if damaged; for editor and messageLoop, a is
        // milliseconds; for hostBypass, a is on or off.
        int a = 0, b = 0, c = 0; // what each kind needs (see describe)
        // The in-range draw from 0 to 1, read only when b is inRange.
        float value = 0.0f;

        std::string describe() const;
    };

    // Steps store indices into these tables, not the values, so describe and both hosts read the
    // same entries.
    constexpr double rates[] { 8000, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000 };
    // The announced sizes include 0 and one far above the largest process step (9000 frames).
    // Blocks both larger and smaller than announced are therefore tried.
    constexpr int blockSizes[] { 0, 1, 17, 64, 512, 1000, 4096, 100000 };
    // The order of the special kinds matches the special[] arrays in both setParameter methods,
    // which index them by this value. The entry at inRange's index (0) is never read, since
    // inRange takes step.value instead.
    enum ValueKind
    {
        inRange,
        half,
        notANumber,
        plusInfinity,
        minusInfinity,
        farAbove,
        farBelow,
        numValueKinds
    };
    // How a value reaches the plugin: as the parameter's normalised 0 to 1 value, as a plain value
    // (setParameterValue, or an LV2 port), or inside a state block naming that one parameter.
    enum Route
    {
        normalised,
        plain,
        asState,
        numRoutes
    };

    // The text is printed with a failing step and with every step of a shrunk sequence. It reads
    // the same fields the hosts use, so it shows exactly what was applied.
    std::string Step::describe() const
    {
        std::ostringstream out;

        switch (kind)
        {
            // clang-format off
            case prepare:    out << "prepare " << rates[a] << " Hz, announced block " << blockSizes[b] << ", " << (c == 1 ? "mono" : "stereo"); break;
            case release:    out << "release"; break;
            case process:    out << "process " << a << " frames of " << (b == 0 ? "noise" : b == 1 ? "a sine" : b == 2 ? "silence" : "a click")
                                 << " in " << c << " channel" << (c == 1 ? "" : "s"); break;
            // clang-format on
            case setParameter:
                // For an in-range draw the text shows the 0 to 1 draw itself, even when the route
                // maps it to a plain value between the parameter's minimum and maximum.
                out << "set " << Parameters::table[(size_t) a].id << " = "
                    << (b == inRange ? std::to_string (value) : b == half        ? "0.5"
                                                            : b == notANumber    ? "NaN"
                                                            : b == plusInfinity  ? "+inf"
                                                            : b == minusInfinity ? "-inf"
                                                            : b == farAbove      ? "1e30"
                                                                                 : "-1e30")
                    << " as " << (c == normalised ? "a normalised value" : c == plain ? "a port's value"
                                                                                      : "a state");
                break;
            // clang-format off
            case program:    out << "choose program " << a; break;
            case save:       out << "save the state"; break;
            case restore:    out << "restore saved state " << a << (b == 1 ? ", damaged" : ""); break;
            case presetFile: out << "load the preset file of program " << a; break;
            case hostBypass: out << "host bypass " << (a != 0 ? "on" : "off"); break;
            case reset:      out << "reset"; break;
            case editor:     out << "open the editor and close it after " << a << " ms"; break;
            case messageLoop:out << "let the message thread run " << a << " ms"; break;
            case recreate:   out << "delete the instance and make another"; break;
            case compareWithRestored: out << "compare with a processor restored from its state"; break;
            case numKinds:   break;
        }
        // clang-format on

        out << " (on the " << nameOf (on) << " thread)";
        return out.str();
    }

    // The steps depend on seed and count alone. That is what lets runInChild replay a sequence in
    // a child and lets shrink drop steps by their index.
    std::vector<Step> generate (std::uint32_t seed, int count)
    {
        std::mt19937 random (seed);
        // Draws 0 to n - 1 from the 32-bit generator; every draw below comes from this one stream,
        // in this order.
        const auto pick = [&] (int n) { return (int) (random() % (std::uint32_t) n); };
        const int programs = (int) FactoryPrograms::all().size();
        std::vector<Step> steps;

        // Most hosts prepare first; some do not, and that is tried too.
        if (pick (8) != 0)
            steps.push_back ({ Step::prepare, On::message, pick ((int) std::size (rates)), pick ((int) std::size (blockSizes)), pick (4) == 0 ? 1 : 2, 0 });

        // The optional first prepare counts toward count.
        while ((int) steps.size() < count)
        {
            Step s;
            // Roll 0 to 34 gives process and 35 to 54 gives setParameter. The other 45 in 100 pick
            // any of the 14 kinds uniformly, these two included, so process comes out at about 35
            // + 45 / 14, roughly 38 in 100.
            const auto roll = pick (100);
            s.kind = roll < 35 ? Step::process : roll < 55 ? Step::setParameter
                                                           : (Step::Kind) pick (Step::numKinds);
            // A thread is drawn for every step; the cases below replace it where a kind has a
            // fixed thread.
            s.on = (On) pick (3);

            // Hosts save and restore states off the audio thread; everything else may come on it.
            const auto offTheAudioThread = [&] { if (s.on == On::audio) s.on = On::host; };

            switch (s.kind)
            {
                // Prepare is redrawn whole: always on the message thread, mono one time in four.
                case Step::prepare:
                    s = { Step::prepare, On::message, pick ((int) std::size (rates)), pick ((int) std::size (blockSizes)), pick (4) == 0 ? 1 : 2, 0 };
                    break;
                case Step::process:
                {
                    // Frame counts from 0 to 9000. 9000 is also the length of Lv2Host's audio
                    // buffers, which its run fills with this many frames.
                    const int sizes[] { 0, 1, 7, 64, 333, 512, 2000, 9000 };
                    // Process always runs on the audio thread, with one of four signals, mono one
                    // time in five.
                    s = { Step::process, On::audio, sizes[pick ((int) std::size (sizes))], pick (4), pick (5) == 0 ? 1 : 2, 0 };
                    break;
                }
                case Step::setParameter:
                    s.a = pick (Parameters::numParameters);
                    // One draw in three takes a value kind at random, which may itself come out
                    // inRange; the rest stay in range.
                    s.b = pick (3) == 0 ? pick (numValueKinds) : inRange;
                    s.c = pick (numRoutes);
                    // 10001 steps from 0 to 1 inclusive, so both ends of the range are reached.
                    s.value = (float) (random() % 10001) / 10000.0f;
                    if (s.c == asState)
                        offTheAudioThread();
                    break;
                // clang-format off
                case Step::program:    s.a = pick (programs + 2) - 1; break; // -1 and one past: out of range
                // The slot 0 to 3 is reduced modulo the number of saved states at restore time.
                // One restore in five is damaged.
                case Step::restore:    s.a = pick (4); s.b = pick (5) == 0 ? 1 : 0; offTheAudioThread(); break;
                case Step::save:       offTheAudioThread(); break;
                // Preset files are always drawn in range, since loadPresetFile indexes the factory
                // list without a check.
                case Step::presetFile: s.a = pick (programs); s.on = On::message; break;
                // Both hosts only store the flag, on the main thread; it takes effect at the next
                // process step.
                case Step::hostBypass: s.a = pick (2); s.on = On::audio; break;
                // The editor stays open 0, 20 or 40 ms; the message loop runs 10, 30, 50 or 70 ms.
                case Step::editor:     s.a = pick (3) * 20; s.on = On::message; break;
                case Step::messageLoop:s.a = 10 + pick (4) * 20; s.on = On::message; break;
                // clang-format on
                case Step::reset:
                // These kinds keep the thread drawn above, but neither host passes it on: each
                // host decides itself where these run.
                case Step::release:
                case Step::recreate:
                case Step::compareWithRestored:
                case Step::numKinds:
                    break;
            }

            steps.push_back (s);
        }

        return steps;
    }

    //==============================================================================
    /** What broke, and where. */
    struct Failure
    {
        // invariant is the name printed after FAILED, and the only part shrink compares. Two
        // failures of the same invariant count as the same outcome whatever their detail.
        std::string invariant, detail;
    };

    /** A state's values, name and factory program, as the block holds them. */
    struct StateView
    {
        // Keyed by parameter id, so two views compare equal regardless of PARAM order; a repeated
        // id keeps the last value read.
        std::map<juce::String, double> values;
        juce::String name, factory;
    };

    /** Two outputs of the same input from the same settings, once the signal before has died
        away in silence: the same to -120 dBFS. Not to the bit: a state that decays with a long
        time constant (the bias cap's charge, the compressor's envelope) comes to zero only
        after minutes, and until then rounds a float now and then the other way (one step of a
        float, 1.2e-7 at most, was seen). */
    bool sameOnceAtRest (const test::Signal& a, const test::Signal& b)
    {
        // Loops over a's channels and samples, so b must be at least as large; both callers pass
        // outputs of the same input. 1e-6 of full scale is -120 dBFS.
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t i = 0; i < a[c].size(); ++i)
                if (std::abs (a[c][i] - b[c][i]) > 1.0e-6f)
                    return false;
        return true;
    }

    std::optional<StateView> viewOf (const juce::MemoryBlock& block)
    {
        // A block the plugin's own reader rejects gives no view; save and restore treat that as a
        // state that cannot be read.
        const auto xml = StateBlock::read (block.getData(), (int) block.getSize());
        if (xml == nullptr)
            return {};

        // Missing attributes read as empty strings. A state naming no factory program then has an
        // empty factory and skips the factory check in save.
        StateView view { {}, xml->getStringAttribute (StateBlock::programNameAttribute), xml->getStringAttribute (StateBlock::factoryProgramAttribute) };
        // Each PARAM's id and value; a missing value attribute reads as 0.
        for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
            view.values[p->getStringAttribute ("id")] = p->getDoubleAttribute ("value");
        return view;
    }

    //==============================================================================
    /** The processor as a host (VST3, the standalone) drives it. */
    class ProcessorHost
    {
    public:
        // The seed also seeds the juce::Random used for noise and for damaging states, so a replay
        // of the same kept steps draws the same numbers.
        explicit ProcessorHost (std::uint32_t seed) : random (seed) { make(); }

        // The editor is closed first, so it never outlives its processor.
        ~ProcessorHost()
        {
            closeEditor();
            // Deleted on the host's thread, as hosts do, with whatever work is due.
            hostThread.run ([this] { processor = nullptr; });
        }

        // Applies one step and returns the first invariant it broke, if any. Only process, save,
        // restore and compareWithRestored can fail; the other kinds only drive the processor.
        std::optional<Failure> apply (const Step& step)
        {
            std::optional<Failure> failure;
            // Message jobs run on this main thread itself; the others are handed to a worker and
            // waited for. Every job has therefore finished before apply returns, and may capture
            // step and failure by reference.
            const auto onThread = [&] (On on, std::function<void()> job) {
                if (on == On::message)
                    job();
                else
                    (on == On::audio ? audioThread : hostThread).run (std::move (job));
            };

            switch (step.kind)
            {
                case Step::prepare:
                {
                    juce::AudioProcessor::BusesLayout layout;
                    // canonicalChannelSet (1) is mono and (2) is stereo, the only counts generate
                    // draws; input and output get the same set.
                    const auto set = juce::AudioChannelSet::canonicalChannelSet (step.c);
                    layout.inputBuses.add (set);
                    layout.outputBuses.add (set);
                    processor->setBusesLayout (layout);
                    // The rate and size are also set on the processor, not just passed to
                    // prepareToPlay, so getBlockSize reports the announced size;
                    // compareWithRestored copies it from there.
                    processor->setRateAndBufferSizeDetails (rates[step.a], blockSizes[step.b]);
                    processor->prepareToPlay (rates[step.a], blockSizes[step.b]);
                    // rate and channels are kept for compareWithRestored, which prepares its
                    // second processor the same way.
                    rate = rates[step.a];
                    channels = step.c;
                    prepared = true;
                    // A prepare starts the bypass history afresh, so expected dry frames count
                    // from here.
                    afresh();
                    break;
                }
                case Step::release:
                    processor->releaseResources();
                    // After release, process steps expect exact silence until the next prepare.
                    prepared = false;
                    break;
                case Step::reset:
                    processor->reset();
                    afresh();
                    break;
                // clang-format off
                case Step::process:     failure = processBlock (step); break;
                case Step::setParameter:onThread (step.on, [&] { setParameter (step); }); break;
                case Step::program:     onThread (step.on, [&] { processor->setCurrentProgram (step.a); }); break;
                case Step::save:        onThread (step.on, [&] { failure = save(); }); break;
                case Step::restore:     onThread (step.on, [&] { failure = restore (step); }); break;
                case Step::presetFile:  loadPresetFile (step.a); break;
                // Only recorded: the next process step calls processBlockBypassed instead of
                // processBlock.
                case Step::hostBypass:  bypassedByHost = step.a != 0; break;
                case Step::editor:      openAndCloseEditor (step.a); break;
                // Lets the JUCE message loop dispatch on this thread for the step's milliseconds.
                case Step::messageLoop: juce::MessageManager::getInstance()->runDispatchLoopUntil (step.a); break;
                // clang-format on
                case Step::recreate:
                    // The editor is closed and the old processor deleted on the host thread before
                    // the new one is made. make clears prepared and the host bypass, so the next
                    // process step expects silence.
                    closeEditor();
                    hostThread.run ([this] { processor = nullptr; });
                    make();
                    break;
                case Step::compareWithRestored: failure = compareWithRestored(); break;
                case Step::numKinds: break;
            }

            return failure;
        }

    private:
        void make()
        {
            // Each instance gets a factory that makes the resizeable editor on its valueTreeState.
            // compareWithRestored makes its second processor without one, since it never opens an
            // editor there.
            processor = std::make_unique<OrvantiAudioProcessor> ([] (OrvantiAudioProcessor& p) -> juce::AudioProcessorEditor* { return new ResizeableAudioProcessorEditor (p, p.valueTreeState); });
            prepared = false;
            bypassedByHost = false;
            afresh();
        }

        /** What the bypass path gives back starts again from silence. */
        void afresh()
        {
            // With the history empty, frames before this point count as zeros in the bypass check.
            dryHistory.clear();
        }

        void setParameter (const Step& step)
        {
            // d.slot selects the processor's parameter, and d.minimum and d.maximum map a draw to
            // a plain value. For example, a range of -20 to 20 with a draw of 0.25 gives -10.
            const auto& d = Parameters::table[(size_t) step.a];
            auto& parameter = processor->parameterOf (d.slot);
            const float special[] { 0, 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
            const auto plainValue = step.b == inRange ? d.minimum + step.value * (d.maximum - d.minimum) : special[step.b];

            if (step.c == normalised)
            {
                // The gesture brackets the change as an automating host does. This route passes
                // the special values unmapped, so NaN, the infinities and ±1e30 arrive where 0 to
                // 1 is expected.
                parameter.beginChangeGesture();
                parameter.setValueNotifyingHost (step.b == inRange ? step.value : special[step.b]);
                parameter.endChangeGesture();
            }
            else if (step.c == plain)
            {
                processor->setParameterValue (d.slot, plainValue);
            }
            else
            {
                // A minimal state with one PARAM, written by the plugin's own StateBlock, with the
                // plain value to nine decimal places.
                const auto block = StateBlock::write (*juce::parseXML ("<ZelmorParams ProgramName=\"Set\"><PARAM id=\"" + juce::String (d.id)
                                                                       + "\" value=\"" + juce::String (plainValue, 9) + "\"/></ZelmorParams>"));
                processor->setStateInformation (block.getData(), (int) block.getSize());
            }
        }

        std::optional<Failure> processBlock (const Step& step)
        {
            const auto frames = step.a;
            // The buffer has the step's channel count, which may differ from the prepared layout,
            // and frames may exceed the announced block size.
            juce::AudioBuffer<float> buffer (step.c, frames);
            juce::MidiBuffer midi;

            // The sine's phase is offset by one radian per channel and carries on across blocks
            // through processed; the click falls on the first frame of every block.
            for (int c = 0; c < step.c; ++c)
                for (int i = 0; i < frames; ++i)
                {
                    const auto t = (double) (processed + i);
                    buffer.setSample (c, i, step.b == 0 ? 0.8f * (2.0f * random.nextFloat() - 1.0f) : step.b == 1 ? 0.5f * (float) std::sin (0.05 * t + c)
                                                                                                  : step.b == 2   ? 0.0f
                                                                                                                  : (i == 0 ? 0.9f : 0.0f));
                }

            // Only channel 0 is kept for the bypass check; a zero-frame block keeps nothing.
            const auto input = std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + frames);
            // Read before processing, as the bypass in effect for this block; BYP counts as on
            // above 0.5 normalised.
            const auto bypassed = bypassedByHost || processor->parameterOf (Parameters::bypassSlot).getValue() > 0.5f;
            long operations = 0;

            audioThread.run ([&] {
                // Counting covers only this scope on the audio thread. The first take discards
                // what was counted before, so operations holds the processing call's count alone.
                const test::CountHeapOperations counting;
                test::takeHeapOperations();

                if (bypassedByHost)
                    processor->processBlockBypassed (buffer, midi);
                else
                    processor->processBlock (buffer, midi);

                operations = test::takeHeapOperations();
            });

            // processed advances even while unprepared, keeping the sine continuous over every
            // block.
            processed += frames;

            if (! test::allFinite (buffer))
                return Failure { "finite output", "a sample that is not a finite number" };

#if ZELMOR_COUNTS_ALLOCATIONS
            if (operations != 0)
                return Failure { "no allocation", std::to_string (operations) + " heap operations in the processing call" };
#endif

            // An unprepared processor must output exact silence. Nothing else is checked for it,
            // and its input is not added to the dry history.
            if (! prepared)
            {
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    if (buffer.getMagnitude (c, 0, frames) != 0.0f)
                        return Failure { "silence while not prepared", "sound from a processor nobody prepared" };
                return {};
            }

            // The dry path: what came in, a latency ago. Whether the host or BYP bypasses, that is
            // the output, sample for sample, and it shows the latency the host was told.
            const auto latency = processor->getLatencySamples();
            // start is the history index of this block's first frame. With 1000 frames already
            // held and a latency of 64, frame 10 must equal history[1010 - 64], that is
            // history[946]; where at is negative, 0 is expected.
            const auto start = dryHistory.size();
            dryHistory.insert (dryHistory.end(), input.begin(), input.end());

            // Equality is exact: bypass must give the input back bit for bit, checked on channel
            // 0.
            if (bypassed && channels >= 1)
            {
                for (int i = 0; i < frames; ++i)
                {
                    const auto at = (long) (start + (size_t) i) - latency;
                    const auto expected = at >= 0 ? dryHistory[(size_t) at] : 0.0f;

                    if (buffer.getSample (0, i) != expected)
                        return Failure { "bypass in time", "bypassed output at frame " + std::to_string (i) + " is "
                                                               + std::to_string (buffer.getSample (0, i)) + ", the input "
                                                               + std::to_string (latency) + " frames earlier " + std::to_string (expected) };
                }
            }

            return {};
        }

        std::optional<Failure> save()
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            const auto view = viewOf (block);

            if (! view)
                return Failure { "states read back", "the plugin wrote a state it cannot read" };

            // A factory program the state names is that program: its values and its name.
            if (view->factory.isNotEmpty())
            {
                // indexOf gives a negative index for a name that is no factory program. In that
                // case, or when no block can be built for the program, expected is empty and the
                // check fails.
                const auto index = FactoryPrograms::indexOf (view->factory);
                juce::String error;
                const auto program = index >= 0 ? ProgramState::blockFor (FactoryPrograms::all()[(size_t) index], error) : std::nullopt;
                const auto expected = program ? viewOf (*program) : std::nullopt;

                // Values are compared exactly as parsed doubles, and the program name too; other
                // attributes are not compared.
                if (! expected || expected->values != view->values || expected->name != view->name)
                    return Failure { "a state agrees with itself", "it names " + view->factory.toStdString() + " but holds other values or the name "
                                                                       + view->name.toStdString() };
            }

            // The last four saved states are kept, oldest dropped first; restore picks among them.
            saved.push_back (block);
            if (saved.size() > 4)
                saved.erase (saved.begin());
            return {};
        }

        std::optional<Failure> restore (const Step& step)
        {
            // Before the first save there is nothing to restore, and the step passes.
            if (saved.empty())
                return {};

            // A copy, so damaging it leaves the saved one intact for later restores.
            auto block = saved[(size_t) step.a % saved.size()];

            if (step.b == 1)
            {
                // Damaged as a host's file may be: a byte flipped in the text, or cut short.
                auto* bytes = static_cast<char*> (block.getData());
                // The flip lands at an offset from 8 to size - 2 and leaves the first 8 bytes
                // alone. The other branch truncates to a random length from 0 to size - 1.
                if (random.nextBool())
                    bytes[8 + random.nextInt ((int) block.getSize() - 9)] ^= 0x55;
                else
                    block.setSize ((size_t) random.nextInt ((int) block.getSize()));
            }

            // The restore is judged by what the plugin saves just before and just after it.
            juce::MemoryBlock before, after;
            processor->getStateInformation (before);
            processor->setStateInformation (block.getData(), (int) block.getSize());
            processor->getStateInformation (after);

            // What was written reads back as it was; what cannot be read changes nothing.
            if (step.b == 0 && after != block)
                return Failure { "states read back", "a state restored and saved again differs from what was restored: "
                                                         + std::string (StateBlock::textOf (block).substr (0, 2000)) + " became " + std::string (StateBlock::textOf (after).substr (0, 2000)) };

            // A damaged block the reader still accepts may change the plugin. Only one it rejects
            // must leave the saved state byte for byte as before.
            if (step.b == 1 && ! viewOf (block) && after != before)
                return Failure { "unusable states change nothing", "a damaged state changed the plugin" };

            return {};
        }

        void loadPresetFile (int index)
        {
            juce::String error;
            // The factory program's block is written to a temporary .xml file and loaded through
            // the presets handler, as a user opening a preset file would; the file is deleted
            // afterwards.
            const auto block = ProgramState::blockFor (FactoryPrograms::all()[(size_t) index], error);
            const auto file = juce::File::createTempFile (".xml");
            file.replaceWithData (block->getData(), block->getSize());
            processor->presetsHandler.loadFile (file);
            file.deleteFile();
        }

        void openAndCloseEditor (int milliseconds)
        {
            // The editor is opened, the message loop runs for the step's time, then the editor is
            // closed; a time of 0 closes it after a single pass of the loop.
            editor.reset (processor->createEditorIfNeeded());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
            closeEditor();
        }

        void closeEditor()
        {
            if (editor != nullptr)
            {
                // The processor is told before the editor is destroyed, as JUCE hosts do.
                processor->editorBeingDeleted (editor.get());
                editor = nullptr;
            }
        }

        /** A second processor, prepared as this one is and restored from its state, fed the
            same input: after enough silence for every state to come to rest, the same bits. */
        std::optional<Failure> compareWithRestored()
        {
            // Only a prepared processor is compared, since the second one is prepared from its
            // rate, channels and block size.
            if (! prepared)
                return {};

            juce::MemoryBlock state;
            processor->getStateInformation (state);

            auto restored = std::make_unique<OrvantiAudioProcessor>();
            juce::AudioProcessor::BusesLayout layout;
            const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            restored->setBusesLayout (layout);
            restored->setRateAndBufferSizeDetails (rate, processor->getBlockSize());
            restored->prepareToPlay (rate, processor->getBlockSize());
            // The first restore gives the second processor its settings. The state taken after the
            // 120 ms loop below brings it up to date with whatever the first one finished
            // meanwhile.
            restored->setStateInformation (state.getData(), (int) state.getSize());

            // Let whatever this one is still doing (a glide, a program due) finish, and the
            // other catch up with what it already is.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
            juce::MemoryBlock now;
            processor->getStateInformation (now);
            restored->setStateInformation (now.getData(), (int) now.getSize());

            // Long enough for the slowest state to die away below -120 dBFS: the bias cap's
            // charge, with its time constant of up to a second, and the slowest release.
            const test::Signal silence ((size_t) channels, std::vector<float> ((size_t) (rate * 14.0)));
            const auto signal = test::noise (channels, (int) (rate * 0.1), 0.7f, 99);
            std::optional<Failure> failure;

            audioThread.run ([&] {
                // While host bypass is on, the main processor is not fed and nothing is compared;
                // the second one still plays its silence and is then discarded.
                for (auto* p : { processor.get(), restored.get() })
                {
                    if (p == processor.get() && bypassedByHost)
                        continue;
                    test::process (*p, silence, 512);
                }

                if (bypassedByHost)
                    return;

                // Silence goes through in 512-frame blocks and the signal in 256-frame blocks,
                // identically for both.
                const auto a = test::process (*processor, signal, 256), b = test::process (*restored, signal, 256);
                if (! sameOnceAtRest (a, b))
                {
                    // first and largest only describe the difference in the failure's detail.
                    size_t first = 0;
                    float largest = 0.0f;
                    for (size_t c = 0; c < a.size(); ++c)
                        for (size_t i = 0; i < a[c].size(); ++i)
                            if (const auto d = std::abs (a[c][i] - b[c][i]); d > largest)
                            {
                                largest = d;
                                first = first == 0 ? i : first;
                            }
                    failure = Failure { "a restored processor sounds the same", "the same input gives other samples: "
                                                                                    + juce::String (largest, 3, true).toStdString() + " apart, from frame " + std::to_string (first) };
                }
            });

            // What the bypass path now holds is what was just played.
            if (! bypassedByHost)
            {
                // Both signals went through the main processor, so their channel 0 joins the dry
                // history, keeping the bypass check aligned with what it has heard.
                dryHistory.insert (dryHistory.end(), silence[0].begin(), silence[0].end());
                dryHistory.insert (dryHistory.end(), signal[0].begin(), signal[0].end());
            }
            return failure;
        }

        std::unique_ptr<OrvantiAudioProcessor> processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        Worker audioThread, hostThread;
        juce::Random random;
        // Up to four states from save, oldest first.
        std::vector<juce::MemoryBlock> saved;
        // Channel 0 of every input since the last prepare, reset, make or comparison; it grows
        // until one of these clears it.
        std::vector<float> dryHistory;
        double rate = 48000.0;
        int channels = 2;
        // Frames processed over the host's whole life, used as the sine's time index; prepare does
        // not reset it.
        long processed = 0;
        // prepared follows prepare and release. bypassedByHost is only the host's flag; BYP is
        // read from the parameter itself.
        bool prepared = false, bypassedByHost = false;
    };

    //==============================================================================
    /** Maps URIs to small integers, as an LV2 host does. */
    struct UridMap
    {
        // URIs in the order they were first asked for. The URID of uris[i] is i + 1, since 0 is no
        // URID in LV2; the lookup is linear.
        std::vector<std::string> uris;
        // The handle is the UridMap that holds this struct, so the plugin maps through this object
        // for as long as it keeps the feature.
        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
                              auto& self = *static_cast<UridMap*> (handle);
                              for (size_t i = 0; i < self.uris.size(); ++i)
                                  if (self.uris[i] == uri)
                                      return (LV2_URID) i + 1;
                              self.uris.emplace_back (uri);
                              return (LV2_URID) self.uris.size();
                          } };

        // The host's own lookups, such as the program key in restoreState, use the same numbering
        // as the plugin.
        LV2_URID operator() (const char* uri) { return map.map (map.handle, uri); }
    };

    /** The LV2 plugin (Lv2Dsp) as an LV2 host drives it: its ports, its state, activate and
        deactivate; the same steps where LV2 has them (a rate is an instance's own, so a prepare
        at another rate is a new instance; LV2 plugins are stereo; a program is a preset, its
        ports and its state; an LV2 editor is another object, Lv2Test's). */
    class Lv2Host
    {
    public:
        // Starts with an inactive instance at 48 kHz with no announced block, so process steps
        // before any prepare expect silence.
        explicit Lv2Host (std::uint32_t seed) : random (seed) { make (48000.0, 0); }

        ~Lv2Host()
        {
            // The instance is deleted on the host thread, as at every make.
            hostThread.run ([this] { plugin = nullptr; });
        }

        // Same contract as ProcessorHost::apply: one step, and the first invariant it broke.
        std::optional<Failure> apply (const Step& step)
        {
            std::optional<Failure> failure;
            const auto onThread = [&] (On on, std::function<void()> job) {
                if (on == On::message)
                    job();
                else
                    (on == On::audio ? audioThread : hostThread).run (std::move (job));
            };

            switch (step.kind)
            {
                case Step::prepare:
                    // An LV2 instance's rate and maximum block length are fixed when it is made,
                    // so a different one needs a new instance. The state is carried over by save
                    // and restore; the ports are the host's memory and keep their values.
                    if (rates[step.a] != rate || blockSizes[step.b] != announced || ! plugin)
                    {
                        const auto state = saveState();
                        make (rates[step.a], blockSizes[step.b]);
                        restoreState (state);
                    }
                    // Every prepare activates the instance and starts the dry history afresh.
                    plugin->activate();
                    active = true;
                    dryHistory.clear();
                    break;
                case Step::release:
                    if (active)
                        plugin->deactivate();
                    active = false;
                    break;
                case Step::reset:
                    // Reset does nothing on an inactive plugin; an active one is deactivated and
                    // activated again.
                    if (active)
                    {
                        plugin->deactivate();
                        plugin->activate();
                        dryHistory.clear();
                    }
                    break;
                // clang-format off
                case Step::process:     failure = run (step.a, step.b); break;
                // Port writes come from the main thread and state restores from the host thread,
                // whatever thread the step drew.
                case Step::setParameter:onThread (step.c == asState ? On::host : On::message, [&] { setParameter (step); }); break;
                case Step::program:
                // A program and a preset file do the same in LV2: applyPreset, on the host or main
                // thread, with audio moved to host. Out-of-range programs are ignored there.
                case Step::presetFile:  onThread (step.on == On::audio ? On::host : step.on, [&] { applyPreset (step.a); }); break;
                case Step::save:        onThread (step.on, [&] { failure = save(); }); break;
                case Step::restore:     onThread (step.on, [&] { failure = restore (step); }); break;
                // enabled is the plugin's enabled port: 0 means the host bypasses it, 1 that it
                // runs.
                case Step::hostBypass:  enabled = step.a != 0 ? 0.0f : 1.0f; break;
                // The LV2 plugin has no editor in this object, so the step does nothing.
                case Step::editor:      break;
                // clang-format on
                case Step::messageLoop:
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (step.a);
                    // After the dispatch loop, the plugin's takeMessageThreadWork is called on
                    // this same thread.
                    plugin->takeMessageThreadWork();
                    break;
                case Step::recreate:
                {
                    // Recreate keeps the rate, the block size and whether the plugin was active.
                    // The state is not carried over, but the ports keep the host's values.
                    const auto wasActive = active;
                    make (rate, announced);
                    if (wasActive)
                        plugin->activate();
                    active = wasActive;
                    dryHistory.clear();
                    break;
                }
                case Step::compareWithRestored: failure = compareWithRestored(); break;
                case Step::numKinds: break;
            }

            return failure;
        }

    private:
        // maxBlockLength is given only when a block size was announced.
        std::unique_ptr<Lv2Dsp> makeInstance (double newRate, int block)
        {
            Lv2Dsp::Features features;
            features.map = &urids.map;
            if (block > 0)
                features.maxBlockLength = block;

            auto instance = std::make_unique<Lv2Dsp> (newRate, features);
            // Connected before it is returned, so every instance reads and writes the host's port
            // memory.
            connect (*instance);
            return instance;
        }

        void make (double newRate, int block)
        {
            // The old instance is deleted on the host thread before the new one is made, and the
            // new one starts inactive.
            hostThread.run ([this] { plugin = nullptr; });
            rate = newRate;
            announced = block;
            active = false;
            plugin = makeInstance (rate, announced);
        }

        void connect (Lv2Dsp& instance)
        {
            // Parameter ports point into ports, one float per Parameters::table row.
            for (size_t row = 0; row < ports.size(); ++row)
                instance.connect (Lv2Ports::parameterPort (row), &ports[row]);
            // Four audio ports numbered from audioInLeft: audio[0] and audio[1] are written as
            // inputs, and audio[2] and audio[3] are read back as outputs.
            for (size_t c = 0; c < 4; ++c)
                instance.connect (Lv2Ports::audioInLeft + (std::uint32_t) c, audio[c].data());
            instance.connect (Lv2Ports::enabled, &enabled);
            instance.connect (Lv2Ports::latency, &latency);
            instance.connect (Lv2Ports::outputLevel, &meters[0]);
            instance.connect (Lv2Ports::gainReduction, &meters[1]);
        }

        std::optional<Failure> run (int frames, int kind)
        {
            // Both input channels get the same signals as in the processor host; frames never
            // exceed the 9000 the buffers hold.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                {
                    const auto t = (double) (processed + i);
                    audio[(size_t) c][(size_t) i] = kind == 0   ? 0.8f * (2.0f * random.nextFloat() - 1.0f)
                                                    : kind == 1 ? 0.5f * (float) std::sin (0.05 * t + c)
                                                    : kind == 2 ? 0.0f
                                                                : (i == 0 ? 0.9f : 0.0f);
                }

            const std::vector<float> input (audio[0].begin(), audio[0].begin() + frames);
            // enabled at or below 0.5 means host bypass; BYP counts as on above 0.5 normalised.
            const auto bypassed = enabled <= 0.5f || plugin->getProcessor().parameterOf (Parameters::bypassSlot).getValue() > 0.5f;
            long operations = 0;

            audioThread.run ([&] {
                const test::CountHeapOperations counting;
                test::takeHeapOperations();
                // Only run itself is counted.
                plugin->run ((std::uint32_t) frames);
                operations = test::takeHeapOperations();
            });
            processed += frames;

            // Only the two output buffers are checked.
            for (int c = 2; c < 4; ++c)
                for (int i = 0; i < frames; ++i)
                    if (! std::isfinite (audio[(size_t) c][(size_t) i]))
                        return Failure { "finite output", "a sample that is not a finite number" };

#if ZELMOR_COUNTS_ALLOCATIONS
            if (operations != 0)
                return Failure { "no allocation", std::to_string (operations) + " heap operations in run()" };
#endif

            // An inactive plugin must write exact zeros; its input is not added to the dry
            // history.
            if (! active)
            {
                for (int c = 2; c < 4; ++c)
                    for (int i = 0; i < frames; ++i)
                        if (audio[(size_t) c][(size_t) i] != 0.0f)
                            return Failure { "silence while not active", "sound from a plugin nobody activated" };
                return {};
            }

            // The latency port must equal the processor's own latency after every run.
            if (latency != (float) plugin->getProcessor().getLatencySamples())
                return Failure { "latency reported", "the latency port says " + std::to_string (latency) };

            const auto start = dryHistory.size();
            dryHistory.insert (dryHistory.end(), input.begin(), input.end());

            if (bypassed)
                for (int i = 0; i < frames; ++i)
                {
                    // As in the processor host: output left must equal input left exactly, a
                    // latency earlier, with zeros before the history starts.
                    const auto at = (long) (start + (size_t) i) - (long) latency;
                    const auto expected = at >= 0 ? dryHistory[(size_t) at] : 0.0f;
                    if (audio[2][(size_t) i] != expected)
                        return Failure { "bypass in time", "bypassed output at frame " + std::to_string (i) + " differs from the input a latency earlier" };
                }

            return {};
        }

        void setParameter (const Step& step)
        {
            const auto& d = Parameters::table[(size_t) step.a];
            const float special[] { 0, 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };
            const auto value = step.b == inRange ? d.minimum + step.value * (d.maximum - d.minimum) : special[step.b];

            if (step.c != asState)
            {
                // A plain port write, which the plugin reads at its next run.
                ports[(size_t) step.a] = value;
                return;
            }

            // A preset or session naming this parameter alone: a host applies its state and sets
            // every port to what it holds (LV2 keeps the values in the ports as well).
            restoreText ("<ZelmorParams ProgramName=\"Set\"><PARAM id=\"" + std::string (d.id) + "\" value=\""
                         + juce::String (value, 9).toStdString() + "\"/></ZelmorParams>");
            // The ports are reloaded from the processor's current plain values, so each port
            // agrees with the state just applied.
            ports = valuesNow();
        }

        ProgramLink::Values valuesNow() const
        {
            // Rows follow Parameters::table, the same order as the ports.
            ProgramLink::Values values {};
            for (size_t row = 0; row < values.size(); ++row)
            {
                const auto& parameter = plugin->getProcessor().parameterOf (Parameters::table[row].slot);
                // convertFrom0to1 of the normalised value gives the plain value a port carries.
                values[row] = parameter.convertFrom0to1 (parameter.getValue());
            }
            return values;
        }

        /** A factory preset, as an LV2 host applies one: its state, then its ports. */
        void applyPreset (int index)
        {
            // Ignores the programs -1 and one past the end that generate draws.
            if (! juce::isPositiveAndBelow (index, (int) FactoryPrograms::all().size()))
                return;

            juce::String error;
            const auto block = ProgramState::blockFor (FactoryPrograms::all()[(size_t) index], error);
            // The factory block's text, restored as an atom string with its terminating null.
            restoreText (std::string (StateBlock::textOf (*block)));

            const auto view = viewOf (*block);
            // Every port is set from the program's value for its id; at throws if the program
            // lacks one.
            for (size_t row = 0; row < ports.size(); ++row)
                ports[row] = (float) view->values.at (Parameters::table[row].id);
        }

        std::string saveState()
        {
            std::string text;
            // The store callback keeps the last value handed to it, whatever its key. Without an
            // instance the text stays empty.
            if (plugin != nullptr)
                plugin->save ([] (LV2_State_Handle handle, std::uint32_t, const void* value, size_t size, std::uint32_t, std::uint32_t) {
                    static_cast<std::string*> (handle)->assign (static_cast<const char*> (value), size);
                    return (LV2_State_Status) LV2_STATE_SUCCESS;
                },
                              &text);
            return text;
        }

        LV2_State_Status restoreState (const std::string& text)
        {
            // An empty text is reported as missing without calling the plugin, so restoring after
            // an empty save changes nothing.
            if (text.empty())
                return LV2_STATE_ERR_NO_PROPERTY;

            // The retrieve callback answers only for the program key, with the text as a POD atom
            // String; any other key gets nullptr. The text is held by reference and outlives the
            // call.
            struct Stored
            {
                LV2_URID key, type;
                const std::string& value;
            } stored { urids (Lv2Uris::program), urids (LV2_ATOM__String), text };
            return plugin->restore ([] (LV2_State_Handle handle, std::uint32_t key, size_t* size, std::uint32_t* type, std::uint32_t* flags) -> const void* {
                auto& st = *static_cast<Stored*> (handle);
                if (key != st.key)
                    return nullptr;
                *size = st.value.size();
                *type = st.type;
                *flags = LV2_STATE_IS_POD;
                return st.value.data();
            },
                                    &stored);
        }

        void restoreText (const std::string& text)
        {
            // An atom String's value includes its terminating null, so texts built here get one;
            // texts from saveState are passed on as saved.
            restoreState (text + std::string (1, '\0'));
        }

        std::optional<Failure> save()
        {
            const auto text = saveState();
            // strnlen stops at the first null, dropping the terminator before the text is read as
            // a state block.
            const auto block = StateBlock::blockOf ({ text.data(), strnlen (text.data(), text.size()) });
            const auto view = viewOf (block);

            if (! view)
                return Failure { "states read back", "the plugin saved a state it cannot read" };

            // The same factory check as in ProcessorHost::save.
            if (view->factory.isNotEmpty())
            {
                juce::String error;
                const auto index = FactoryPrograms::indexOf (view->factory);
                const auto program = index >= 0 ? ProgramState::blockFor (FactoryPrograms::all()[(size_t) index], error) : std::nullopt;
                const auto expected = program ? viewOf (*program) : std::nullopt;
                if (! expected || expected->values != view->values || expected->name != view->name)
                    return Failure { "a state agrees with itself", "it names " + view->factory.toStdString() + " but holds other values" };
            }

            // A host keeps the ports' values with the plugin's state.
            saved.push_back ({ text, ports });
            if (saved.size() > 4)
                saved.erase (saved.begin());
            return {};
        }

        std::optional<Failure> restore (const Step& step)
        {
            if (saved.empty())
                return {};

            // A copy of the saved pair, so damage leaves the saved text intact.
            auto [text, savedPorts] = saved[(size_t) step.a % saved.size()];
            // Hosts may write ports before or after restoring a state, so both orders are tried at
            // random.
            const auto portsFirst = random.nextBool();
            if (portsFirst)
                ports = savedPorts;

            // Texts of two bytes or fewer are never damaged. Otherwise either any byte but the
            // last is flipped, or the text is truncated to 0 to size - 1 bytes. An empty result is
            // refused by restoreState without calling the plugin.
            if (step.b == 1 && text.size() > 2)
            {
                if (random.nextBool())
                    text[(size_t) random.nextInt ((int) text.size() - 1)] ^= 0x55;
                else
                    text.resize ((size_t) random.nextInt ((int) text.size()));
            }

            const auto before = saveState();
            const auto status = restoreState (text);
            if (! portsFirst)
                ports = savedPorts;
            const auto after = saveState();

            // An undamaged text must be accepted and must save back byte for byte as restored. A
            // refused text must not change what the plugin saves; a damaged text the plugin
            // accepts is not checked.
            if (step.b == 0 && (status != LV2_STATE_SUCCESS || after != text))
                return Failure { "states read back", "a state restored and saved again differs from what was restored" };

            if (status != LV2_STATE_SUCCESS && after != before)
                return Failure { "unusable states change nothing", "a state the plugin refused changed it" };

            return {};
        }

        std::optional<Failure> compareWithRestored()
        {
            if (! active)
                return {};

            // Deferred work finishes first, so the state saved is the settled one.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
            const auto state = saveState();
            auto restored = makeInstance (rate, announced);
            restored->activate();
            // restoreState works on plugin, so the new instance is swapped in for the restore and
            // swapped back after it.
            std::swap (plugin, restored);
            restoreState (state);
            std::swap (plugin, restored);

            std::optional<Failure> failure;
            // 14 s of silence then 0.1 s of noise, as in the processor host's comparison.
            const auto silentFrames = (int) (rate * 14.0), signalFrames = (int) (rate * 0.1);
            std::array<test::Signal, 2> outputs;

            audioThread.run ([&] {
                for (int which = 0; which < 2; ++which)
                {
                    // Both instances share the host's port memory, so each is connected in turn
                    // before it runs and both see the same parameter ports.
                    auto& instance = which == 0 ? *plugin : *restored;
                    connect (instance);
                    // Each instance gets noise from a fresh juce::Random seeded with 99, so both
                    // hear the same samples.
                    juce::Random signal (99);
                    outputs[(size_t) which].assign (2, {});

                    // Runs in blocks of up to 512 frames; only outputs from the noise part are
                    // kept.
                    for (int done = 0; done < silentFrames + signalFrames;)
                    {
                        const auto n = std::min (512, silentFrames + signalFrames - done);
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < n; ++i)
                                audio[(size_t) c][(size_t) i] = done >= silentFrames ? 0.7f * (2.0f * signal.nextFloat() - 1.0f) : 0.0f;
                        instance.run ((std::uint32_t) n);
                        if (done >= silentFrames)
                            for (int c = 0; c < 2; ++c)
                                outputs[(size_t) which][(size_t) c].insert (outputs[(size_t) which][(size_t) c].end(), audio[(size_t) (2 + c)].begin(),
                                                                            audio[(size_t) (2 + c)].begin() + n);
                        done += n;
                    }
                }
            });

            // The main instance is connected again. The other is deactivated before it is
            // destroyed with this scope, and the main one is restarted by deactivate and activate.
            connect (*plugin);
            restored->deactivate();
            dryHistory.clear(); // what the bypass holds is the signal just played: start counting again
            active = true;
            plugin->deactivate();
            plugin->activate();

            // While the host bypasses the plugin, nothing is compared.
            if (enabled > 0.5f && ! sameOnceAtRest (outputs[0], outputs[1]))
                failure = Failure { "a restored plugin sounds the same", "the same input gives other samples" };

            return failure;
        }

        UridMap urids;
        std::unique_ptr<Lv2Dsp> plugin;
        Worker audioThread, hostThread;
        juce::Random random;
        ProgramLink::Values ports = [] { ProgramLink::Values v {}; for (size_t r = 0; r < v.size(); ++r) v[r] = Parameters::table[r].defaultValue; return v; }();
        std::array<std::vector<float>, 4> audio { std::vector<float> (9000), std::vector<float> (9000), std::vector<float> (9000), std::vector<float> (9000) };
        float enabled = 1.0f, latency = 0.0f;
        std::array<float, 2> meters {};
        std::vector<std::pair<std::string, ProgramLink::Values>> saved;
        std::vector<float> dryHistory;
        double rate = 48000.0;
        int announced = 0;
        long processed = 0;
        bool active = false;
    };

    //==============================================================================
    /** Runs the kept steps of a sequence in this process; prints the first failure. */
    template <typename Host>
    int runHere (std::uint32_t seed, int count, const std::vector<int>& keep)
    {
        // The full sequence is generated and steps are kept by index, so step numbers stay those
        // of the full sequence.
        const auto steps = generate (seed, count);
        Host host (seed);

        for (size_t i = 0; i < steps.size(); ++i)
        {
            // An empty keep runs every step; a keep holding only -1 (from --keep none) runs none.
            if (! keep.empty() && std::find (keep.begin(), keep.end(), (int) i) == keep.end())
                continue;

            // Stops at the first failure. The line starts with FAILED and the invariant, which
            // runInChild parses.
            if (const auto failure = host.apply (steps[i]))
            {
                std::cout << "FAILED " << failure->invariant << " at step " << i << ": " << steps[i].describe() << ": " << failure->detail << std::endl;
                return 1;
            }
        }

        return 0;
    }

    /** The outcome of a sequence run in a child process: "" when it passed, else the invariant
        that failed or the signal that ended it. */
    std::string runInChild (const std::string& self, const std::string& target, std::uint32_t seed, int count, const std::vector<int>& keep)
    {
        std::vector<std::string> arguments { self, "--target", target, "--run", std::to_string (seed), "--steps", std::to_string (count) };
        if (! keep.empty())
        {
            std::string list;
            for (auto k : keep)
                list += (list.empty() ? "" : ",") + std::to_string (k);
            arguments.insert (arguments.end(), { "--keep", list.empty() ? "none" : list });
        }

        // The child's stdout goes into the pipe; its stderr stays the parent's.
        int pipeEnds[2];
        if (pipe (pipeEnds) != 0)
            return "cannot start a child";

        const auto child = fork();
        if (child == 0)
        {
            dup2 (pipeEnds[1], STDOUT_FILENO);
            close (pipeEnds[0]);
            std::vector<char*> argv;
            for (auto& a : arguments)
                argv.push_back (a.data());
            argv.push_back (nullptr);
            // Runs this same program in --run mode, so the sequence has a process of its own for
            // JUCE and for any crash.
            execv (self.c_str(), argv.data());
            // _exit skips the destructors and exit handlers of the parent's forked copy; 127 marks
            // a failed execv.
            _exit (127);
        }

        close (pipeEnds[1]);
        std::string output;
        char buffer[4096];
        // The pipe is read to its end before waiting, so a child with much output is not left
        // blocked on a full pipe.
        for (ssize_t n; (n = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
            output.append (buffer, (size_t) n);
        close (pipeEnds[0]);

        int status = 0;
        waitpid (child, &status, 0);

        if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
            return {};

        // The outcome is the text between "FAILED " and " at step", the invariant's name, so
        // shrink matches failures of the same invariant at any step.
        if (const auto at = output.find ("FAILED "); at != std::string::npos)
            return output.substr (at + 7, output.find (" at step", at) - at - 7);

        // With no FAILED line, the outcome is the signal that ended the child or its exit code.
        return WIFSIGNALED (status) ? "crash (signal " + std::to_string (WTERMSIG (status)) + ")"
                                    : "crash (exit " + std::to_string (WEXITSTATUS (status)) + ")";
    }

    /** The fewest steps of a failing sequence that still fail the same way (delta debugging:
        chunks of steps are dropped while the failure stays). */
    std::vector<int> shrink (const std::string& self, const std::string& target, std::uint32_t seed, int count, const std::string& outcome)
    {
        // kept holds original step indices, 0 to count - 1.
        std::vector<int> kept (static_cast<size_t> (count));
        std::iota (kept.begin(), kept.end(), 0);

        // For 60 steps the chunks are 30, 15, 7, 3 and 1. When removing a chunk still fails the
        // same way, the removal is kept and start stays, since the following steps have moved into
        // its place.
        for (auto chunk = kept.size() / 2; chunk >= 1; chunk /= 2)
        {
            for (size_t start = 0; start < kept.size();)
            {
                std::vector<int> candidate (kept.begin(), kept.begin() + (long) start);
                candidate.insert (candidate.end(), kept.begin() + (long) std::min (kept.size(), start + chunk), kept.end());

                // An empty candidate is never tried, so at least one step remains; every try is a
                // whole child run.
                if (! candidate.empty() && runInChild (self, target, seed, count, candidate) == outcome)
                    kept = candidate;
                else
                    start += chunk;
            }
        }

        return kept;
    }
}

int main (int argc, char** argv)
{
    // /proc/self/exe gives this program's full path on Linux, so execv finds it however it was
    // started. readlink does not null-terminate, so exactly n bytes are taken; otherwise argv[0]
    // is used.
    std::string self = argv[0];
    char path[4096];
    if (const auto n = readlink ("/proc/self/exe", path, sizeof (path) - 1); n > 0)
        self.assign (path, (size_t) n);

    // Defaults: 20 sequences of 60 steps from seed 1, against the processor.
    int sequences = 20, count = 60;
    std::string target = "processor";
    std::uint32_t firstSeed = 1;
    std::optional<std::uint32_t> runSeed;
    std::vector<int> keep;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // A missing value gives an empty string, which stoi and stoul reject by throwing.
        const auto next = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };

        if (a == "--sequences") sequences = std::stoi (next());
        else if (a == "--target") target = next();
        else if (a == "--steps") count = std::stoi (next());
        else if (a == "--first-seed") firstSeed = (std::uint32_t) std::stoul (next());
        else if (a == "--run") runSeed = (std::uint32_t) std::stoul (next());
        else if (a == "--keep")
        {
            std::istringstream list (next());
            for (std::string item; std::getline (list, item, ',');)
                if (item != "none")
                    keep.push_back (std::stoi (item));
            // --keep none, or an empty list, becomes {-1}: a keep that matches no step, since an
            // empty keep would mean every step.
            if (keep.empty())
                keep.push_back (-1);
        }
        else
        {
            std::cerr << "usage: see the comment at the top of tests/simulator/HostSimulator.cpp" << std::endl;
            return 2;
        }
    }

    if (target != "processor" && target != "lv2")
    {
        std::cerr << "--target is processor or lv2" << std::endl;
        return 2;
    }

    // Replay mode runs one sequence in this process. JUCE's GUI initialiser sets up the message
    // manager the steps use.
    if (runSeed)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        return target == "lv2" ? runHere<Lv2Host> (*runSeed, count, keep) : runHere<ProcessorHost> (*runSeed, count, keep);
    }

    // Sweep mode starts no JUCE itself; every sequence runs in a child.
    int failures = 0;

    for (int n = 0; n < sequences; ++n)
    {
        // Seeds run consecutively from firstSeed.
        const auto seed = firstSeed + (std::uint32_t) n;
        const auto outcome = runInChild (self, target, seed, count, {});

        if (outcome.empty())
            continue;

        ++failures;
        // Regenerated here only to describe the kept steps.
        const auto steps = generate (seed, count);
        const auto kept = shrink (self, target, seed, count, outcome);
        std::string list;
        for (auto k : kept)
            list += (list.empty() ? "" : ",") + std::to_string (k);

        std::cout << "FAIL " << target << " seed " << seed << ": " << outcome << "; the shortest sequence found (" << kept.size() << " of " << count
                  << " steps), replayed by --target " << target << " --run " << seed << " --steps " << count << " --keep " << list << ":\n";
        for (auto k : kept)
            std::cout << "  " << k << ". " << steps[(size_t) k].describe() << "\n";
    }

    std::cout << target << ": " << sequences << " sequences of " << count << " steps from seed " << firstSeed << ": " << failures << " failed" << std::endl;
    // The exit status is 1 if any sequence failed, otherwise 0.
    return failures == 0 ? 0 : 1;
}
