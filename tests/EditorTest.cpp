// The editor as a whole: layout, bindings, undo, scaling and its settings file, the description
// strip, the menu bar's actions and the save mends. Runs with HOME pointing at a folder of the
// build and the settings folder moved there too, so nothing of the user's is touched.

#include "gui/EditorSettings.h"
#include "gui/ResizeableAudioProcessorEditor.h"
#include "TestEnvironment.h"
#include "TestGui.h"
#include "TestProcessor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    // HOME is read once, at static initialisation; SetUp refuses to run unless its folder is named
    // "test-home".
    const juce::File testHome { juce::SystemStats::getEnvironmentVariable ("HOME", {}) };

    juce::Component* childNamed (juce::Component& parent, const juce::String& name)
    {
        // Only direct children are searched, and the first one with the name wins; callers get
        // nullptr when there is none.
        for (auto* child : parent.getChildren())
            if (child->getName() == name)
                return child;
        return nullptr;
    }

    void pumpMessages (int milliseconds = 250)
    {
        // Runs the message loop so that timers and asynchronous callbacks the editor queues get
        // handled before the next check.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** What the X server shows in an area of the screen: a screenshot, as a user would see it. */
    juce::Image screenshot (juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        auto* display = XOpenDisplay (nullptr);

        // With no X display the image stays cleared to black, so comparisons with it fail instead
        // of crashing.
        if (display == nullptr)
            return image;

        if (auto* shot = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                    (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
        {
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    // The pixel value is read as red, green and blue in bits 16–23, 8–15 and 0–7.
                    const auto pixel = XGetPixel (shot, x, y);
                    image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
                }

            XDestroyImage (shot);
        }

        XCloseDisplay (display);
        return image;
    }

    class EditorTest : public ::testing::Test
    {
    protected:
        juce::File settingsFolder = testHome.getChildFile ("editor-settings");

        void SetUp() override
        {
            // The folders below are deleted, so they must never lie in a real home.
            ASSERT_EQ (testHome.getFileName(), "test-home") << "HOME must point at the test folder";
            settingsFolder.deleteRecursively();
            ASSERT_TRUE (settingsFolder.createDirectory());
            // The editor reads its settings folder from this static, so it is set before any
            // editor opens.
            EditorSettings::folderName = settingsFolder.getFullPathName();
            processor = test::makePrepared (48000.0, 512);
        }

        void TearDown() override
        {
            // The editor goes before the processor, because it refers to it.
            closeEditor();
            processor.reset();
            settingsFolder.deleteRecursively();
            // The company folder holds preset files that the tests write, such as the factory bank
            // below, so it is wiped too.
            FS::companyPath.deleteRecursively();
        }

        ResizeableAudioProcessorEditor& openEditor()
        {
            // Each call makes a new editor, which reads whatever ratio is stored in the settings
            // file at that moment.
            editor = std::make_unique<ResizeableAudioProcessorEditor> (*processor, processor->valueTreeState);
            return *editor;
        }

        void closeEditor()
        {
            // The processor is told before the editor is destroyed, not after.
            if (editor != nullptr)
                processor->editorBeingDeleted (editor.get());
            editor.reset();
        }

        juce::File settingsFile() const { return settingsFolder.getChildFile ("Zelmor.settings"); }

        double storedRatio()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "Zelmor";
            options.filenameSuffix = "settings";
            options.folderName = settingsFolder.getFullPathName();
            options.commonToAllUsers = true;
            // Reads the file independently of the editor; -1 means no ratio is stored.
            return juce::PropertiesFile (options).getDoubleValue ("sizeRatio", -1.0);
        }

        void storeRatio (const juce::String& text)
        {
            // Writes the file directly in the XML shape of a properties file, so any text can
            // reach the editor's reader.
            settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                            "  <VALUE name=\"sizeRatio\" val=\""
                                            + text + "\"/>\n</PROPERTIES>\n");
        }

        std::unique_ptr<OrvantiAudioProcessor> processor;
        std::unique_ptr<ResizeableAudioProcessorEditor> editor;
    };

    /** A child's area in its parent, with any turn of the child applied. */
    juce::Rectangle<float> areaOf (juce::Component& child)
    {
        // The product name is turned, so its bounds alone would not give the area it covers.
        return child.getBounds().toFloat().transformedBy (child.getTransform());
    }

    /** Pairs of children of a parent whose areas overlap, by name. */
    std::vector<std::pair<juce::String, juce::String>> overlaps (juce::Component& parent)
    {
        std::vector<std::pair<juce::String, juce::String>> result;
        for (int i = 0; i < parent.getNumChildComponents(); ++i)
            for (int j = i + 1; j < parent.getNumChildComponents(); ++j)
                if (areaOf (*parent.getChildComponent (i)).reduced (0.01f).intersects (areaOf (*parent.getChildComponent (j))))
                    result.emplace_back (parent.getChildComponent (i)->getName(), parent.getChildComponent (j)->getName());
        return result;
    }

    /** The name of the panel's control for each parameter, as UI scripts and these tests find
        it. Keyed by slot and checked: a new parameter does not compile until it has a row. */
    struct ControlName
    {
        Parameters::Slot slot;
        const char* name;

        [[nodiscard]] const char* id() const { return Parameters::definitionOf (slot).id; }
    };

    // The names stand as the panel gives them, "impedence" and "comp amount" included.
    constexpr ControlName controlOf[] = {
        { Parameters::transformerSlot, "transformerActive" },
        { Parameters::bypassSlot, "bypass" },
        // clang-format off
        { Parameters::softSlot, "Soft saturation" },          { Parameters::linkSlot, "chLink" },
        { Parameters::tuningSlot, "transformerTune" },        { Parameters::impedanceSlot, "impedence" },
        { Parameters::saturationSlot, "saturation" },         { Parameters::capsSlot, "powerCap" },
        { Parameters::biasSlot, "biasCap" },                  { Parameters::blendSlot, "dryWet" },
        { Parameters::lowCutSlot, "hpf" },                    { Parameters::airSlot, "air" },
        { Parameters::liftSlot, "lift" },                     { Parameters::outSlot, "outGain" },
        { Parameters::thresholdSlot, "threshold" },           { Parameters::amountSlot, "comp amount" },
        { Parameters::releaseSlot, "release" },               { Parameters::attackSlot, "attack" },
    };
    // clang-format on

    static_assert (Parameters::holdsEachSlotOnce (controlOf), "every parameter has a control on the panel");
}

//==============================================================================
TEST_F (EditorTest, TheLayoutHoldsTogetherAtEveryScale)
{
    auto& view = openEditor();
    auto& composition = view.getComposition();

    // Everything lies inside its parent: the strips and the panel in the editor's content, every
    // control, meter and label in the panel or the menu bar (the product name turned upwards
    // along the panel's left edge too).
    for (auto* parent : { static_cast<juce::Component*> (&composition), static_cast<juce::Component*> (&composition.getPanel()),
                          static_cast<juce::Component*> (&composition.getMenuBar()) })
        for (auto* child : parent->getChildren())
            EXPECT_TRUE (parent->getLocalBounds().toFloat().expanded (0.01f).contains (areaOf (*child)))
                << child->getName() << " at " << areaOf (*child).toString() << " outside " << parent->getName();

    // Nothing covers anything else, but the one overlap the design has: the menu bar's presets
    // key reaches over the end of the program's name.
    using Pairs = std::vector<std::pair<juce::String, juce::String>>;
    // Neither the editor's content nor the panel may have any overlapping pair.
    EXPECT_EQ (overlaps (composition), Pairs());
    EXPECT_EQ (overlaps (composition.getPanel()), Pairs());
    EXPECT_EQ (overlaps (composition.getMenuBar()), Pairs ({ { "Name label", "Presets button" } }));

    // One control per parameter: eighteen of them, each bound to a parameter of its own.
    juce::StringArray bound;
    // Every Slider or Button on the panel is counted, so any extra one breaks the count just as a
    // missing one does.
    for (auto* child : composition.getPanel().getChildren())
        if (dynamic_cast<juce::Slider*> (child) != nullptr || dynamic_cast<juce::Button*> (child) != nullptr)
            bound.add (child->getName());
    EXPECT_EQ (bound.size(), Parameters::numParameters);
    for (const auto& control : controlOf)
        EXPECT_TRUE (bound.contains (control.name)) << control.id();

    // The whole design scales with the editor: every child keeps its place, in proportion.
    std::map<juce::Component*, juce::Rectangle<int>> atFullSize;
    for (auto* child : composition.getPanel().getChildren())
        atFullSize[child] = view.getLocalArea (child, child->getLocalBounds());

    for (const auto scale : { 0.5f, 1.5f, 2.0f })
    {
        // 980 × 295 is the full-size design. Positions are compared against the full-size ones
        // times the scale, within 1 to 1.5 pixels for rounding.
        view.setSize (juce::roundToInt (980.0f * scale), juce::roundToInt (295.0f * scale));
        for (auto [child, full] : atFullSize)
        {
            const auto scaled = view.getLocalArea (child, child->getLocalBounds());
            EXPECT_NEAR ((float) scaled.getX(), (float) full.getX() * scale, 1.0f) << child->getName() << " at " << scale;
            // Right and bottom edges get the wider tolerance, since they add the rounding of the
            // size to that of the position.
            EXPECT_NEAR ((float) scaled.getRight(), (float) full.getRight() * scale, 1.5f) << child->getName() << " at " << scale;
            EXPECT_NEAR ((float) scaled.getBottom(), (float) full.getBottom() * scale, 1.5f) << child->getName() << " at " << scale;
        }
    }
}

TEST_F (EditorTest, EveryParameterIsBoundToItsControlBothWays)
{
    auto& panel = openEditor().getComposition().getPanel();

    for (const auto& named : controlOf)
    {
        const auto* id = named.id();
        SCOPED_TRACE (id);
        auto* control = childNamed (panel, named.name);
        ASSERT_NE (control, nullptr);
        auto* parameter = processor->valueTreeState.getParameter (id);
        const auto& range = parameter->getNormalisableRange();

        if (auto* button = dynamic_cast<juce::Button*> (control))
        {
            // Synchronous notification lets the control's binding write the parameter before the
            // check reads it.
            button->setToggleState (! button->getToggleState(), juce::sendNotificationSync);
            EXPECT_EQ (test::getParameter (*processor, id), button->getToggleState() ? 1.0f : 0.0f);
            // The reverse direction: the parameter is set to the opposite value and the button
            // must follow.
            test::setParameter (*processor, id, button->getToggleState() ? 0.0f : 1.0f);
            EXPECT_EQ (button->getToggleState(), test::getParameter (*processor, id) > 0.5f);
        }
        else
        {
            auto* slider = dynamic_cast<juce::Slider*> (control);
            ASSERT_NE (slider, nullptr);
            EXPECT_EQ (slider->getMaximum(), range.end);
            // The slider's range must end where the parameter's does; moving it to the end writes
            // that value, and setting the parameter to the start moves the slider back.
            slider->setValue (range.end, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (test::getParameter (*processor, id), range.end);
            test::setParameter (*processor, id, range.start);
            EXPECT_FLOAT_EQ ((float) slider->getValue(), range.start);
        }
    }
}

TEST_F (EditorTest, FreshPanelShowsTheDefaults)
{
    auto& panel = openEditor().getComposition().getPanel();
    // The lambda takes for granted that the named child exists and is a Slider.
    auto value = [&] (const char* name) { return dynamic_cast<juce::Slider*> (childNamed (panel, name))->getValue(); };

    // Attack and release show choice indices, and chLink shows 1 for linked.
    EXPECT_EQ (value ("attack"), 2.0);
    EXPECT_EQ (value ("release"), 1.0);
    EXPECT_EQ (value ("chLink"), 1.0);
    EXPECT_EQ (value ("Soft saturation"), 0.0);
    EXPECT_EQ (value ("transformerTune"), 18.5);

    auto* tune = dynamic_cast<juce::Slider*> (childNamed (panel, "transformerTune"));
    EXPECT_EQ (tune->getTextFromValue (tune->getValue()), "18.5 Hz");
    auto* impedance = dynamic_cast<juce::Slider*> (childNamed (panel, "impedence"));
    // Impedance is shown with two decimals.
    EXPECT_EQ (impedance->getTextFromValue (0.5), "0.50");
    EXPECT_EQ (tune->getDoubleClickReturnValue(), 18.5);
}

TEST_F (EditorTest, EachDragIsOneUndoStep)
{
    auto& composition = openEditor().getComposition();
    auto* gain = dynamic_cast<juce::Slider*> (childNamed (composition.getPanel(), "saturation"));
    auto& menuBar = composition.getMenuBar();
    auto* undo = dynamic_cast<juce::Button*> (childNamed (menuBar, "Undo button"));
    auto* redo = dynamic_cast<juce::Button*> (childNamed (menuBar, "Redo button"));

    auto drag = [&] (std::initializer_list<double> values) {
        // The scoped notification brackets the values in one gesture, so each drag makes one undo
        // step however many values it passes through.
        juce::Slider::ScopedDragNotification gesture (*gain);
        for (auto v : values)
            gain->setValue (v, juce::sendNotificationSync);
    };

    // Messages are pumped around each drag so that whatever the editor does asynchronously after a
    // gesture is done before the next one.
    pumpMessages();
    drag ({ 1.0, 3.0, 5.0 });
    pumpMessages();
    drag ({ 7.0, 10.0 });
    pumpMessages();
    // The "saturation" knob drives the parameter with id "gain".
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 10.0f);

    menuBar.buttonClicked (undo);
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 5.0f);
    menuBar.buttonClicked (undo);
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 0.0f);
    // A third undo, with nothing left, keeps the value at 0.
    menuBar.buttonClicked (undo); // nothing left to undo
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 0.0f);
    menuBar.buttonClicked (redo);
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "gain"), 5.0f);
    EXPECT_FLOAT_EQ ((float) gain->getValue(), 5.0f);
}

//==============================================================================
TEST_F (EditorTest, SizeButtonFollowsTheScale)
{
    auto& e = openEditor();
    struct Case
    {
        int w, h;
        const char* text;
        juce::Rectangle<int> bounds;
    };
    // The button is 45 × 22 times the scale, 20 pixels from the right edge at every scale, and its
    // bottom sits the scale in pixels above the editor's bottom, rounded: at 50 % that is 147 - 11
    // - 0.5 = 135.5, which rounds to 136.
    const Case cases[] = {
        { 490, 147, "50%", { 448, 136, 22, 11 } },
        { 980, 295, "100%", { 915, 272, 45, 22 } },
        { 1960, 590, "200%", { 1850, 544, 90, 44 } },
        { 1470, 442, "150%", { 1470 - 68 - 20, juce::roundToInt (442.0f - 33.0f - 1.5f), 68, 33 } },
    };

    for (const auto& c : cases)
    {
        e.setSize (c.w, c.h);
        EXPECT_EQ (e.getResetSizeButton().getButtonText(), c.text);
        EXPECT_EQ (e.getResetSizeButton().getBounds(), c.bounds) << c.text;
        // The composition's scale follows the width, taken over 980.
        EXPECT_EQ (e.getComposition().getTransform(), juce::AffineTransform::scale ((float) c.w / 980.0f));
    }

    e.buttonClicked (&e.getResetSizeButton());
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 980, 295));
}

TEST_F (EditorTest, ScaleIsRememberedAndAStoredRatioIsMadeUsable)
{
    openEditor().setSize (1470, 442);
    closeEditor();
    // Closing the editor stores the ratio it was last sized to.
    EXPECT_DOUBLE_EQ (storedRatio(), 1.5);
    EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, 1470, 442));
    closeEditor();

    // A damaged file (not UTF-8) is set aside under another name, and the editor opens at 100 %.
    const char damaged[] = "<PROPERTIES><VALUE name=\"sizeRatio\" val=\"1.5\xff\xfe\"/>";
    // The terminating NUL of the array is left out of the file.
    settingsFile().replaceWithData (damaged, sizeof (damaged) - 1);
    EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, 980, 295));
    closeEditor();
    // The unreadable file is kept, renamed with ".unreadable" appended, rather than deleted.
    EXPECT_TRUE (settingsFolder.getChildFile ("Zelmor.settings.unreadable").existsAsFile());

    // So is one that would send JUCE's XML parser round in circles (found by fuzzing).
    settingsFile().replaceWithText ("<PROPERTIES><VALUPE<ncoding=\"UT+F-7<?xmlv e\"?>'\n<TRrsion=\"1.0\" eORTIES><VALUE namPERTnIE");
    // Whatever the text, the editor opens at full size.
    EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, 980, 295));
    closeEditor();

    // A large file of the shape JUCE writes opens (its check once exhausted the stack from about
    // 30 KB on); one larger than any settings file of ours is set aside without being parsed.
    for (const auto& [entries, opens] : { std::pair { 800, true }, std::pair { 20000, false } })
    {
        // 800 entries of the shape that a properties file holds must still open at 1.5; 20000 must
        // be set aside, so the editor opens at 980.
        std::string text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");
        for (int i = 0; i < entries; ++i)
            text += "  <VALUE name=\"key" + std::to_string (i) + "\" val=\"" + std::to_string (i) + "\"/>\n";
        text += "  <VALUE name=\"sizeRatio\" val=\"1.5\"/>\n</PROPERTIES>\n";
        settingsFile().replaceWithData (text.data(), text.size());

        EXPECT_EQ (openEditor().getWidth(), opens ? 1470 : 980) << text.size() << " bytes";
        closeEditor();
    }

    struct Case
    {
        const char* stored;
        int w, h;
    };
    // Out-of-range ratios are clamped: 0, -3 and 0.1 open at 50 %, 7.5 at 200 %, and values that
    // are not numbers or not finite open at 100 %. 1.2345 opens at 1209 × 364.
    const Case cases[] = {
        { "1.2345", 1209, 364 },
        { "0", 490, 147 },
        { "-3", 490, 147 },
        { "0.1", 490, 147 },
        { "7.5", 1960, 590 },
        { "nan", 980, 295 },
        { "inf", 980, 295 },
        { "rubbish", 980, 295 },
    };

    for (const auto& c : cases)
    {
        storeRatio (c.stored);
        EXPECT_EQ (openEditor().getBounds(), juce::Rectangle<int> (0, 0, c.w, c.h)) << c.stored;
        closeEditor();
        // What is stored after closing is the width actually used over 980, worked in float, not
        // the text that was read.
        EXPECT_DOUBLE_EQ (storedRatio(), (double) ((float) c.w / 980.0f)) << c.stored;
    }
}

//==============================================================================
TEST_F (EditorTest, StripShowsTooltipsDimAndTheDescriptionBrighter)
{
    auto& composition = openEditor().getComposition();
    auto& strip = composition.getDescriptionEditor();
    auto* knob = childNamed (composition.getPanel(), "hpf");

    // A control shows its tooltip in the tip colour; nullptr shows the program's description in
    // the description colour.
    composition.updateStrip (knob);
    EXPECT_EQ (strip.getText(), "Low-cut frequency (off when set to 20 Hz).");
    EXPECT_EQ (strip.findColour (juce::TextEditor::textColourId), PluginEditorComposition::tipColour);

    processor->presetsHandler.setCurrentpresetDescription ("A warm program.", false);
    composition.updateStrip (nullptr);
    EXPECT_EQ (strip.getText(), "A warm program.");
    EXPECT_EQ (strip.findColour (juce::TextEditor::textColourId), PluginEditorComposition::descriptionColour);

    // The editor's own reset button has a tooltip too.
    composition.updateStrip (&editor->getResetSizeButton());
    EXPECT_EQ (strip.getText(), "Reset plugin window size to 100%");

    // A description loaded with a preset shows at the next tick.
    composition.updateStrip (nullptr);
    processor->presetsHandler.setCurrentpresetDescription ("Loaded words.", false);
    composition.updateStrip (nullptr);
    // A description changed between two updates shows at the second one.
    EXPECT_EQ (strip.getText(), "Loaded words.");

    // Typing in the strip stores the description.
    strip.setText ("Typed by the user", true);
    pumpMessages (50); // the editor reports a change asynchronously
    EXPECT_EQ (processor->presetsHandler.getCurrentpresetDescription(), "Typed by the user");
}

TEST_F (EditorTest, TypingIsNeverOverwrittenButATooltipEndsTheEdit)
{
    // Keyboard focus needs a real window, so without a display the test is skipped.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "keyboard focus needs a window on a display: run under xvfb-run";

    auto& e = openEditor();
    auto& composition = e.getComposition();
    auto& strip = composition.getDescriptionEditor();
    // The editor goes on the desktop so that the strip can take focus.
    e.addToDesktop (0);
    e.setVisible (true);
    pumpMessages (200);

    strip.grabKeyboardFocus();
    pumpMessages (200);
    ASSERT_TRUE (strip.hasKeyboardFocus (true));

    // Typing or pasting stops at 1,000 characters, so a saved program stays loadable.
    strip.setText ({}, false);
    // 1500 characters are inserted and only the first 1000 are stored.
    strip.insertTextAtCaret (juce::String::repeatedString ("x", 1500));
    pumpMessages (100);
    EXPECT_EQ (processor->presetsHandler.getCurrentpresetDescription(), juce::String::repeatedString ("x", 1000));

    strip.setText ("half-typed", false);
    processor->presetsHandler.setCurrentpresetDescription ("Something else", false);
    composition.updateStrip (nullptr);
    // While the strip has focus, a new description does not replace what is being typed.
    EXPECT_EQ (strip.getText(), "half-typed");

    composition.updateStrip (childNamed (composition.getPanel(), "air"));
    // Showing a tooltip takes the focus from the strip and replaces its text.
    EXPECT_FALSE (strip.hasKeyboardFocus (true));
    EXPECT_EQ (strip.getText(), "High-shelf gain.");

    // Taken off the desktop before TearDown destroys the editor.
    e.removeFromDesktop();
}

TEST_F (EditorTest, NameLabelFollowsLoadSaveResetAndRandomise)
{
    auto& menuBar = openEditor().getComposition().getMenuBar();
    auto& presets = processor->presetsHandler;
    EXPECT_EQ (menuBar.getDisplayedName(), "Default program");

    test::setParameter (*processor, "air", 3.0f);
    // Any parameter change marks the name with an asterisk, and the label shows it at once.
    EXPECT_EQ (menuBar.getDisplayedName(), "Default program*");

    const auto file = testHome.getChildFile ("Saved Program.xml");
    ASSERT_TRUE (presets.saveToChosenFile (file));
    // Saving names the program after the file, without its extension, and clears the mark.
    EXPECT_EQ (menuBar.getDisplayedName(), "Saved Program");

    menuBar.handlePresetMenuResult (MenuBar::randomizeItem);
    EXPECT_EQ (menuBar.getDisplayedName(), "Randomized program");
    menuBar.handlePresetMenuResult (MenuBar::defaultItem);
    EXPECT_EQ (menuBar.getDisplayedName(), "Default program");

    presets.loadChosenFile (file);
    EXPECT_EQ (menuBar.getDisplayedName(), "Saved Program");
    EXPECT_FLOAT_EQ (test::getParameter (*processor, "air"), 3.0f);
    // The last location becomes the folder of the file that was loaded.
    EXPECT_EQ (presets.getLastLocation(), testHome);
    file.deleteFile();
}

TEST_F (EditorTest, PresetMenuListsTheBanksThenRandomizeAndDefault)
{
    auto file = FS::factoryPresetLocation.getChildFile ("Warm/Tape.xml");
    file.getParentDirectory().createDirectory();
    processor->presetsHandler.setCurrentPresetName ("Tape", false);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // The state is captured under the name "Tape", and the parameters are reset afterwards, so the
    // program must come from the file once it is picked.
    processor->resetParameters();
    file.replaceWithData (state.getData(), state.getSize());

    // On first use the factory banks join the user's own; the menu needs no install.
    auto& menuBar = openEditor().getComposition().getMenuBar();
    juce::StringArray items;
    std::map<juce::String, int> ids;

    for (juce::PopupMenu::MenuItemIterator it (menuBar.getPresetMenu()); it.next();)
    {
        items.add (it.getItem().text + "#" + juce::String (it.getItem().itemID));

        if (auto* bank = it.getItem().subMenu.get())
            for (juce::PopupMenu::MenuItemIterator program (*bank); program.next();)
                ids[it.getItem().text + "/" + program.getItem().text] = program.getItem().itemID;
    }

    // Banks come as submenus with id 0, in the order shown, then a separator (empty text, id 0),
    // then Randomize at -1 and Default at -2; "Warm" is the bank this test made.
    EXPECT_EQ (items, juce::StringArray ({ "Drums#0", "Factory#0", "Mix Bus#0", "User#0", "Warm#0", "#0", "Randomize#-1", "Default#-2" }));
    // 19 programs across all the banks, each keyed "bank/program".
    EXPECT_EQ (ids.size(), 19u);

    menuBar.handlePresetMenuResult (ids["Warm/Tape"]);
    EXPECT_EQ (menuBar.getDisplayedName(), "Tape");
    menuBar.handlePresetMenuResult (ids["Drums/Kick Thump"]);
    EXPECT_EQ (menuBar.getDisplayedName(), "Kick Thump");
}

TEST_F (EditorTest, SavingNamesTheProgramAsTypedAndNeverLosesTheOldFile)
{
    auto& menuBar = openEditor().getComposition().getMenuBar();
    auto& presets = processor->presetsHandler;

    struct Case
    {
        const char* typed;
        const char* file;
        const char* name;
    };
    // A name ending in .xml in any case keeps it as the file name and drops it from the program
    // name; any other ending gets ".xml" added and stays in the name.
    const Case cases[] = {
        { "Warm Tape", "Warm Tape.xml", "Warm Tape" },
        { "Bright.XML", "Bright.XML", "Bright" },
        { "my.preset", "my.preset.xml", "my.preset" },
        { "Short.xml", "Short.xml", "Short" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (presets.saveToChosenFile (testHome.getChildFile (c.typed))) << c.typed;
        const auto saved = testHome.getChildFile (c.file);
        EXPECT_TRUE (saved.existsAsFile()) << c.file;
        EXPECT_EQ (presets.getCurrentPresetName(), c.name);

        // The file holds the program under that name.
        OrvantiAudioProcessor reader;
        // A separate processor reads the file, so the name is checked from what was written, not
        // from memory.
        reader.presetsHandler.loadFile (saved);
        EXPECT_EQ (reader.presetsHandler.getCurrentPresetName(), c.name);
        saved.deleteFile();
    }

    // Saving over a file replaces it ...
    const auto target = testHome.getChildFile ("Keep.xml");
    target.replaceWithText ("old content");
    ASSERT_TRUE (presets.saveToChosenFile (target));
    EXPECT_NE (target.loadFileAsString(), "old content");

    // ... but only once the new content is written: a failed write keeps the old file and name.
    target.replaceWithText ("old content");
    presets.setCurrentPresetName ("Before", true);
    // writeFile can be replaced; one that always fails must leave the file and the current name
    // untouched.
    presets.writeFile = [] (const juce::File&, const juce::MemoryBlock&) { return false; };
    EXPECT_FALSE (presets.saveToChosenFile (target));
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (presets.getCurrentPresetName(), "Before");
    EXPECT_EQ (menuBar.getDisplayedName(), "Before");

    // A full disk, for real: writes past 256 bytes fail (as on a full disk) while the limit holds.
    {
        presets.writeFile = PresetsHandler::writeFileSafely;
        // The limit lives only inside the lambda, so it is lifted before the checks read the file.
        const auto saved = [&] { test::FileSizeLimit tiny (256); return presets.saveToChosenFile (target); }();

        EXPECT_FALSE (saved);
        EXPECT_EQ (target.loadFileAsString(), "old content");
        EXPECT_EQ (presets.getCurrentPresetName(), "Before");
    }

    // A folder that does not exist is a real failed write.
    presets.writeFile = PresetsHandler::writeFileSafely;
    // Missing folders are not created, so the save fails and the name stays.
    EXPECT_FALSE (presets.saveToChosenFile (testHome.getChildFile ("missing/folder/x.xml")));
    EXPECT_EQ (presets.getCurrentPresetName(), "Before");
    target.deleteFile();
}

TEST_F (EditorTest, TheValueBubbleIsDrawnInsideTheEditor)
{
    // A bubble in a window of its own shows as a black slab without a compositing window manager
    // (Xvfb has none, like many desktops): it must be drawn by the editor, in the same place.
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";

    // The editor is put on the desktop at a known place so that the screenshot below covers it.
    auto& window = openEditor();
    window.addToDesktop (0);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    pumpMessages();

    auto& composition = window.getComposition();
    auto* knob = dynamic_cast<MySlider*> (childNamed (composition.getPanel(), "saturation"));
    ASSERT_NE (knob, nullptr);
    // The number of windows before the press, to show that the bubble adds none.
    const auto windows = juce::ComponentPeer::getNumPeers();

    // The press is sent to the knob directly, at its centre, without a real mouse.
    knob->mouseDown (test::pressAt (*knob, knob->getLocalBounds().getCentre().toFloat()));
    auto* bubble = knob->getCurrentPopupDisplay();
    ASSERT_NE (bubble, nullptr);
    pumpMessages();

    EXPECT_FALSE (bubble->isOnDesktop());
    EXPECT_EQ (bubble->getParentComponent(), &composition);
    EXPECT_EQ (juce::ComponentPeer::getNumPeers(), windows);

    // Below the knob, centred on it, on top of everything else in the editor.
    const auto knobArea = composition.getLocalArea (knob, knob->getLocalBounds());
    const auto bubbleArea = bubble->getBounds();
    // The bubble may reach up to 10 pixels into the knob's area, no more.
    EXPECT_GE (bubbleArea.getY(), knobArea.getBottom() - 10) << bubbleArea.toString();
    EXPECT_NEAR (bubbleArea.getCentreX(), knobArea.getCentreX(), 2);
    // The last child is drawn on top of all the others.
    EXPECT_EQ (composition.getIndexOfChildComponent (bubble), composition.getNumChildComponents() - 1);

    // What the screen shows during the drag is the editor's own drawing, bubble included.
    const auto onScreen = screenshot (window.getScreenBounds());
    const auto drawn = window.createComponentSnapshot (window.getLocalBounds()).convertedToFormat (juce::Image::RGB);
    juce::File (ZELMOR_SNAPSHOT_DIR).createDirectory();
    juce::PNGImageFormat png;
    // setPosition and truncate make the stream overwrite an existing file instead of appending to
    // it.
    juce::FileOutputStream out (juce::File (ZELMOR_SNAPSHOT_DIR).getChildFile ("editor-value-bubble.png"));
    out.setPosition (0);
    out.truncate();
    png.writeImageToStream (onScreen, out);

    // The bubble's own drawing shows on screen, and only there: around its body the panel shows
    // through, where a window of its own would leave a black slab.
    bubble->setVisible (false);
    // A snapshot with the bubble hidden gives the pixels the bubble itself draws.
    const auto withoutBubble = window.createComponentSnapshot (window.getLocalBounds()).convertedToFormat (juce::Image::RGB);
    bubble->setVisible (true);

    // It draws only black, grey and white: no shadow darkens the red panel around it.
    int differing = 0, drawnByBubble = 0, tinted = 0;
    // Four pixels round the bubble are checked as well, where a shadow would fall.
    for (int y = bubbleArea.getY() - 4; y < bubbleArea.getBottom() + 4; ++y)
        for (int x = bubbleArea.getX() - 4; x < bubbleArea.getRight() + 4; ++x)
        {
            const auto pixel = onScreen.getPixelAt (x, y);
            differing += pixel != drawn.getPixelAt (x, y) ? 1 : 0;

            if (pixel != withoutBubble.getPixelAt (x, y))
            {
                ++drawnByBubble;
                // A pixel counts as tinted when its channels spread by more than 8, that is when
                // it is a colour rather than a grey.
                tinted += juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue())
                                      - juce::jmin (pixel.getRed(), pixel.getGreen(), pixel.getBlue())
                                  > 8
                              ? 1
                              : 0;
            }
        }

    EXPECT_EQ (differing, 0);
    // The bubble must change at least eight rows' worth of its width.
    EXPECT_GT (drawnByBubble, bubbleArea.getWidth() * 8);
    EXPECT_EQ (tinted, 0);
    // Its top corners show the panel beneath, as a rounded body leaves them.
    for (const auto corner : { bubbleArea.getTopLeft(), bubbleArea.getTopRight() - juce::Point<int> (1, 0) })
        EXPECT_EQ (onScreen.getPixelAt (corner.x, corner.y), withoutBubble.getPixelAt (corner.x, corner.y));

    // The release ends the gesture the press began.
    knob->mouseUp (test::pressAt (*knob, knob->getLocalBounds().getCentre().toFloat()));
}

//==============================================================================
TEST (MenuAndResizerLook, PressedKeysShowAVeilAndTheCornerHasFourStrokes)
{
    MenuLookAndFeel menuLook;
    juce::TextButton key;
    key.setSize (60, 28);

    for (bool down : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 60, 28, true);
        juce::Graphics g (image);
        // The colour given has zero alpha, so any alpha in the image comes from the veil itself.
        menuLook.drawButtonBackground (g, key, juce::Colour (0x00a45c94), true, down);
        EXPECT_EQ (image.getPixelAt (30, 14).getAlpha(), down ? 0x3f : 0) << down;
        // Both centre and corner carry the veil, so it fills the whole key.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), down ? 0x3f : 0) << down;
    }

    EXPECT_EQ (menuLook.findColour (juce::PopupMenu::backgroundColourId), juce::Colours::black);
    EXPECT_EQ (menuLook.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0x3fffffff));

    ResizerLookAndFeel resizerLook;
    juce::Image corner (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (corner);
        resizerLook.drawCornerResizer (g, 20, 20, true, false);
        // The resizer look is asked to draw a button background on the same image, and must draw
        // nothing, as the check at (2, 2) shows.
        resizerLook.drawButtonBackground (g, key, juce::Colours::red, true, true);
    }

    // On each of the four strokes (x + y = 21, 27, 33, 39 through pixel centres), nothing between them.
    for (int sum : { 21, 27, 33, 39 })
        EXPECT_GT (corner.getPixelAt (sum / 2, sum / 2).getAlpha(), 100) << sum;

    // Pixel (11, 12) has its centre at x + y = 24, between the first two strokes.
    EXPECT_EQ (corner.getPixelAt (11, 12).getAlpha(), 0);
    EXPECT_EQ (corner.getPixelAt (2, 2).getAlpha(), 0); // no button background was drawn
}

//==============================================================================
TEST_F (EditorTest, SnapshotsAtThreeScalesWithDefaultAndRandomPrograms)
{
    const juce::File folder (ZELMOR_SNAPSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());

    for (auto program : { "default", "random" })
    {
        // Randomised once, before the loop, so all three scales show the same random program.
        if (juce::String (program) == "random")
            processor->randomizeParameters();

        for (auto [w, h, percent] : { std::tuple { 490, 147, 50 }, std::tuple { 980, 295, 100 }, std::tuple { 1960, 590, 200 } })
        {
            // The meter values differ between the two programs and are set before the editor
            // opens.
            processor->outputLevel = juce::String (program) == "random" ? 0.9f : 0.5f;
            processor->gainReduction = juce::String (program) == "random" ? 0.3f : 0.6f;
            auto& e = openEditor();
            e.setSize (w, h);
            // The strip is updated with no control, so it shows the program's description.
            e.getComposition().updateStrip (nullptr);
            const auto image = e.createComponentSnapshot (e.getLocalBounds());
            closeEditor();

            const auto file = folder.getChildFile ("editor-" + juce::String (percent) + "-" + program + ".png");
            // The old file is deleted first, because a FileOutputStream would otherwise add to the
            // end of it.
            file.deleteFile();
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
            EXPECT_EQ (image.getWidth(), w);

            // The panel's deep red fills the middle; the menu bar is black.
            EXPECT_EQ (image.getPixelAt (w * 380 / 980, h * 150 / 295), juce::Colour (0xff9f0f11)) << percent;
        }
    }
}
