#pragma once

#include <cstring>

namespace kd::lanes
{

//==============================================================================
/** Four floats operated on lane by lane with the same IEEE operations as scalar
    code (no reassociation, no fused multiply-add), so a loop body written once for
    `float` and for `Float4` gives bit-identical results either way. */
#if defined(__GNUC__) || defined(__clang__)
typedef float Float4 __attribute__ ((vector_size (16)));
#else
struct Float4
{
    float v[4];
    float& operator[] (int i) noexcept { return v[i]; }
    float operator[] (int i) const noexcept { return v[i]; }
};

#define KD_LANES_OP(op)                                                                                                                    \
    inline Float4 operator op (Float4 a, Float4 b) noexcept                                                                                \
    {                                                                                                                                      \
        return { { a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3] } };                                             \
    }                                                                                                                                      \
    inline Float4 operator op (Float4 a, float b) noexcept                                                                                 \
    {                                                                                                                                      \
        return { { a.v[0] op b, a.v[1] op b, a.v[2] op b, a.v[3] op b } };                                                                 \
    }                                                                                                                                      \
    inline Float4 operator op (float a, Float4 b) noexcept                                                                                 \
    {                                                                                                                                      \
        return { { a op b.v[0], a op b.v[1], a op b.v[2], a op b.v[3] } };                                                                 \
    }
KD_LANES_OP (+)
KD_LANES_OP (-)
KD_LANES_OP (*)
#undef KD_LANES_OP
#endif

struct Four
{
}; // tag: the body handles four consecutive samples
struct One
{
}; // tag: the body handles one sample

inline Float4 load (Four, const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline float load (One, const float* p) noexcept
{
    return *p;
}

inline void store (Four, float* p, Float4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}
inline void store (One, float* p, float v) noexcept
{
    *p = v;
}

/** Calls body (Four{}, i) for i = 0, 4, 8 … while four samples remain, then
    body (One{}, i) for the rest. The body reads and writes only index i … i + 3
    (or i), so in-place buffers (output over input at the same index) are safe. */
template <typename Body>
inline void forEach (int count, Body&& body)
{
    int i = 0;

    for (; i + 4 <= count; i += 4)
        body (Four {}, i);

    for (; i < count; ++i)
        body (One {}, i);
}

} // namespace kd::lanes
