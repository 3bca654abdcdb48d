#pragma once

#include <cstddef>

/** Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past
    U+10FFFF, no sequence cut short. JUCE's own check lets the first three through; its strings
    then count such a sequence one way and copy it another, which can write past the end of a
    string or turn a saved session into one that never loads. Outside text is checked with this
    before it becomes a juce::String. */
bool isStrictUtf8 (const unsigned char* bytes, std::size_t size) noexcept;

inline bool isStrictUtf8 (const char* text, std::size_t size) noexcept
{
    return isStrictUtf8 (reinterpret_cast<const unsigned char*> (text), size);
}
