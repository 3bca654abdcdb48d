/*
 * Builds the editor's top strip: a look and feel that veils pressed keys, and a bar of text-less
 * buttons laid at fixed pixel positions over embedded SVG artwork. buttonClicked drives the undo
 * manager, the processor's presets handler, the file choosers and the preset pop-up menu. While
 * the bar is connected, the handler calls presetNameChanged to update the name label. populateMenu
 * rebuilds the menu from disk; it runs at construction and after every load or save.
 */
#include "gui/MenuBar.h"

#include "state/FS.h"
#include "state/UserFiles.h"

#include <BinaryData.h>

namespace
{
    // Its alpha byte is zero, so an unpressed button's background fill is invisible and the
    // artwork behind it shows through.
    const juce::Colour transparentKey { 0x00a45c94 };

    std::unique_ptr<juce::Drawable> artwork (const void* data, int size)
    {
        return juce::Drawable::createFromImageData (data, (size_t) size);
    }

    void drawSheet (juce::Graphics& g, juce::Drawable* sheet, juce::Rectangle<float> area, juce::RectanglePlacement placement)
    {
        if (sheet != nullptr)
            sheet->drawWithin (g, area, placement, 1.0f);
    }
}

//==============================================================================
MenuLookAndFeel::MenuLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, veil);
}

void MenuLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                            bool, bool shouldDrawButtonAsDown)
{
    // The whole button is filled, so a pressed key is veiled edge to edge; otherwise it gets its
    // own colour, the transparent key.
    g.setColour (shouldDrawButtonAsDown ? veil : backgroundColour);
    g.fillRect (0, 0, button.getWidth(), button.getHeight());
}

//==============================================================================
MenuBar::MenuBar (OrvantiAudioProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (p), valueTreeState (state)
{
    setName ("Menu bar");

    // The name given is the component's name only. The visible text is cleared, so each key shows
    // just the artwork painted behind it.
    auto makeButton = [this] (const char* name) {
        auto button = std::make_unique<juce::TextButton> (name);
        addAndMakeVisible (*button);
        button->setButtonText ({});
        button->addListener (this);
        button->setColour (juce::TextButton::buttonColourId, transparentKey);
        return button;
    };

    undoButton = makeButton ("Undo button");
    redoButton = makeButton ("Redo button");

    presetNameLabel = std::make_unique<juce::Label> ("Name label", juce::translate ("Default program"));
    addAndMakeVisible (*presetNameLabel);
    presetNameLabel->setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    presetNameLabel->setJustificationType (juce::Justification::centred);
    presetNameLabel->setEditable (false, false, false);
    presetNameLabel->setColour (juce::Label::textColourId, juce::Colours::grey);

    previousButton = makeButton ("Previous button");
    nextButton = makeButton ("Next button");
    loadButton = makeButton ("Load button");
    saveButton = makeButton ("Save button");
    helpButton = makeButton ("Help button");
    presetsButton = makeButton ("Presets button");

    undoRedoArt = artwork (BinaryData::menuBar_undoRedo_svg, BinaryData::menuBar_undoRedo_svgSize);
    presetArt = artwork (BinaryData::menuBar_presets_svg, BinaryData::menuBar_presets_svgSize);
    frameArt = artwork (BinaryData::menuBar_box_svg, BinaryData::menuBar_box_svgSize);

    undoButton->setTooltip ("Undo last action");
    redoButton->setTooltip ("Redo last undone action");
    loadButton->setTooltip ("Load preset from XML file");
    saveButton->setTooltip ("Save preset to XML file (the file name will be copied to the preset metadata as preset name)");
    helpButton->setTooltip ("Open user guide (if present in the user documents folder)");
    presetsButton->setTooltip ("Show presets list (if present in the user documents folder)");

    // Connecting before the menu is built lets the handler report the current preset name to the
    // label straight away.
    processor.presetsHandler.connectEditor (this);
    populateMenu();

    setLookAndFeel (&menuLookAndFeel);
    presetMenu.setLookAndFeel (&menuLookAndFeel);

    // Fixed pixel layout across a 980-pixel-wide strip. resized does nothing, so any scaling has
    // to come from the parent.
    undoButton->setBounds (0, 1, 60, 28);
    redoButton->setBounds (60, 1, 60, 28);
    presetNameLabel->setBounds (120, 0, 546, 30);
    previousButton->setBounds (739, 1, 40, 28);
    nextButton->setBounds (779, 1, 40, 28);
    loadButton->setBounds (819, 1, 60, 28);
    saveButton->setBounds (879, 1, 60, 28);
    helpButton->setBounds (940, 1, 40, 28);
    presetsButton->setBounds (659, 1, 80, 28);
}

MenuBar::~MenuBar()
{
    // Disconnects first, so the handler stops calling presetNameChanged on a bar that is being
    // destroyed.
    processor.presetsHandler.disconnectEditor();
    // The look-and-feel pointers are cleared before the member menuLookAndFeel is destroyed,
    // because JUCE expects a look and feel to be unused when it is deleted.
    setLookAndFeel (nullptr);
    presetMenu.setLookAndFeel (nullptr);
}

void MenuBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // The undo/redo and preset artwork is centred and may only shrink, never grow. The frame, in
    // contrast, is stretched over the whole strip.
    const auto unscaled = juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    drawSheet (g, undoRedoArt.get(), { -1.0f, -1.0f, 122.0f, 32.0f }, unscaled);
    drawSheet (g, presetArt.get(), { 658.0f, -1.0f, 322.0f, 32.0f }, unscaled);
    drawSheet (g, frameArt.get(), { 0.0f, 0.0f, 980.0f, 30.0f }, juce::RectanglePlacement::stretchToFit);
}

void MenuBar::presetNameChanged (const juce::String& newName)
{
    presetNameLabel->setText (newName, juce::sendNotification);
}

void MenuBar::populateMenu()
{
    auto& handler = processor.presetsHandler;
    // Factory banks are written and the list reread before building, so the menu matches the
    // preset folders as they are now.
    handler.writeFactoryBanks();
    handler.refreshPresetList();

    // One sub-menu per bank; item ID k stands for entry k - 1 of the list.
    presetMenu.clear();
    const auto& presets = handler.getPresets();

    for (const auto& bank : handler.getBanks())
    {
        juce::PopupMenu bankMenu;

        // Scans the whole list for each bank. For presets [A in X, B in Y, C in X], sub-menu X
        // gets IDs 1 and 3 and sub-menu Y gets ID 2. ID 0 is never used, because JUCE returns 0
        // for a dismissed menu.
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].bank == bank)
                bankMenu.addItem ((int) i + 1, presets[i].name, true, false);

        presetMenu.addSubMenu (bank, bankMenu, true);
    }

    presetMenu.addSeparator();
    presetMenu.addItem (randomizeItem, "Randomize", true, false);
    presetMenu.addItem (defaultItem, "Default", true, false);
}

//==============================================================================
void MenuBar::buttonClicked (juce::Button* button)
{
    auto& presets = processor.presetsHandler;

    if (button == undoButton.get())
    {
        valueTreeState.undoManager->undo();
    }
    else if (button == redoButton.get())
    {
        valueTreeState.undoManager->redo();
    }
    else if (button == previousButton.get())
    {
        presets.loadPrev();
    }
    else if (button == nextButton.get())
    {
        presets.loadNext();
    }
    else if (button == loadButton.get())
    {
        // The chooser is modal and blocks until the user picks a file or cancels.
        juce::FileChooser chooser ("Select preset to load...", presets.getLastLocation(), "*.xml", true, false, nullptr);

        if (chooser.browseForFileToOpen())
            presets.loadChosenFile (chooser.getResult());

        // The menu is rebuilt even after a cancel. After a save, this is what makes the new file
        // appear in it.
        populateMenu();
    }
    else if (button == saveButton.get())
    {
        juce::FileChooser chooser ("Select save position...", presets.getLastLocation(), "*.xml", true, false, nullptr);

        if (chooser.browseForFileToSave (true))
            presets.saveToChosenFile (chooser.getResult());

        // Rebuilds the menu so a file just saved into a preset folder shows up.
        populateMenu();
    }
    else if (button == helpButton.get())
    {
        const auto manual = UserFiles::manualToOpen (FS::installedManual());

        if (manual.existsAsFile())
            juce::Process::openDocument (manual.getFullPathName(), {});
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Zelmor",
                                                    "The user manual could not be written to\n" + FS::userManual.getFullPathName());
    }
    else if (button == presetsButton.get())
    {
        // showAt is modal and returns the chosen item ID, or 0 if the menu is dismissed.
        handlePresetMenuResult (presetMenu.showAt (presetsButton.get()));
    }
}

void MenuBar::handlePresetMenuResult (int result)
{
    // 0 and any negative value other than the two fixed items do nothing. A positive ID k loads
    // entry k - 1, matching how populateMenu numbered the items.
    if (result == randomizeItem)
        processor.randomizeParameters();
    else if (result == defaultItem)
        processor.resetParameters();
    else if (result > 0)
        processor.presetsHandler.loadPreset (result - 1);
}
