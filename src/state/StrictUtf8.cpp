/*
 * Checks bytes against Unicode's well-formed UTF-8 in one forward pass, using each lead byte to
 * decide the sequence's length and the allowed range of its second byte.
 */
#include "state/StrictUtf8.h"

bool isStrictUtf8 (const unsigned char* bytes, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The second byte's range is what excludes overlong forms, surrogates and values
        // past U+10FFFF; later bytes are plain continuations.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;

        // clang-format off
        if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
        else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
        else if (lead == 0xed)                 { length = 3; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) length = 3;
        else if (lead == 0xf0)                 { length = 4; low = 0x90; }
        else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
        else                                   return false;
        // clang-format on

        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;

        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;

        i += length;
    }

    return true;
}
