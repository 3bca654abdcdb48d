// The LV2 UI binary: its one exported entry point hands over to the UI in the plugin's binary
// (UiAccess.h), which lies beside it in the bundle and which the host has open already.

#include "formats/lv2/UiAccess.h"

#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <string>

namespace
{
    constexpr const char* pluginBinary = "libZelmor.so";

    /** The plugin's binary, opened once for as long as this one is loaded. */
    class PluginBinary
    {
    public:
        PluginBinary()
        {
            Dl_info self {};

            if (dladdr (reinterpret_cast<void*> (&lv2ui_descriptor), &self) == 0 || self.dli_fname == nullptr)
                return;

            std::string path (self.dli_fname);
            path = path.substr (0, path.find_last_of ('/') + 1) + pluginBinary;
            handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }

        ~PluginBinary()
        {
            if (handle != nullptr)
                dlclose (handle);
        }

        const ZelmorLv2::UiAccess* uiAccess() const
        {
            auto* getDescriptor = handle != nullptr ? reinterpret_cast<LV2_Descriptor_Function> (dlsym (handle, "lv2_descriptor")) : nullptr;
            const auto* descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;

            if (descriptor == nullptr || descriptor->extension_data == nullptr)
                return nullptr;

            return static_cast<const ZelmorLv2::UiAccess*> (descriptor->extension_data (ZelmorLv2::uiAccessUri));
        }

    private:
        void* handle = nullptr;
    };
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const PluginBinary plugin;
    const auto* access = plugin.uiAccess();
    return access != nullptr ? access->descriptor (index) : nullptr;
}
