#pragma once

#include "plugin/Parameters.h"

#include <cstdint>

/** The LV2 plugin's ports, in index order, and the URIs it speaks: one table that the plugin,
    its editor and the Turtle writer all read, so a parameter added to Parameters::table is a
    port everywhere with no other step.

        0, 1       audio in, left and right         ("audio_in_1", "audio_in_2")
        2, 3       audio out, left and right        ("audio_out_1", "audio_out_2")
        4 ... 21   the parameters, in the table's order, each named by its ID
        22         the host's bypass                ("enabled", lv2:enabled)
        23         the latency, in samples          ("latency")
        24, 25     the meters, in dB                ("output_level", "gain_reduction")
        26, 27     the editor's messages, in and out ("control", "notify"; both optional)

    The parameters come first among the control ports, so that a host that takes control values
    in port order (ecasound) takes them in the table's order. The audio ports, "enabled" and
    "latency" keep the symbols the earlier versions had, which hosts keep in their sessions.
*/
namespace Lv2Ports
{
    constexpr std::uint32_t audioInLeft = 0, audioInRight = 1, audioOutLeft = 2, audioOutRight = 3;
    constexpr std::uint32_t firstParameter = 4;
    constexpr std::uint32_t enabled = firstParameter + Parameters::numParameters;
    constexpr std::uint32_t latency = enabled + 1;
    constexpr std::uint32_t outputLevel = latency + 1;
    constexpr std::uint32_t gainReduction = outputLevel + 1;
    constexpr std::uint32_t control = gainReduction + 1;
    constexpr std::uint32_t notify = control + 1;
    constexpr std::uint32_t count = notify + 1;

    /** The port of the parameter in row `row` of Parameters::table. */
    constexpr std::uint32_t parameterPort (std::size_t row) noexcept
    {
        return firstParameter + static_cast<std::uint32_t> (row);
    }

    /** The row of Parameters::table a port carries, or -1 for a port that is no parameter. */
    constexpr int parameterRow (std::uint32_t port) noexcept
    {
        return port >= firstParameter && port < enabled ? static_cast<int> (port - firstParameter) : -1;
    }

    /** The meters' range in dB: what they show below the floor is the floor. */
    constexpr float meterFloorDecibels = -60.0f;
    constexpr float outputLevelCeilingDecibels = 24.0f;

    /** How long a meter port holds a peak: long enough that a host reading it at its screen's
        pace sees every peak once. */
    constexpr double meterHoldSeconds = 0.05;

    /** The room the editor's message ports ask of the host (rsz:minimumSize), in bytes, and the
        text a message carries at most, well within it. */
    constexpr std::uint32_t messageBufferBytes = 16384;
    constexpr std::uint32_t textChunkBytes = 8192;
}

/** The URIs of the plugin, its editor, its state and its messages. They are kept in hosts'
    sessions and presets: they never change. */
namespace Lv2Uris
{
#ifndef ZELMOR_LV2_URI
 #error "The build names the plugin's URI (ZELMOR_LV2_URI)"
#endif
    constexpr const char* plugin = ZELMOR_LV2_URI;
    constexpr const char* ui = ZELMOR_LV2_URI ":UI";

    /** The state's one property: the processor's state as XML text (its name, description,
        factory program and values; the host keeps the values in the ports as well). */
    constexpr const char* program = ZELMOR_LV2_URI "#program";

    /** What the versions before kept (JUCE's LV2 wrapper): the state block in JUCE's own base64,
        and, in their factory presets, a program's index. */
    constexpr const char* legacyState = ZELMOR_LV2_URI ":StateString";
    constexpr const char* legacyProgram = ZELMOR_LV2_URI ":Program";

    /** The messages between the plugin and its editor (see ProgramLink.h). */
    constexpr const char* programMessage = ZELMOR_LV2_URI "#Program";
    constexpr const char* programRequest = ZELMOR_LV2_URI "#ProgramRequest";
    constexpr const char* serial = ZELMOR_LV2_URI "#serial";
    constexpr const char* values = ZELMOR_LV2_URI "#values";
    constexpr const char* overrides = ZELMOR_LV2_URI "#overrides";
    constexpr const char* factoryProgram = ZELMOR_LV2_URI "#factoryProgram";
    constexpr const char* textSize = ZELMOR_LV2_URI "#textSize";
    constexpr const char* textOffset = ZELMOR_LV2_URI "#textOffset";
    constexpr const char* text = ZELMOR_LV2_URI "#text";
    constexpr const char* acknowledged = ZELMOR_LV2_URI "#acknowledged";

    /** The factory programs' presets: presetNN, numbered from 01 in the programs' order (hosts
        list presets in the order of their URIs). */
    constexpr const char* presetPrefix = ZELMOR_LV2_URI ":preset";
}
