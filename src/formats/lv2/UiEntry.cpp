// The LV2 UI binary's one exported entry point: Lv2Editor in the window the host gives it, on the
// host's own UI thread, whose idle calls run JUCE's message loop.

#include "formats/lv2/Lv2Editor.h"
#include "support/MessageLoop.h"
#include "gui/ResizeableAudioProcessorEditor.h"

#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
    // Returns the data of the host feature whose URI matches, cast to Data. The caller must name
    // the type that the LV2 spec gives that feature.
    template <typename Data>
    Data* featureData (const LV2_Feature* const* features, const char* uri)
    {
        // The host's list ends with a null entry. A null list is treated as empty, so a feature
        // that is absent gives nullptr.
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return static_cast<Data*> ((*f)->data);

        return nullptr;
    }

    /** The host's thread is JUCE's message thread from now on: the host calls everything of a
        UI there, and so runs every timer and callback of the editor in its idle calls. */
    void runMessagesHere()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        // Passing true makes the call return once nothing is pending. Each idle call therefore
        // drains the queue and hands control back to the host instead of blocking.
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    struct Instance
    {
        Instance (LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_URID_Map& map, void* parent,
                  const LV2UI_Resize* hostResize, const LV2UI_Touch* hostTouch)
        {
            // The editor's components must be created on JUCE's message thread, so the calling
            // thread is claimed before anything is built.
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

            editor = std::make_unique<Lv2Editor> (
                map,
                [] (OrvantiAudioProcessor& p) -> juce::AudioProcessorEditor* { return new ResizeableAudioProcessorEditor (p, p.valueTreeState); },
                [write, controller] (std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* data) { write (controller, port, size, protocol, data); },
                [hostTouch] (std::uint32_t port, bool grabbed) {
                    if (hostTouch != nullptr && hostTouch->touch != nullptr)
                        hostTouch->touch (hostTouch->handle, port, grabbed);
                },
                [hostResize] (int width, int height) {
                    if (hostResize != nullptr && hostResize->ui_resize != nullptr)
                        hostResize->ui_resize (hostResize->handle, width, height);
                });

            // The editor is hidden while it is placed into the host's parent window, then shown,
            // so it never appears as a window of its own first.
            editor->setVisible (false);
            editor->addToDesktop (0, parent);
            editor->setVisible (true);

            // Reports the editor's starting size so the host window matches it. A host without the
            // resize feature sizes its window itself.
            if (hostResize != nullptr && hostResize->ui_resize != nullptr)
                hostResize->ui_resize (hostResize->handle, editor->getWidth(), editor->getHeight());
        }

        ~Instance()
        {
            // The thread is claimed again so the editor is destroyed on the thread JUCE treats as
            // its message thread, even if cleanup comes from a different host thread than
            // instantiation.
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            editor = nullptr;
        }

        // Declared before editor, so JUCE is set up before the editor is created and shut down
        // only after the editor is destroyed.
        juce::ScopedJuceInitialiser_GUI juce; // first made, last gone
        std::unique_ptr<Lv2Editor> editor;
    };

    Lv2Editor& editorOf (LV2UI_Handle handle) { return *static_cast<Instance*> (handle)->editor; }

    LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                              LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        const auto* map = featureData<const LV2_URID_Map> (features, LV2_URID__map);
        auto* parent = featureData<void> (features, LV2_UI__parent);

        // The UI is refused by returning null if any requirement is missing: another plugin's URI,
        // no URID map, no parent window or no write function.
        if (pluginUri == nullptr || std::strcmp (pluginUri, Lv2Uris::plugin) != 0 || map == nullptr || parent == nullptr || write == nullptr)
            return nullptr;

        auto* instance = new Instance (write, controller, *map, parent, featureData<const LV2UI_Resize> (features, LV2_UI__resize),
                                       featureData<const LV2UI_Touch> (features, LV2_UI__touch));
        *widget = instance->editor->getWindowHandle();
        return instance;
    }

    // Called repeatedly by the host on its UI thread. Pending JUCE messages run first, and then
    // the editor's own idle work.
    int idle (LV2UI_Handle handle)
    {
        runMessagesHere();
        editorOf (handle).idle();
        // Zero tells the host that the UI is still open.
        return 0;
    }

    // The handle is read as this UI's Instance, the handle that the host passes for the UI's own
    // resize interface.
    int resizeFromHost (LV2UI_Feature_Handle handle, int width, int height)
    {
        editorOf (handle).setSizeFromHost (width, height);
        return 0;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface idleInterface { idle };
        // The handle is left null because calls arrive with the UI instance as their handle.
        static const LV2UI_Resize resizeInterface { nullptr, resizeFromHost };

        if (uri != nullptr && std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;

        if (uri != nullptr && std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;

        return nullptr;
    }

    const LV2UI_Descriptor descriptor {
        Lv2Uris::ui,
        instantiate,
        [] (LV2UI_Handle handle) { delete static_cast<Instance*> (handle); },
        [] (LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* data) { editorOf (handle).portEvent (port, size, protocol, data); },
        extensionData
    };
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    // There is only one UI, at index 0. Every other index returns null, which ends the host's
    // enumeration.
    return index == 0 ? &descriptor : nullptr;
}
