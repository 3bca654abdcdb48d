#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** A file built into the program: the factory program sources and the user manual travel
    inside every binary, so a plugin bundle that was copied by hand, or a package installed for
    all users, has them without anything installed in anyone's home. */
struct EmbeddedFile
{
    const char* name; // "presets/<Bank>/<Program>.txt", "manual/<file name>"
    const unsigned char* data;
    std::size_t size;
};

namespace EmbeddedFiles
{
    /** Every embedded file, in the order the build listed them, ended by an entry whose name is
        null. Written by the build (cmake/EmbedFiles.cmake). */
    extern const EmbeddedFile table[];

    /** The user manual, when the build made one. */
    [[nodiscard]] inline const EmbeddedFile* manual() noexcept
    {
        for (auto* file = table; file->name != nullptr; ++file)
            if (juce::String (file->name).startsWith ("manual/"))
                return file;

        return nullptr;
    }
}
