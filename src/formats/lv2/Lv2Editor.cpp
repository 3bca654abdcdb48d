/*
 * Runs a processor of the editor's own that mirrors the plugin through the host alone. Port values
 * from the host set its parameters, and its own parameter changes go back out as port writes and
 * gesture touches. Messages on the notify port are put together by a ProgramLink::Receiver into
 * the plugin's program, which then replaces the shown name, description and values; Expectations
 * marks the port changes that follow as the program's, not edits. idle() must be called regularly:
 * it ages the expectations, asks once for the plugin's program, notices a program changed here by
 * its revision and sends it a chunk per call.
 */
#include "formats/lv2/Lv2Editor.h"

#include <lv2/atom/util.h>

#include <cmath>

namespace
{
    // Turns a meter port's dB reading into a linear gain; at or below the floor it is exactly 0,
    // so a resting meter shows nothing. For example, -20 dB gives 0.1 and -60 dB gives 0.
    float gainOf (float decibels) noexcept
    {
        return decibels <= Lv2Ports::meterFloorDecibels ? 0.0f : std::pow (10.0f, decibels / 20.0f);
    }
}

Lv2Editor::Lv2Editor (const LV2_URID_Map& hostMap, OrvantiAudioProcessor::EditorFactory makeEditor, Write writeToHost,
                      Touch touchInHost, Resize resizeInHost)
    : processor (std::move (makeEditor)),
      write (std::move (writeToHost)),
      touch (std::move (touchInHost)),
      resize (std::move (resizeInHost)),
      map (hostMap),
      urids (hostMap)
{
    // Taken before anything can change the program, so idle() sends a program only once the
    // revision moves away from this one.
    knownRevision = processor.presetsHandler.getRevision();
    // From here each parameter change in this processor reaches audioProcessorParameterChanged and
    // so the host.
    processor.addListener (this);

    // createEditor may give null, and resized, componentMovedOrResized and the destructor all
    // allow for that.
    editor.reset (processor.createEditor());

    if (editor != nullptr)
    {
        addAndMakeVisible (*editor);
        editor->addComponentListener (this);
        setSize (editor->getWidth(), editor->getHeight());
    }

    setOpaque (true);
}

Lv2Editor::~Lv2Editor()
{
    // Stops the callbacks that write to the host before the editor is taken down.
    processor.removeListener (this);

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        // The processor is told before its editor is deleted, as JUCE expects.
        processor.editorBeingDeleted (editor.get());
        editor = nullptr;
    }
}

//==============================================================================
void Lv2Editor::resized()
{
    if (editor == nullptr)
        return;

    // Keeps componentMovedOrResized, which setBoundsConstrained fires, from sending the host's own
    // size back to it.
    const juce::ScopedValueSetter<bool> fromHost (resizingFromHost, true);
    editor->setBoundsConstrained (getLocalBounds());
}

void Lv2Editor::setSizeFromHost (int width, int height)
{
    setSize (width, height);
}

void Lv2Editor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The editor changed its own size (its corner, its 100 % button): the host's window follows.
    if (! wasResized || resizingFromHost || editor == nullptr)
        return;

    setSize (editor->getWidth(), editor->getHeight());

    if (resize != nullptr)
        resize (editor->getWidth(), editor->getHeight());
}

//==============================================================================
void Lv2Editor::portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* data)
{
    if (data == nullptr)
        return;

    // Only the notify port carries messages, and only when there is room for at least an atom's
    // header.
    if (protocol == urids.atomEventTransfer && port == Lv2Ports::notify && size >= sizeof (LV2_Atom))
    {
        const auto& atom = *static_cast<const LV2_Atom*> (data);

        // The atom's declared body must fit in the bytes the host handed over, or the message is
        // dropped.
        if (sizeof (LV2_Atom) + atom.size <= size)
            takeMessage (atom);

        return;
    }

    // Anything else must be a plain float value (protocol 0).
    if (protocol != 0 || size != sizeof (float))
        return;

    const auto value = *static_cast<const float*> (data);

    if (const auto row = Lv2Ports::parameterRow (port); row >= 0)
    {
        // Remembered so that a program arriving later can tell the host's earlier value from the
        // program's.
        hostValues[(size_t) row] = value;

        // Until the plugin has told its program, the ports are the program being shown, not edits.
        setFromHost ((size_t) row, value, ! synchronised || expectations.isExpected ((size_t) row, value));
    }
    else if (port == Lv2Ports::outputLevel)
    {
        // The meters take the strongest reading since they last looked, as in every format.
        const auto gain = gainOf (value);
        // On a failed exchange current is reloaded, and the loop stops as soon as the stored level
        // is at least this gain, so the larger one is kept.
        auto current = processor.outputLevel.load();
        while (gain > current && ! processor.outputLevel.compare_exchange_weak (current, gain)) {}
    }
    else if (port == Lv2Ports::gainReduction)
    {
        // A reduction is a gain at or below 1, so the stronger reading is the smaller one and this
        // loop keeps the minimum.
        const auto gain = gainOf (value);
        auto current = processor.gainReduction.load();
        while (gain < current && ! processor.gainReduction.compare_exchange_weak (current, gain)) {}
    }
}

void Lv2Editor::setFromHost (std::size_t row, float value, bool asPartOfAProgram)
{
    // Makes audioProcessorParameterChanged ignore this change, so a value the host sent is never
    // written back to it.
    const juce::ScopedValueSetter<bool> fromHost (settingFromHost, true);
    const auto slot = Parameters::table[row].slot;

    if (asPartOfAProgram)
    {
        // Under ScopedLoad the value counts as part of a program being loaded, not as an edit
        // marking the program changed.
        const PresetsHandler::ScopedLoad loading (processor.presetsHandler);
        processor.setParameterValue (slot, value);
    }
    else
    {
        processor.setParameterValue (slot, value);
    }
}

void Lv2Editor::takeMessage (const LV2_Atom& atom)
{
    // objectOf refuses anything but an object; take reports completed only once the last chunk of
    // a program is in.
    const auto* message = ProgramLink::objectOf (atom, urids);

    if (message != nullptr && receiver.take (*message, urids).completed)
        takePluginProgram();
}

void Lv2Editor::takePluginProgram()
{
    const auto& header = receiver.getHeader();
    juce::String name, description;

    // The plugin speaks: from now on a port that moves is an edit (or a program's, as expected).
    synchronised = true;

    // Sent before the plugin had taken the program last made here, which replaces it there.
    if (lastSent != 0 && header.acknowledged != lastSent)
        return;

    // Text that is not exactly two strict UTF-8 parts drops the whole program, its values too.
    if (! ProgramLink::decodeText (receiver.getText(), header.textSize, name, description))
        return;

    // The plugin's values are the ports' when it sent them, but where the host holds others
    // (overrides), which the editor hands the host. Shown at once: a host need not tell an editor
    // of ports a preset moved (Qtractor does not); the port changes it does tell, if they come
    // later, are expected, not edits.
    ProgramLink::Values known {};

    for (size_t row = 0; row < known.size(); ++row)
    {
        // A row the host never reported counts as NaN, which equals nothing, so Expectations arms
        // it.
        known[row] = hostValues[row].value_or (std::numeric_limits<float>::quiet_NaN());
        setFromHost (row, header.values[row], true);

        // Bit `row` of overrides selects the rows handed to the host; overrides 0b101, for
        // example, writes rows 0 and 2.
        if ((header.overrides & (1u << row)) != 0)
            writeValue (row, header.values[row]);

        hostValues[row] = header.values[row];
    }

    // Rows whose new value differs from what the host held stay armed for
    // waitForProgramMilliseconds; the host's echo of exactly that value is then taken as the
    // program's.
    expectations.expect (header.values, known, waitForProgramMilliseconds);

    // An index outside the factory list becomes -1, meaning no factory program.
    const auto factory = juce::isPositiveAndBelow (header.factoryProgram, (int) FactoryPrograms::all().size()) ? header.factoryProgram : -1;
    processor.presetsHandler.programLoaded ({ name, description }, factory);

    // Told, not made here: nothing to tell the plugin back.
    knownRevision = processor.presetsHandler.getRevision();
}

//==============================================================================
void Lv2Editor::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    // Skips echoes of values the host set and indices beyond the parameter table.
    if (settingFromHost || ! juce::isPositiveAndBelow (index, Parameters::numParameters))
        return;

    const auto row = (size_t) index;
    const auto& parameter = processor.parameterOf (Parameters::table[row].slot);
    // Ports carry real-world values, so the normalised value is converted through the parameter's
    // range.
    const auto value = parameter.convertFrom0to1 (parameter.getValue());
    hostValues[row] = value;
    writeValue (row, value);
}

void Lv2Editor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // A host may offer no touch callback; then gestures are simply not reported.
    if (touch != nullptr && juce::isPositiveAndBelow (index, Parameters::numParameters))
        touch (Lv2Ports::parameterPort ((size_t) index), true);
}

void Lv2Editor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (touch != nullptr && juce::isPositiveAndBelow (index, Parameters::numParameters))
        touch (Lv2Ports::parameterPort ((size_t) index), false);
}

void Lv2Editor::writeValue (std::size_t row, float value)
{
    write (Lv2Ports::parameterPort (row), sizeof (float), 0, &value);
}

void Lv2Editor::writeMessage (const std::function<bool (LV2_Atom_Forge&)>& forgeIt)
{
    // The forge is built afresh on each call over messageBuffer, whose 64-bit elements give the
    // 8-byte alignment atoms need.
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    auto* buffer = reinterpret_cast<std::uint8_t*> (messageBuffer.data());
    lv2_atom_forge_set_buffer (&forge, buffer, messageBuffer.size() * sizeof (std::uint64_t));

    // False when nothing fits or nothing is left to send: nothing goes to the host.
    if (! forgeIt (forge))
        return;

    const auto* atom = reinterpret_cast<const LV2_Atom*> (buffer);
    // The whole atom, header plus body, goes to the control port.
    write (Lv2Ports::control, (std::uint32_t) sizeof (LV2_Atom) + atom->size, urids.atomEventTransfer, atom);
}

//==============================================================================
void Lv2Editor::idle()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the difference right across the millisecond counter's wrap, so
    // expectations age by real elapsed time.
    expectations.elapse (now - lastIdle);
    lastIdle = now;

    // One request in the editor's life; the plugin answers with its program.
    if (! asked)
    {
        asked = true;
        writeMessage ([this] (LV2_Atom_Forge& forge) { return ProgramLink::writeRequest (forge, urids); });
    }

    // With no program after the wait, host port changes are from now on treated as edits.
    if (! synchronised && now - openedAt > (juce::uint32) waitForProgramMilliseconds)
        synchronised = true;

    // The program changed here (a preset, a reset, a name, an edit mark): the plugin keeps it.
    if (const auto revision = processor.presetsHandler.getRevision(); revision != knownRevision)
    {
        knownRevision = revision;
        startSendingProgram();
    }

    // One chunk per idle call until the whole text is out.
    if (sender.isSending())
        writeMessage ([this] (LV2_Atom_Forge& forge) { return sender.writeNext (forge, urids, false); });
}

void Lv2Editor::startSendingProgram()
{
    auto& presets = processor.presetsHandler;
    // Held in a member because the sender keeps only a pointer to this text; it must stay
    // unchanged until the send is done.
    sending = ProgramLink::encodeText (presets.getCurrentPresetName(), presets.getCurrentpresetDescription());

    ProgramLink::Header header;
    // Remembered so that takePluginProgram ignores a program from the plugin that does not
    // acknowledge this serial.
    header.serial = lastSent = nextSerial++;
    header.factoryProgram = presets.getCurrentFactoryProgram();
    header.textSize = (std::uint32_t) sending.size();

    for (size_t row = 0; row < header.values.size(); ++row)
    {
        const auto& parameter = processor.parameterOf (Parameters::table[row].slot);
        // Sent in the real-world units the ports carry.
        header.values[row] = parameter.convertFrom0to1 (parameter.getValue());
    }

    sender.start (header, sending.data());
}
