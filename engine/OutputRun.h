#pragma once

#include "engine/Lanes.h"

namespace kd
{

//==============================================================================
/** Width, dry and wet applied to the tail-gained wet signal and mixed with the
    input, in place on the host's channels: the block path four samples at a
    time, the straightforward per-sample engine the tests keep one at a time. */
struct OutputRun
{
    const float* inA;
    const float* inB;
    float* out0;
    float* out1; // nullptr for a mono output

    /** left and right are the tail gain times the wet samples; w, d and v are
        floats when width, dry and wet hold still, else their per-sample values. */
    template <typename Lanes, typename Wet, typename Value>
    void mix (Lanes lanes, int i, Wet left, Wet right, Value w, Value d, Value v) const
    {
        const auto mid = (left + right) * 0.5f;
        const auto a = lanes::load (lanes, inA + i); // both inputs before either write: they share memory with the outputs
        const auto b = lanes::load (lanes, inB + i);

        if (out1 != nullptr)
        {
            const auto side = (left - right) * 0.5f * w;
            lanes::store (lanes, out0 + i, a * d + (mid + side) * v);
            lanes::store (lanes, out1 + i, b * d + (mid - side) * v);
        }
        else
        {
            lanes::store (lanes, out0 + i, ((a + b) * 0.5f) * d + mid * v);
        }
    }
};

} // namespace kd
