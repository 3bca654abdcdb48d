#include "StereoSample.h"

#include <cmath>

namespace stereo
{
    namespace
    {
        inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
    }

    // The AVX2 clone converts and interleaves four frames at a time.
    ZELMOR_AVX2_CLONES
    void interleaveFinite (StereoSample* frames, const float* left, const float* right,
                           float* keepLeft, float* keepRight, int numFrames) noexcept
    {
        if (right != nullptr)
        {
            for (int i = 0; i < numFrames; ++i)
            {
                const auto l = finiteOrZero (left[i]), r = finiteOrZero (right[i]);
                keepLeft[i] = l;
                keepRight[i] = r;
                frames[i] = StereoSample { static_cast<double> (l), static_cast<double> (r) };
            }
        }
        else
        {
            for (int i = 0; i < numFrames; ++i)
            {
                const auto l = finiteOrZero (left[i]);
                keepLeft[i] = l;
                frames[i] = StereoSample { static_cast<double> (l), 0.0 };
            }
        }
    }
}
