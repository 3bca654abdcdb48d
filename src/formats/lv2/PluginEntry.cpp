// The LV2 plugin binary's one exported entry point. JUCE's own entry points are compiled under
// other names (see Plugin.cmake) and kept inside the binary; the UI's is reached through the
// descriptor's extension data (UiAccess.h).

#include "formats/lv2/UiAccess.h"

#include <lv2/core/lv2.h>

#include <cstring>

extern "C"
{
    const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);
    const LV2UI_Descriptor* juce_lv2ui_descriptor (uint32_t index);
}

namespace
{
    const LV2_Descriptor& juceDescriptor() { return *juce_lv2_descriptor (0); }

    const void* extensionData (const char* uri)
    {
        static const ZelmorLv2::UiAccess uiAccess { juce_lv2ui_descriptor };

        if (uri != nullptr && std::strcmp (uri, ZelmorLv2::uiAccessUri) == 0)
            return &uiAccess;

        return juceDescriptor().extension_data (uri);
    }
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor = []
    {
        auto d = juceDescriptor();
        d.extension_data = extensionData;
        return d;
    }();

    return index == 0 ? &descriptor : nullptr;
}
