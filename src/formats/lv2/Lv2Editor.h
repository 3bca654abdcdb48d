#pragma once

#include "formats/lv2/ProgramLink.h"
#include "plugin/PluginProcessor.h"

#include <functional>
#include <optional>

/** Zelmor's editor as an LV2 UI, which reaches the plugin only as the LV2 UI interface allows:
    port values and messages, through the host. So it works in hosts that run it in another
    thread, or another process, than the plugin.

    It keeps a processor of its own that plays nothing, the editor's model: its parameters
    follow the plugin's ports, and it holds the program, the preset list and the undo history
    exactly as in the other formats. A knob the user turns reaches the host as a port change
    (which the host may record as automation), with the start and end of the gesture where the
    host listens for them; a port the host moves moves the knob. Loading a preset, resetting,
    randomising, undoing: each is a set of port changes, and the program they make is told to
    the plugin (ProgramLink), which keeps it in its state. A program the plugin restored (a
    session, a preset the host applied) comes back the same way.
*/
class Lv2Editor final : public juce::Component,
                        private juce::AudioProcessorListener,
                        private juce::ComponentListener
{
public:
    /** What the editor hands the host: a value for a port (protocol 0, a float) or a message
        (protocol atom:eventTransfer, an atom); and the start or end of a gesture on a port. */
    using Write = std::function<void (std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* data)>;
    using Touch = std::function<void (std::uint32_t port, bool grabbed)>;
    using Resize = std::function<void (int width, int height)>;

    Lv2Editor (const LV2_URID_Map& map, OrvantiAudioProcessor::EditorFactory makeEditor, Write write, Touch touch, Resize resize);
    ~Lv2Editor() override;

    /** A port's value or a message from the plugin, as the host hands them on. */
    void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* data);

    /** What the editor does at each of the host's idle calls (the message loop runs there too):
        asks for the plugin's program once, sends the program when it changed here, a chunk at a
        time. */
    void idle();

    /** The host asks for a size. */
    void setSizeFromHost (int width, int height);

    [[nodiscard]] OrvantiAudioProcessor& getProcessor() noexcept { return processor; }
    [[nodiscard]] juce::AudioProcessorEditor* getEditor() noexcept { return editor.get(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void resized() override;

    /** How long, after it opened, the editor waits for the plugin's program before it takes the
        host's port changes as edits anyway (a host that carries no messages). */
    static constexpr int waitForProgramMilliseconds = 2000;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override;

    void takeMessage (const LV2_Atom& atom);
    /** The plugin's program, as it arrived: its text, and its values where the host has not
        said otherwise. */
    void takePluginProgram();
    void setFromHost (std::size_t row, float value, bool asPartOfAProgram);
    void writeValue (std::size_t row, float value);
    void writeMessage (const std::function<bool (LV2_Atom_Forge&)>& forgeIt);
    void startSendingProgram();

    OrvantiAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const Write write;
    const Touch touch;
    const Resize resize;
    LV2_URID_Map map;
    ProgramLink::Urids urids;

    // What the host said each port holds (nothing until it says).
    std::array<std::optional<float>, Parameters::numParameters> hostValues {};
    bool settingFromHost = false, resizingFromHost = false, asked = false, synchronised = false;
    juce::uint32 knownRevision = 0;
    juce::uint32 openedAt = juce::Time::getMillisecondCounter(), lastIdle = openedAt;

    ProgramLink::Receiver receiver;
    ProgramLink::Sender sender;
    ProgramLink::Expectations expectations;
    std::vector<char> sending;
    std::vector<std::uint64_t> messageBuffer = std::vector<std::uint64_t> (Lv2Ports::messageBufferBytes / 8);
    // Serials of the programs sent from here: they start at random, so that the plugin's word on
    // what an editor before this one sent is never taken for an answer to this one.
    std::uint32_t nextSerial = (std::uint32_t) juce::Random::getSystemRandom().nextInt (1 << 30) + 1, lastSent = 0;

    JUCE_DECLARE_NON_COPYABLE (Lv2Editor)
};
