#pragma once

#include "formats/lv2/LatestValue.h"
#include "formats/lv2/ProgramLink.h"
#include "plugin/PluginProcessor.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <functional>
#include <mutex>
#include <optional>

/** Zelmor as an LV2 plugin: the processor behind LV2's ports (Lv2Ports.h).

    Hosts set the parameters through control ports and keep their values; the plugin's state
    keeps the program (name, description, factory program) with its values. A value reaches the
    processor as a host's value does in every format (OrvantiAudioProcessor::setParameterValue):
    checked, handed to the audio thread, marking the program edited. The host's bypass is the
    "enabled" port, which takes the processor's own bypass path; the meters and the latency are
    output ports. The editor (Lv2Editor) talks to the plugin through the ports and ProgramLink's
    messages only, so it works in hosts that run it apart from the plugin.

    Nothing is required of the host: with its URID map the plugin keeps state and talks to its
    editor, with its options it prepares for the largest block the host announces (in whichever
    integer width it sends), and without them it serves blocks of any size in pieces of its own.
    run() allocates nothing and waits for nobody.
*/
class Lv2Dsp final
{
public:
    /** What the plugin takes from the features a host offers. */
    struct Features
    {
        const LV2_URID_Map* map = nullptr;
        std::optional<std::int64_t> maxBlockLength, nominalBlockLength;
    };

    /** The features the plugin uses, from a host's list (which may lack any of them). */
    [[nodiscard]] static Features readFeatures (const LV2_Feature* const* features);

    /** Whether the processor works at a rate. */
    [[nodiscard]] static bool supportsRate (double sampleRate) noexcept;

    Lv2Dsp (double sampleRate, const Features& features);
    ~Lv2Dsp();

    void connect (std::uint32_t port, void* data) noexcept;
    void activate();
    void run (std::uint32_t frames) noexcept;
    void deactivate();

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    /** What the message thread does for the plugin every few milliseconds: takes up a program
        the editor sent, tells the editor of a program that changed here. */
    void takeMessageThreadWork();

    [[nodiscard]] OrvantiAudioProcessor& getProcessor() noexcept { return *processor; }
    [[nodiscard]] int getPreparedBlockSize() const noexcept { return blockSize; }

private:
    /** A program the editor sent: its text in storage sized once (its untouched pages cost no
        memory), for the audio thread to fill. */
    struct EditorProgram
    {
        std::unique_ptr<char[]> text { new char[ProgramLink::maxTextBytes] };
        std::uint32_t size = 0, serial = 0;
        std::int32_t factoryProgram = -1;
    };

    /** The program as the plugin tells the editor of it, built off the audio thread, with the
        serial of the editor's program it had taken up then. */
    struct PluginProgram
    {
        std::vector<char> text;
        std::int32_t factoryProgram = -1;
        std::uint32_t acknowledged = 0;
    };

    /** Holds the strongest reading of the last window for a meter port. It starts at the
        reading of nothing happening (no level, no reduction), which a host shows at rest. */
    template <typename Stronger>
    struct PeakHold
    {
        explicit PeakHold (float restingReading) noexcept : neutral (restingReading) {}

        float take (float reading, std::uint32_t frames, std::uint32_t window) noexcept;
        void reset() noexcept
        {
            previous = current = neutral;
            elapsed = 0;
        }

        float neutral, previous = neutral, current = neutral;
        std::uint32_t elapsed = 0;
    };

    void takeEditorMessages() noexcept;
    void takeControlPorts() noexcept;
    void processAudio (std::uint32_t frames) noexcept;
    void writeOutputPorts (std::uint32_t frames) noexcept;
    void writeNotifications (std::uint32_t frames) noexcept;
    void startTellingTheEditor() noexcept;

    /** The current values, and the host's port values, in the table's order. */
    [[nodiscard]] ProgramLink::Values currentValues() const noexcept;
    [[nodiscard]] ProgramLink::Values portValues() const noexcept;

    /** Makes the program as it stands the one the editor is told of. Not the audio thread. */
    void publishProgram();
    /** Takes up the latest program the editor sent, if any. Not the audio thread. */
    void takeEditorProgram();
    /** Restores a state block; false (and nothing changed) when it is unusable. */
    bool load (const juce::MemoryBlock& block);

    //==============================================================================
    const double sampleRate;
    const int blockSize;
    std::unique_ptr<OrvantiAudioProcessor> processor;
    std::optional<ProgramLink::Urids> urids;
    LV2_URID atomString = 0, atomInt = 0, programKey = 0, legacyStateKey = 0, legacyProgramKey = 0;

    // The ports, as the host connected them.
    std::array<const float*, 2> audioIn {};
    std::array<float*, 2> audioOut {};
    std::array<const float*, Parameters::numParameters> parameterPorts {};
    const float* enabledPort = nullptr;
    float* latencyPort = nullptr;
    float* outputLevelPort = nullptr;
    float* gainReductionPort = nullptr;
    const LV2_Atom_Sequence* controlPort = nullptr;
    LV2_Atom_Sequence* notifyPort = nullptr;

    // The host's port values as seen last (bit for bit, so that a NaN is one value), starting
    // at the defaults the Turtle gives: a port the host never moves holds no news.
    std::array<std::uint32_t, Parameters::numParameters> lastPortBits {};

    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer noMidi;
    bool prepared = false;
    PeakHold<std::greater<float>> levelHold { 0.0f };
    PeakHold<std::less<float>> reductionHold { 1.0f };
    std::uint32_t meterWindow = 0;

    // The editor's programs coming in (the audio thread puts them together, the message thread
    // takes them up) and the plugin's going out (built off the audio thread, sent from it).
    ProgramLink::Receiver receiver;
    ProgramLink::Expectations expectations;
    LatestValue<EditorProgram> fromEditor;
    LatestValue<PluginProgram> toEditor;
    std::mutex takingFromEditor, publishingToEditor;
    ProgramLink::Sender sender;
    LV2_Atom_Forge forge {};
    std::uint32_t nextSerial = 1, framesSinceChunk = 0, chunkInterval = 480;
    std::atomic<std::uint32_t> takenFromEditor { 0 };
    std::atomic<bool> editorAsked { false };
    std::atomic<juce::uint32> publishedRevision { 0 };

    // Last: stopped first when the plugin goes.
    std::unique_ptr<MessageThreadPoller> messageThreadWork;

    JUCE_DECLARE_NON_COPYABLE (Lv2Dsp)
};
