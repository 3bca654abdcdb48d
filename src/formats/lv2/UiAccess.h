#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>

/** How the LV2 UI's own binary reaches the UI that lives in the plugin's binary.

    JUCE builds the plugin and its UI into one binary and has the UI reach the plugin instance
    directly, so both must be one JUCE in one binary. LV2 wants each binary to export its one
    entry point only (lv2_descriptor, lv2ui_descriptor), so the UI's entry point is a binary of
    its own: it opens the plugin's binary (the host has it open already), and asks its
    descriptor's extension data for this, which hands over JUCE's UI descriptor. */
namespace ZelmorLv2
{
    constexpr const char* uiAccessUri = "https://quorvell.audio/plugins/zelmor#ui-access";

    struct UiAccess
    {
        const LV2UI_Descriptor* (*descriptor) (uint32_t index);
    };
}
