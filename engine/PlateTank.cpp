#include "engine/PlateTank.h"

#include "engine/Lanes.h"
#include "engine/Silence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kd
{

namespace
{
// Positions in PlateTank::lengths.
constexpr int kLeftHalf = 4; // left mod all-pass, delay 1, all-pass, delay 2
constexpr int kRightHalf = 8; // the same four for the right half
constexpr int kLeftTaps = 12;
constexpr int kRightTaps = 19;

constexpr double kModulationRoomSeconds = 0.002; // buffer room beyond the centre length for the excursion
constexpr int kGuardSamples = 8; // spare samples beyond every length
constexpr double kMaxCoeff = 0.9999; // keeps every one-pole strictly stable
constexpr float kMaxDecayGain = 0.9995f;
constexpr double kShortestDecaySeconds = 0.05;
constexpr double kMaxDampingFraction = 0.45; // damping corner ceiling, fraction of the sample rate

/** Mean length of the two tank halves at 29761 Hz:
    (672 + 4453 + 1800 + 3720 + 908 + 4217 + 2656 + 3163) / 2 / 29761. */
constexpr double kBaseLoopSeconds = 0.36270622626927856;

int scaledLength (double scale, int32_t base)
{
    return std::max (1, roundToInt (scale * static_cast<double> (base)));
}

/** Samples per run of the block path: bounds the scratch memory on the stack
    and the drift of the rotated LFO sines between exact evaluations. */
constexpr int kMaxRun = 128;

/** Every buffer of the tank, whether the voicing uses it or not, in a fixed order. */
std::array<DelayLine*, 12> everyLine (PlateTank& t)
{
    return { &t.diffuser[0],     &t.diffuser[1],  &t.diffuser[2], &t.diffuser[3], &t.leftModAllpass, &t.leftAllpass,
             &t.rightModAllpass, &t.rightAllpass, &t.leftDelay1,  &t.leftDelay2,  &t.rightDelay1,    &t.rightDelay2 };
}

/** std::fill_n with +0 in pieces of 1 KB: glibc's memset fills pieces that short
    with vector stores, but hands longer ones to rep stosb, which callgrind counts
    as one instruction per byte; the instruction benchmark would see the idle
    tank's clear at about twenty times its cost. */
void zeroSamples (float* samples, int count)
{
    constexpr int kPiece = 256;

    for (int done = 0; done < count; done += kPiece)
        std::fill_n (samples + done, std::min (kPiece, count - done), 0.0f);
}

int longestRun (const PlateTank& t);

/** Scratch for run views that wrap around a buffer's end. */
struct Scratch
{
    alignas (16) float samples[kMaxRun];
};
} // namespace

//==============================================================================
void PlateTank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const double largestScale = sampleRate / kTankBaseRateHz * static_cast<double> (kLargestPlateSize);
    const int modulationRoom = static_cast<int> (std::ceil (kModulationRoomSeconds * sampleRate));

    const auto allocateFor = [&] (DelayLine& line, int lengthIndex, int extra)
    { line.allocate (scaledLength (largestScale, kTankBaseLengths[static_cast<size_t> (lengthIndex)]) + kGuardSamples + extra); };

    for (int i = 0; i < 4; ++i)
        allocateFor (diffuser[static_cast<size_t> (i)], i, 0);

    allocateFor (leftModAllpass, kLeftHalf, modulationRoom);
    allocateFor (leftDelay1, kLeftHalf + 1, 0);
    allocateFor (leftAllpass, kLeftHalf + 2, 0);
    allocateFor (leftDelay2, kLeftHalf + 3, 0);
    allocateFor (rightModAllpass, kRightHalf, modulationRoom);
    allocateFor (rightDelay1, kRightHalf + 1, 0);
    allocateFor (rightAllpass, kRightHalf + 2, 0);
    allocateFor (rightDelay2, kRightHalf + 3, 0);

    setVoicing (0);
    clear();
}

void PlateTank::setVoicing (int index)
{
    const Voicing& v = kVoicings[static_cast<size_t> (index)];
    const double scale = sampleRate / kTankBaseRateHz * static_cast<double> (v.plateSize);

    for (size_t i = 0; i < lengths.size(); ++i)
        lengths[i] = scaledLength (scale, kTankBaseLengths[i]);

    voicing = &v;
    modDepth = static_cast<float> (sampleRate * (v.modDepthMs * 0.001));
    lfoIncrement[0] = static_cast<double> (v.lfoRateLeft) * kTwoPi / sampleRate;
    lfoIncrement[1] = static_cast<double> (v.lfoRateRight) * kTwoPi / sampleRate;
    bandwidthCoeff = static_cast<float> (std::min (std::exp (-kTwoPi * static_cast<double> (v.bandwidthHz) / sampleRate), kMaxCoeff));
    loopSeconds = static_cast<double> (v.plateSize) * kBaseLoopSeconds;

    updateDecayGain (*this);
    updateDamping (*this);
    longestRunSamples = longestRun (*this);
}

void PlateTank::clear()
{
    int32_t position = 0;
    clearPiece (position, std::numeric_limits<int>::max());
}

bool PlateTank::clearPiece (int32_t& position, int budget)
{
    int start = 0; // of the current line, counted over every line in order

    for (auto* line : everyLine (*this))
    {
        const int size = static_cast<int> (line->buffer.size());
        const int from = std::max (position - start, 0);
        const int count = std::min (size - from, budget);

        if (count > 0)
        {
            zeroSamples (line->buffer.data() + from, count);
            position += count;
            budget -= count;
        }

        start += size;
    }

    if (position < start)
        return false;

    for (auto* line : everyLine (*this))
        line->writePos = 0;

    bandwidthState = 0.0f;
    dampStateLeft = 0.0f;
    dampStateRight = 0.0f;
    lfoPhase = { 0.0, kRightLfoStartRadians };
    freshSamples = 0;
    return true;
}

//==============================================================================
namespace
{
using lanes::forEach;
using lanes::load;
using lanes::store;

/** The longest run every stage can take at once. Each read of a run must see
    the line as it was before the run: reads reach back at least a run (distance
    ≥ run) and no further than the buffer (distance ≤ size). A stage that reads
    and writes one line does so lane group by lane group in ascending order,
    loads before stores, so its writes may land on samples it has already read;
    a cross-feed, read by one half after the other half's writes, may not.
    The input diffusers are left out: allpassRun cuts a run into pieces for a
    shorter one. Never below 1, where a run is exactly one process() call. */
int longestRun (const PlateTank& t)
{
    int run = kMaxRun;
    const auto fit = [&run] (const DelayLine& line, int distance) { run = distance <= line.mask + 1 ? std::min (run, distance) : 1; };
    const auto fitCrossFeed = [&run] (const DelayLine& line, int distance) {
        run = std::min ({ run, distance, line.mask + 1 - distance });
    };

    // allpassRun takes a run longer than a diffuser in pieces.
    for (int i = 0; i < t.voicing->diffuserCount; ++i)
        if (t.lengths[static_cast<size_t> (i)] > t.diffuser[static_cast<size_t> (i)].mask + 1)
            run = 1;

    fit (t.leftDelay1, t.lengths[kLeftHalf + 1]);
    fit (t.leftAllpass, t.lengths[kLeftHalf + 2]);
    fitCrossFeed (t.leftDelay2, t.lengths[kLeftHalf + 3]);
    fit (t.rightDelay1, t.lengths[kRightHalf + 1]);
    fit (t.rightAllpass, t.lengths[kRightHalf + 2]);
    fitCrossFeed (t.rightDelay2, t.lengths[kRightHalf + 3]);

    // The modulated reads reach from centre - depth - 1 to centre + depth + 1 (one
    // more sample on each side covers the float rounding of the position).
    const auto reach = static_cast<int> (std::ceil (std::abs (t.modDepth))) + 2;
    for (const auto& [line, centre] :
         { std::pair { &t.leftModAllpass, t.lengths[kLeftHalf] }, std::pair { &t.rightModAllpass, t.lengths[kRightHalf] } })
        run = std::min ({ run, centre - reach, line->mask + 1 - centre - reach });

    // Taps are read after the run's writes, up to distance + run - 1 back.
    const DelayLine* tapLines[]
        = { &t.rightDelay1, &t.rightDelay1, &t.rightAllpass, &t.rightDelay2, &t.leftDelay1,  &t.leftAllpass,  &t.leftDelay2,
            &t.leftDelay1,  &t.leftDelay1,  &t.leftAllpass,  &t.leftDelay2,  &t.rightDelay1, &t.rightAllpass, &t.rightDelay2 };
    for (size_t i = 0; i < 14; ++i)
        run = std::min (run, tapLines[i]->mask + 1 - t.lengths[kLeftTaps + i] + 1);

    return std::max (run, 1);
}

/** What a run of a tank not long out of clear() may leave out, because its reads
    cannot yet reach anything written since: as long as delay 1 reads +0, the
    damping, the fixed all-pass and delay 2 of either half only ever see and write
    +0 (the loop); a little earlier the modulated all-passes read +0 as well, and
    their LFO values are not needed. */
struct Freshness
{
    bool loop = false;
    bool modulatedReads = false;
};

Freshness freshnessOf (const PlateTank& t, int n)
{
    // +0 times a factor in 0 … 1 is +0; a NaN decay or tone must reach the output as it would.
    const auto keepsZero = [] (float factor) { return factor >= 0.0f && factor <= 1.0f; };
    Freshness fresh;

    if (t.freshSamples < 0 || ! (keepsZero (t.decayGain) && keepsZero (t.dampCoeffLeft) && keepsZero (t.dampCoeffRight)))
        return fresh;

    // Sample i of the run reads distance d before writing number freshSamples + i.
    const int written = t.freshSamples + n;
    fresh.loop = written <= std::min (t.lengths[kLeftHalf + 1], t.lengths[kRightHalf + 1]);

    // The modulated reads reach no nearer than centre - depth - 1 (see longestRun).
    const auto reach = static_cast<int> (std::ceil (std::abs (t.modDepth))) + 2;
    fresh.modulatedReads = fresh.loop && written <= std::min (t.lengths[kLeftHalf], t.lengths[kRightHalf]) - reach;
    return fresh;
}

void allpassPieces (DelayLine& line, int length, const float* x, float* y, float g, int n);

/** An all-pass in the paper's input form over a run: v = x + g·z is written,
    y = z - g·v comes out (y may be x itself). */
void allpassRun (DelayLine& line, int length, const float* x, float* y, float g, int n)
{
    if (n > length)
    {
        allpassPieces (line, length, x, y, g, n);
        return;
    }

    Scratch sz, sv;
    const float* z = line.readRun (length, n, sz.samples);
    float* v = line.writeRun (n, sv.samples);

    forEach (n,
             [&] (auto lanes, int i)
             {
                 const auto zi = load (lanes, z + i);
                 const auto vi = load (lanes, x + i) + g * zi;
                 store (lanes, v + i, vi);
                 store (lanes, y + i, zi - g * vi);
             });

    line.commitRun (v, n);
}

/** A run longer than the delay would read what it writes itself: it goes in
    pieces no longer than the delay. The small plate's second diffuser is 124
    samples at 48 kHz: whole runs of 128 would otherwise each become two tank runs. */
void allpassPieces (DelayLine& line, int length, const float* x, float* y, float g, int n)
{
    for (int done = 0; done < n;)
    {
        // Each piece from the start of an aligned copy, as every other run comes.
        const int piece = std::min (n - done, length);
        Scratch xs;
        std::copy (x + done, x + done + piece, xs.samples);
        allpassRun (line, length, xs.samples, y + done, g, piece);
        done += piece;
    }
}

/** The modulated all-pass's n reads, interpolated between the samples at
    trunc(distance) and one further, distance = centre + every second modulation value. */
void modulatedReads (const DelayLine& modAllpass, float centre, const float* modulation, float* z, int n)
{
    const float* line = modAllpass.buffer.data();
    const int mask = modAllpass.mask;
    const int writePos = modAllpass.writePos;
    int i = 0;

#if defined(__SSE2__)
    // The excursion moves by a few thousandths of a sample per sample, so four
    // consecutive reads nearly always share their whole distance: then they are
    // four consecutive samples of the line, read as two loads instead of eight.
    const __m128 centres = _mm_set1_ps (centre);

    for (; i + 4 <= n; i += 4)
    {
        const __m128 excursion
            = _mm_shuffle_ps (_mm_loadu_ps (modulation + 2 * i), _mm_loadu_ps (modulation + 2 * i + 4), _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 distance = _mm_add_ps (centres, excursion);
        const __m128i whole = _mm_cvttps_epi32 (distance);
        const __m128 fraction = _mm_sub_ps (distance, _mm_cvtepi32_ps (whole));
        const int first = _mm_cvtsi128_si32 (whole);
        const int start = (writePos + i - first) & mask; // of the nearer sample of read i
        __m128 a, b;

        if (_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (whole, _mm_set1_epi32 (first)))) == 0xf && start >= 1 && start + 3 <= mask)
        {
            a = _mm_loadu_ps (line + start);
            b = _mm_loadu_ps (line + start - 1);
        }
        else
        {
            alignas (16) int32_t w[4];
            alignas (16) float as[4], bs[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (w), whole);

            for (int k = 0; k < 4; ++k)
            {
                as[k] = line[(writePos + i + k - w[k]) & mask];
                bs[k] = line[(writePos + i + k - w[k] - 1) & mask];
            }

            a = _mm_load_ps (as);
            b = _mm_load_ps (bs);
        }

        _mm_store_ps (z + i, _mm_add_ps (a, _mm_mul_ps (fraction, _mm_sub_ps (b, a))));
    }
#endif

    for (; i < n; ++i)
    {
        const float distance = centre + modulation[2 * i];
        const int whole = static_cast<int> (distance);
        const float fraction = distance - static_cast<float> (whole);
        const float a = line[(writePos + i - whole) & mask];
        const float b = line[(writePos + i - whole - 1) & mask];
        z[i] = a + fraction * (b - a);
    }
}

/** One tank half over a run: the modulated all-pass (w = x - g·z), delay 1, the
    fixed all-pass (w = x + g·z) fed with the damped and decayed samples e, delay 2.
    The half's modulation is every second float of lfoRun's output. */
void halfRun (DelayLine& modAllpass, DelayLine& delay1, DelayLine& allpass, DelayLine& delay2, const int32_t* lengths, const float* s,
              const float* crossFeed, const float* modulation, const float* e, float diffusion1, float diffusion2, int n, Freshness fresh)
{
    // Every modulated read of the run comes from before it, so read them all first.
    alignas (16) float z[kMaxRun];

    // Reads between two +0 samples interpolate to +0 (a + f × (+0) with a = +0).
    if (fresh.modulatedReads)
        std::fill_n (z, n, 0.0f);
    else
        modulatedReads (modAllpass, static_cast<float> (lengths[0]), modulation, z, n);

    Scratch sw, sa;
    float* w = modAllpass.writeRun (n, sw.samples);
    float* a = delay1.writeRun (n, sa.samples);

    forEach (n,
             [&] (auto lanes, int i)
             {
                 const auto zi = load (lanes, z + i);
                 const auto wi = (load (lanes, s + i) + load (lanes, crossFeed + i)) - diffusion1 * zi;
                 store (lanes, w + i, wi);
                 store (lanes, a + i, zi + diffusion1 * wi);
             });

    modAllpass.commitRun (w, n);
    delay1.commitRun (a, n);

    // Damped +0 gives e = +0, and an all-pass holding +0 fed with +0 writes +0
    // into itself and delay 2, which hold nothing else: only the positions move.
    if (fresh.loop)
    {
        allpass.writePos = (allpass.writePos + n) & allpass.mask;
        delay2.writePos = (delay2.writePos + n) & delay2.mask;
        return;
    }

    Scratch sd2;
    float* b = delay2.writeRun (n, sd2.samples);
    allpassRun (allpass, lengths[2], e, b, diffusion2, n);
    delay2.commitRun (b, n);
}

/** Seven signed taps in Dattorro's order, read after the run's writes, times 0.6. */
void tapRun (const std::array<const DelayLine*, 7>& lines, const int32_t* taps, float* out, int n)
{
    Scratch scratch[7];
    const float* t[7];

    for (size_t k = 0; k < 7; ++k)
        t[k] = lines[k]->readRun (taps[k] + n - 1, n, scratch[k].samples);

    forEach (n,
             [&] (auto lanes, int i)
             {
                 store (lanes, out + i,
                        kTankOutputGain
                            * ((((((load (lanes, t[0] + i) + load (lanes, t[1] + i)) - load (lanes, t[2] + i)) + load (lanes, t[3] + i))
                                 - load (lanes, t[4] + i))
                                - load (lanes, t[5] + i))
                               - load (lanes, t[6] + i)));
             });
}

/** tapRun while the loop holds +0 (Freshness::loop): taps 2, 3, 5 and 6 read the
    fixed all-passes and delays 2, which hold nothing else. Taking +0 away leaves
    any float as it is; adding it leaves any but -0, which it turns into +0, so
    that addition stays. */
void freshTapRun (const std::array<const DelayLine*, 7>& lines, const int32_t* taps, float* out, int n)
{
    Scratch scratch[3];
    const float* t0 = lines[0]->readRun (taps[0] + n - 1, n, scratch[0].samples);
    const float* t1 = lines[1]->readRun (taps[1] + n - 1, n, scratch[1].samples);
    const float* t4 = lines[4]->readRun (taps[4] + n - 1, n, scratch[2].samples);

    forEach (n,
             [&] (auto lanes, int i) {
                 store (lanes, out + i, kTankOutputGain * (((load (lanes, t0 + i) + load (lanes, t1 + i)) + 0.0f) - load (lanes, t4 + i)));
             });
}

void advancePhases (std::array<double, 2>& phase, const std::array<double, 2>& increment, int count);

/** One run of at most longestRun() samples. */
void tankRun (PlateTank& t, const float* in, float* outLeft, float* outRight, int n)
{
    // The modulated reads load four values at a time from every second one, so
    // the last load of the second tap's half reaches past the run's values: four
    // spare ones, never used, keep it inside the array.
    alignas (16) float s[kMaxRun], eLeft[kMaxRun], eRight[kMaxRun], modulation[2 * kMaxRun + 4];
    std::fill (modulation + 2 * kMaxRun, modulation + 2 * kMaxRun + 4, 0.0f);
    const Freshness fresh = freshnessOf (t, n);
    t.freshSamples = fresh.loop ? t.freshSamples + n : -1;

    if (fresh.loop)
    {
        // Both damping memories stay +0. The input low-pass alone is a short
        // chain per sample: four to a loop step, so the loop's own count weighs less.
        const float bandwidthCoeff = t.bandwidthCoeff;
        float bandwidth = t.bandwidthState;
        const auto step = [&] (int i)
        {
            bandwidth = in[i] + bandwidthCoeff * (bandwidth - in[i]);
            s[i] = bandwidth;
        };
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            step (i);
            step (i + 1);
            step (i + 2);
            step (i + 3);
        }

        for (; i < n; ++i)
            step (i);

        t.bandwidthState = bandwidth;
    }
    else
    {
        // The three one-pole recursions, side by side: the input low-pass, and both
        // damping low-passes, whose inputs (delay 1's outputs) all predate the run.
        Scratch sl, sr;
        const float* rLeft = t.leftDelay1.readRun (t.lengths[kLeftHalf + 1], n, sl.samples);
        const float* rRight = t.rightDelay1.readRun (t.lengths[kRightHalf + 1], n, sr.samples);
        const float bandwidthCoeff = t.bandwidthCoeff, dampCoeffLeft = t.dampCoeffLeft, dampCoeffRight = t.dampCoeffRight;
        const float decayGain = t.decayGain;
        float bandwidth = t.bandwidthState, dampLeft = t.dampStateLeft, dampRight = t.dampStateRight;

        for (int i = 0; i < n; ++i)
        {
            bandwidth = in[i] + bandwidthCoeff * (bandwidth - in[i]);
            s[i] = bandwidth;
            dampLeft = rLeft[i] + dampCoeffLeft * (dampLeft - rLeft[i]);
            eLeft[i] = dampLeft * decayGain;
            dampRight = rRight[i] + dampCoeffRight * (dampRight - rRight[i]);
            eRight[i] = dampRight * decayGain;
        }

        t.bandwidthState = bandwidth;
        t.dampStateLeft = dampLeft;
        t.dampStateRight = dampRight;
    }

    for (int d = 0; d < t.voicing->diffuserCount; ++d)
    {
        const auto index = static_cast<size_t> (d);
        allpassRun (t.diffuser[index], t.lengths[index], s, s, t.voicing->inputDiffusion[index], n);
    }

    if (fresh.modulatedReads)
        advancePhases (t.lfoPhase, t.lfoIncrement, n);
    else
        lfoRun (t, modulation, n);

    // Both cross-feeds predate the run, so each half can run whole before the other.
    Scratch sl, sr;
    const float* fromRight = t.rightDelay2.readRun (t.lengths[kRightHalf + 3], n, sr.samples);
    const float* fromLeft = t.leftDelay2.readRun (t.lengths[kLeftHalf + 3], n, sl.samples);
    const float d1 = t.voicing->decayDiffusion1;
    const float d2 = t.voicing->decayDiffusion2;
    halfRun (t.leftModAllpass, t.leftDelay1, t.leftAllpass, t.leftDelay2, &t.lengths[kLeftHalf], s, fromRight, modulation, eLeft, d1, d2, n,
             fresh);
    halfRun (t.rightModAllpass, t.rightDelay1, t.rightAllpass, t.rightDelay2, &t.lengths[kRightHalf], s, fromLeft, modulation + 1, eRight,
             d1, d2, n, fresh);

    const auto taps = fresh.loop ? freshTapRun : tapRun;
    taps ({ &t.rightDelay1, &t.rightDelay1, &t.rightAllpass, &t.rightDelay2, &t.leftDelay1, &t.leftAllpass, &t.leftDelay2 },
          &t.lengths[kLeftTaps], outLeft, n);
    taps ({ &t.leftDelay1, &t.leftDelay1, &t.leftAllpass, &t.leftDelay2, &t.rightDelay1, &t.rightAllpass, &t.rightDelay2 },
          &t.lengths[kRightTaps], outRight, n);
}
} // namespace

void PlateTank::process (float in, float& outLeft, float& outRight)
{
    tankRun (*this, &in, &outLeft, &outRight, 1);
}

void PlateTank::processRun (const float* in, float* outLeft, float* outRight, int count)
{
    const int run = longestRunSamples;

    for (int done = 0; done < count;)
    {
        const int n = std::min (run, count - done);
        tankRun (*this, in + done, outLeft + done, outRight + done, n);
        done += n;
    }
}

//==============================================================================
namespace
{
/** The lines process() reads and writes under the voicing in force. */
template <typename Tank, typename Fn>
void forEachLineInUse (Tank& t, Fn&& fn)
{
    for (int i = 0; i < t.voicing->diffuserCount; ++i)
        fn (t.diffuser[static_cast<size_t> (i)]);

    for (auto* line : { &t.leftModAllpass, &t.leftAllpass, &t.rightModAllpass, &t.rightAllpass, &t.leftDelay1, &t.leftDelay2,
                        &t.rightDelay1, &t.rightDelay2 })
        fn (*line);
}

/** phase after count additions of increment (> 0) made one after the other, with
    no wrap in between. Within one binade every sum rounds onto the same grid, so
    unless increment sits exactly halfway between two grid points each addition
    adds the same rounded step r, and k of them add k × r exactly: the result is
    the very double the loop would reach, without its chain of dependent additions.
    Steps that leave the binade or come near its top are made one by one. */
double addRepeatedly (double phase, double increment, int count) noexcept
{
    while (count > 0)
    {
        const double next = phase + increment;
        uint64_t bits = 0;
        std::memcpy (&bits, &phase, sizeof bits);
        const auto biased = static_cast<int> ((bits >> 52) & 0x7ff); // phase in [2^(biased-1023), 2^(biased-1022))
        const auto powerOfTwo = [] (int biasedExponent)
        {
            const auto b = static_cast<uint64_t> (biasedExponent) << 52;
            double d = 0.0;
            std::memcpy (&d, &b, sizeof d);
            return d;
        };

        if (! (phase > 0.0) || biased < 54 || biased > 2045 || ! (next < powerOfTwo (biased + 1)))
        {
            phase = next;
            --count;
            continue;
        }

        const double top = powerOfTwo (biased + 1);
        const double steps = increment / powerOfTwo (biased - 52); // increment in grid spacings, exact
        const double r = next - phase; // exact: both lie in the binade
        const double fit = std::floor ((top - phase) / r) - 2.0;
        const int k = steps - std::floor (steps) == 0.5 || fit < 1.0 ? 1 : static_cast<int> (std::min (fit, static_cast<double> (count)));

        phase = k == 1 ? next : phase + static_cast<double> (k) * r;
        count -= k;
    }

    return phase;
}

/** count LFO phase steps of both LFOs, each the addition and wrap lfoRun makes.
    Far from the wrap the checks are left out: the additions cannot cross 2π
    before the last two steps the bound allows, whose rounding errors
    (m × 4.4e-16) stay far below those two steps at any audio rate. */
void advancePhases (std::array<double, 2>& phase, const std::array<double, 2>& increment, int count)
{
    while (count > 0)
    {
        const double room = std::min ((kTwoPi - phase[0]) / increment[0], (kTwoPi - phase[1]) / increment[1]) - 2.0;
        const int unchecked = room >= 1.0 ? static_cast<int> (std::min (room, static_cast<double> (count))) : 0;

        for (size_t k = 0; k < 2; ++k)
            phase[k] = addRepeatedly (phase[k], increment[k], unchecked);

        count -= unchecked;

        if (count > 0)
        {
            for (size_t k = 0; k < 2; ++k)
            {
                phase[k] += increment[k];

                if (phase[k] > kTwoPi)
                    phase[k] -= kTwoPi;
            }

            --count;
        }
    }
}
} // namespace

void PlateTank::advanceSilent (int count)
{
    forEachLineInUse (*this, [count] (DelayLine& line) { line.writePos = (line.writePos + count) & line.mask; });

    advancePhases (lfoPhase, lfoIncrement, count);

    // Holding nothing but +0, the tank is as fresh as clear() leaves it.
    freshSamples = 0;
}

bool PlateTank::isSilent() const
{
    const float states[] { bandwidthState, dampStateLeft, dampStateRight };
    bool silent = allPositiveZero (states, 3);
    forEachLineInUse (*this,
                      [&silent] (const DelayLine& line)
                      { silent = silent && allPositiveZero (line.buffer.data(), static_cast<int> (line.buffer.size())); });
    return silent;
}

//==============================================================================
namespace
{
/** sin and cos of one LFO step. Steps of up to 1/64 rad (every rate a plate LFO
    runs at, from 8 kHz up) take a Taylor series whose first omitted term is below
    1e-18 of the result, instead of two libm calls per run. */
void rotationFor (double increment, double& sine, double& cosine)
{
    constexpr double kSeriesLimit = 1.0 / 64.0;

    if (std::abs (increment) > kSeriesLimit)
    {
        sine = std::sin (increment);
        cosine = std::cos (increment);
        return;
    }

    const double x2 = increment * increment;
    sine = increment * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0)));
    cosine = 1.0 - x2 / 2.0 * (1.0 - x2 / 12.0 * (1.0 - x2 / 30.0 * (1.0 - x2 / 56.0)));
}
} // namespace

#if defined(__GNUC__) || defined(__clang__)
namespace
{
// Both LFOs side by side, one in each lane: the same operations on each.
typedef double Double2 __attribute__ ((vector_size (16)));
typedef int64_t Mask2 __attribute__ ((vector_size (16)));
typedef float Float2 __attribute__ ((vector_size (8)));
typedef uint32_t Bits2 __attribute__ ((vector_size (8)));

/** Where both LFOs are: the phases and the rotated sines and cosines of them. */
struct LfoState
{
    Double2 phase, sine, cosine;
};

struct LfoStep
{
    Double2 rotationSin, rotationCos, increment;
    float depth;
};

/** One sample's phase step and rotation; the wrap past 2π only when asked for. */
template <bool mayWrap>
void stepLfos (const LfoStep& step, LfoState& s) noexcept
{
    s.phase += step.increment;

    if constexpr (mayWrap)
    {
        // Past 2π the phase loses 2π once; elsewhere it loses +0, which leaves it as it is.
        const Double2 twoPi { kTwoPi, kTwoPi };
        const Mask2 wrapped = s.phase > twoPi;
        s.phase -= reinterpret_cast<Double2> (wrapped & reinterpret_cast<Mask2> (twoPi));
    }

    const Double2 nextSine = s.sine * step.rotationCos + s.cosine * step.rotationSin;
    s.cosine = s.cosine * step.rotationCos - s.sine * step.rotationSin;
    s.sine = nextSine;
}

/** n samples of depth × float(sine), left and right interleaved, with no call out:
    the float of sin(phase) is settled when the rotated value's float does not
    change within the tolerance either side. Returns false if it changed anywhere;
    those samples are then wrong and the caller starts again exactly. */
template <bool mayWrap>
bool rotatedLfoRun (const LfoStep& step, LfoState& s, float* modulation, int n) noexcept
{
    const Double2 tolerance { kLfoRotationTolerance, kLfoRotationTolerance };
#if defined(__SSE2__)
    // Four-float registers throughout: no clearing of the upper half after each conversion.
    __m128i unsettled = _mm_setzero_si128();
    const __m128 depth = _mm_set1_ps (step.depth);

    for (int i = 0; i < n; ++i)
    {
        const __m128 below = _mm_cvtpd_ps (reinterpret_cast<__m128d> (s.sine - tolerance));
        const __m128 above = _mm_cvtpd_ps (reinterpret_cast<__m128d> (s.sine + tolerance));
        unsettled = _mm_or_si128 (unsettled, _mm_xor_si128 (_mm_castps_si128 (below), _mm_castps_si128 (above)));
        _mm_storel_pi (reinterpret_cast<__m64*> (modulation + 2 * i), _mm_mul_ps (depth, below));
        stepLfos<mayWrap> (step, s);
    }

    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (unsettled, _mm_setzero_si128())) == 0xffff;
#else
    Bits2 unsettled {};

    for (int i = 0; i < n; ++i)
    {
        const Float2 below = __builtin_convertvector(s.sine - tolerance, Float2);
        const Float2 above = __builtin_convertvector(s.sine + tolerance, Float2);
        unsettled |= reinterpret_cast<Bits2> (below) ^ reinterpret_cast<Bits2> (above);
        const Float2 value = step.depth * below;
        std::memcpy (modulation + 2 * i, &value, sizeof value);
        stepLfos<mayWrap> (step, s);
    }

    return (unsettled[0] | unsettled[1]) == 0;
#endif
}

/** The same n samples, each unsettled float taken from libm's sine of the phase. */
void exactLfoRun (const LfoStep& step, LfoState& s, float* modulation, int n)
{
    const Double2 tolerance { kLfoRotationTolerance, kLfoRotationTolerance };

    for (int i = 0; i < n; ++i)
    {
        const Double2 below = s.sine - tolerance, above = s.sine + tolerance;

        for (int k = 0; k < 2; ++k)
        {
            auto value = static_cast<float> (below[k]);

            if (value != static_cast<float> (above[k]))
                value = static_cast<float> (std::sin (s.phase[k]));

            modulation[2 * i + k] = step.depth * value;
        }

        stepLfos<true> (step, s);
    }
}
} // namespace

void lfoRun (PlateTank& t, float* modulation, int count)
{
    double rotationSin[2], rotationCos[2];
    rotationFor (t.lfoIncrement[0], rotationSin[0], rotationCos[0]);
    rotationFor (t.lfoIncrement[1], rotationSin[1], rotationCos[1]);
    const LfoStep step {
        { rotationSin[0], rotationSin[1] }, { rotationCos[0], rotationCos[1] }, { t.lfoIncrement[0], t.lfoIncrement[1] }, t.modDepth
    };

    for (int done = 0; done < count;)
    {
        const int n = std::min (kMaxRun, count - done);
        const LfoState start { { t.lfoPhase[0], t.lfoPhase[1] },
                               { std::sin (t.lfoPhase[0]), std::sin (t.lfoPhase[1]) },
                               { std::cos (t.lfoPhase[0]), std::cos (t.lfoPhase[1]) } };
        LfoState s = start;
        float* out = modulation + 2 * done;

        // As in advancePhases: this far from 2π no addition of the run can wrap.
        const double room = std::min ((kTwoPi - t.lfoPhase[0]) / t.lfoIncrement[0], (kTwoPi - t.lfoPhase[1]) / t.lfoIncrement[1]) - 2.0;
        const bool settled
            = room >= static_cast<double> (n) ? rotatedLfoRun<false> (step, s, out, n) : rotatedLfoRun<true> (step, s, out, n);

        if (! settled)
        {
            s = start;
            exactLfoRun (step, s, out, n);
        }

        t.lfoPhase = { s.phase[0], s.phase[1] };
        done += n;
    }
}
#else
void lfoRun (PlateTank& t, float* modulation, int count)
{
    for (size_t k = 0; k < 2; ++k)
    {
        const double increment = t.lfoIncrement[k];
        double rotationSin, rotationCos;
        rotationFor (increment, rotationSin, rotationCos);
        const float depth = t.modDepth;

        for (int done = 0; done < count;)
        {
            const int n = std::min (kMaxRun, count - done);
            double phase = t.lfoPhase[k];
            double sine = std::sin (phase), cosine = std::cos (phase);

            for (int i = done; i < done + n; ++i)
            {
                // The float of sin(phase) is settled unless the rotated value lies
                // within the tolerance of a rounding boundary; then ask libm.
                auto value = static_cast<float> (sine - kLfoRotationTolerance);

                if (value != static_cast<float> (sine + kLfoRotationTolerance))
                    value = static_cast<float> (std::sin (phase));

                modulation[2 * i + static_cast<int> (k)] = depth * value;

                phase += increment;

                if (phase > kTwoPi)
                    phase -= kTwoPi;

                const double nextSine = sine * rotationCos + cosine * rotationSin;
                cosine = cosine * rotationCos - sine * rotationSin;
                sine = nextSine;
            }

            t.lfoPhase[k] = phase;
            done += n;
        }
    }
}
#endif

//==============================================================================
void updateDecayGain (PlateTank& tank)
{
    const double seconds = tank.decaySeconds < kShortestDecaySeconds ? kShortestDecaySeconds : static_cast<double> (tank.decaySeconds);
    const double gain = std::pow (10.0, -3.0 * static_cast<double> (tank.voicing->decayScale) * tank.loopSeconds / seconds);
    tank.decayGain = std::min (static_cast<float> (gain), kMaxDecayGain);
}

void updateDamping (PlateTank& tank)
{
    const Voicing& v = *tank.voicing;
    float cornerHz = v.dampingHz * std::pow (2.0f, tank.tone / 100.0f * v.toneOctaves);
    cornerHz = std::min (cornerHz, static_cast<float> (kMaxDampingFraction * tank.sampleRate));
    const double coeff = std::min (std::exp (-kTwoPi * static_cast<double> (cornerHz) / tank.sampleRate), kMaxCoeff);
    tank.dampCoeffLeft = static_cast<float> (coeff);
    tank.dampCoeffRight = static_cast<float> (coeff);
}

} // namespace kd
