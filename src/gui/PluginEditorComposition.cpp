/*
 * Builds the editor's unscaled content: the menu bar across the top, the control panel below it,
 * and a one-line text editor along the bottom that is both the description field and the tooltip
 * strip. Typing in the strip writes straight to the presets handler's current description. A 200
 * ms timer finds the component under the main mouse source and passes it to updateStrip. That
 * method shows the component's tooltip, or else the current description, and never replaces text
 * while the editor has keyboard focus.
 */
#include "gui/PluginEditorComposition.h"

namespace
{
    constexpr int stripPeriodMilliseconds = 200;
    const juce::Colour backgroundColour { 0xff191919 };
    const juce::Colour initialStripColour { 0x80ffffff };
}

//==============================================================================
PluginEditorComposition::PluginEditorComposition (OrvantiAudioProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (p), menuBar (p, state), panel (p, state)
{
    addAndMakeVisible (descriptionEditor);
    descriptionEditor.setMultiLine (false, true);
    descriptionEditor.setReturnKeyStartsNewLine (false);
    descriptionEditor.setReadOnly (false);
    descriptionEditor.setScrollbarsShown (false);
    descriptionEditor.setCaretVisible (true);
    descriptionEditor.setPopupMenuEnabled (false);
    // Bounded so that a saved program always stays well within what a state block may hold.
    descriptionEditor.setInputRestrictions (maxDescriptionLength);
    descriptionEditor.setColour (juce::TextEditor::textColourId, initialStripColour);
    descriptionEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    descriptionEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    descriptionEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    descriptionEditor.setText (juce::translate (PresetsHandler::defaultDescription), true);

    // Whatever the user types becomes the program's description.
    descriptionEditor.onTextChange = [this] {
        processor.presetsHandler.setCurrentpresetDescription (descriptionEditor.getText(), false);
    };
    descriptionEditor.setBounds (16, 270, 895, 25);

    addAndMakeVisible (panel);
    panel.setBounds (0, menuBarHeight, PluginGUI::width, PluginGUI::height);
    // The knobs' value bubbles become children of this whole composition rather than of the panel,
    // so a bubble near the panel's edge can spill over the menu bar or strip instead of being
    // clipped.
    panel.showValueBubblesIn (*this);

    addAndMakeVisible (menuBar);
    menuBar.setBounds (0, 0, width, menuBarHeight);

    startTimer (stripPeriodMilliseconds);
    setSize (width, height);
}

PluginEditorComposition::~PluginEditorComposition()
{
    // Members are destroyed before the Timer base, so stopping here keeps a late tick from
    // reaching a destroyed editor.
    stopTimer();
}

void PluginEditorComposition::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

juce::String PluginEditorComposition::getTipFor (juce::Component& c)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        if (! c.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();

    return {};
}

void PluginEditorComposition::timerCallback()
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // Touch input has no hover, so it counts as nothing under the mouse and the strip falls back
    // to the description.
    auto* underMouse = mouse.isTouch() ? nullptr : mouse.getComponentUnderMouse();

    // The mouse over another window leaves the strip as it is.
    if (underMouse != nullptr && getParentComponent() != nullptr && underMouse->getPeer() != getPeer())
        return;

    updateStrip (underMouse);
}

void PluginEditorComposition::updateStrip (juce::Component* underMouse)
{
    const auto tip = underMouse != nullptr ? getTipFor (*underMouse) : juce::String();
    const bool stripHasFocus = descriptionEditor.hasKeyboardFocus (true);

    if (tip.isNotEmpty())
    {
        // Two knobs sharing one tooltip text still count as a change when the mouse moves between
        // them, because the component differs.
        const bool changed = tip != lastTip || underMouse != lastComponentUnderMouse;
        lastComponentUnderMouse = underMouse;
        lastTip = tip;

        // A tooltip ends an edit in progress.
        if (stripHasFocus)
            descriptionEditor.giveAwayKeyboardFocus();

        if (changed)
        {
            descriptionEditor.setColour (juce::TextEditor::textColourId, tipColour);
            // Sent without a change message, so onTextChange stays silent and the tooltip is never
            // stored as the description.
            descriptionEditor.setText (tip, false);
        }

        return;
    }

    const auto description = processor.presetsHandler.getCurrentpresetDescription();
    const bool changed = description != lastTip || underMouse != lastComponentUnderMouse;
    lastComponentUnderMouse = underMouse;
    // Cleared so that the next tooltip compares as new.
    lastTip = {};

    // Text being typed is never overwritten.
    if (stripHasFocus || ! changed)
        return;

    descriptionEditor.setColour (juce::TextEditor::textColourId, descriptionColour);
    descriptionEditor.setText (description, false);
}
