#include "StereoSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

// This file passes pair values (see CodeGeneration.h) from here to its end: GCC compiles the
// vector clones after the last line and notes them there, so the region cannot close.
ZELMOR_BEGIN_PAIR_VALUES

namespace stereo
{
    namespace
    {
        inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
    }

    // Four frames at a time: the check, the copies kept and the widening all in vectors.
    ZELMOR_VECTOR_CLONES
    void interleaveFinite (StereoSample* frames, const float* left, const float* right,
                           float* keepLeft, float* keepRight, int numFrames) noexcept
    {
        using Floats = float __attribute__ ((vector_size (16)));
        const auto finite = [] (Floats x) ZELMOR_FORCE_INLINE {
            // Not a number compares false, so it goes to zero as the infinities do.
            const auto magnitude = x < 0.0f ? -x : x;
            return magnitude < std::numeric_limits<float>::infinity() ? x : Floats {};
        };

        int i = 0;

        for (; i + 3 < numFrames; i += 4)
        {
            const auto l = finite (load<Floats> (left + i));
            const auto r = right != nullptr ? finite (load<Floats> (right + i)) : Floats {};
            std::memcpy (keepLeft + i, &l, sizeof (l));
            if (keepRight != nullptr)
                std::memcpy (keepRight + i, &r, sizeof (r));

            const auto first = __builtin_shufflevector (l, r, 0, 4, 1, 5), second = __builtin_shufflevector (l, r, 2, 6, 3, 7);
            store (frames + i, __builtin_convertvector(first, StereoPair));
            store (frames + i + 2, __builtin_convertvector(second, StereoPair));
        }

        for (; i < numFrames; ++i)
        {
            const auto l = finiteOrZero (left[i]);
            const auto r = right != nullptr ? finiteOrZero (right[i]) : 0.0f;
            keepLeft[i] = l;
            if (keepRight != nullptr)
                keepRight[i] = r;
            frames[i] = StereoSample { static_cast<double> (l), static_cast<double> (r) };
        }
    }

    ZELMOR_VECTOR_CLONES
    float deinterleaveToFloat (float* const* channels, int numChannels, const StereoSample* frames, int numFrames) noexcept
    {
        using Floats = float __attribute__ ((vector_size (16)));
        auto* left = channels[0];
        auto* right = numChannels > 1 ? channels[1] : nullptr;
        Floats largest {};
        float last = 0.0f;

        // Two frames at a time: narrowed together, then split into their channels.
        stereo::inPairs (numFrames, [&] (int i, auto width) ZELMOR_FORCE_INLINE {
            if constexpr (std::is_same_v<decltype (width), StereoPair>)
            {
                auto narrow = __builtin_convertvector(load<StereoPair> (frames + i), Floats);
                if (right == nullptr)
                    narrow = Floats { narrow[0], 0.0f, narrow[2], 0.0f };

                largest = max (largest, abs (narrow));
                left[i] = narrow[0];
                left[i + 1] = narrow[2];

                if (right != nullptr)
                {
                    right[i] = narrow[1];
                    right[i + 1] = narrow[3];
                }
            }
            else
            {
                const auto l = static_cast<float> (frames[i][0]);
                left[i] = l;
                last = std::abs (l);

                if (right != nullptr)
                {
                    const auto r = static_cast<float> (frames[i][1]);
                    right[i] = r;
                    last = std::max (last, std::abs (r));
                }
            }
        });

        return std::max ({ largest[0], largest[1], largest[2], largest[3], last });
    }
}
