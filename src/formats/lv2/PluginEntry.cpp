// The LV2 plugin binary's one exported entry point: the descriptor that hands a host Lv2Dsp.

#include "formats/lv2/Lv2Dsp.h"
#include "support/MessageLoop.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
    /** An instance: the plugin, with JUCE's message thread running for as long as it lives. */
    struct Instance
    {
        Instance (double rate, const Lv2Dsp::Features& features) : dsp (std::make_unique<Lv2Dsp> (rate, features)) {}

        ~Instance()
        {
            // JUCE's timers (the processor's parameter tree has one) fire on the loop's thread,
            // and a timer stopped from another thread may still be in its callback. Hosts
            // delete plugins on threads of their own: the plugin goes while the loop is held
            // between two messages, so that none of its callbacks can be running.
            const juce::MessageManagerLock betweenMessages;
            dsp.reset();
        }

        juce::SharedResourcePointer<MessageLoop> messages;
        std::unique_ptr<Lv2Dsp> dsp;
    };

    Lv2Dsp& dspOf (LV2_Handle handle) { return *static_cast<Instance*> (handle)->dsp; }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
    {
        // A rate the audio path is not made for is refused here, where the host can say so.
        if (! std::isfinite (rate) || ! Lv2Dsp::supportsRate (rate))
            return nullptr;

        return new Instance (rate, Lv2Dsp::readFeatures (features));
    }

    LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*)
    {
        return dspOf (handle).save (store, state);
    }

    LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, std::uint32_t,
                              const LV2_Feature* const*)
    {
        return dspOf (handle).restore (retrieve, state);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { save, restore };
        return uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
    }

    const LV2_Descriptor descriptor {
        Lv2Uris::plugin,
        instantiate,
        [] (LV2_Handle handle, std::uint32_t port, void* data) { dspOf (handle).connect (port, data); },
        [] (LV2_Handle handle) { dspOf (handle).activate(); },
        [] (LV2_Handle handle, std::uint32_t frames) { dspOf (handle).run (frames); },
        [] (LV2_Handle handle) { dspOf (handle).deactivate(); },
        [] (LV2_Handle handle) { delete static_cast<Instance*> (handle); },
        extensionData
    };
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
