// The plug-in in hosts that give it less than a DAW does. Programs that apply
// effects to files (ffmpeg's lv2 filter, lv2file) give no options and no bound
// on the block length; Audacity gives its block lengths as 8-byte atom:Ints. Each
// gets an instance, and a run longer than the block the plug-in prepared sounds
// exactly as the same samples given in runs of that block.
#include "tests/lv2/LilvHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using lv2host::Instance;
using lv2host::Offer;

namespace
{
constexpr double sampleRate = 48000.0;
// The block a plug-in prepares for when the host promises none.
constexpr uint32_t defaultBlock = 4096;

lv2host::World& world()
{
    static lv2host::World shared;
    return shared;
}

// Noise bursts from a fixed seed into the main inputs, frames [0, frames) of the buffers.
void fillInputs (Instance& plugin, uint32_t frames, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const float sample = (i / 1500) % 3 == 0 ? noise (random) : 0.0f; // tails between the bursts
        for (const auto port : plugin.mainInputs())
            plugin.audio (port)[i] = sample;
    }
}

void prepare (Instance& plugin)
{
    plugin.connectAll();
    plugin.setControl ("decay", 1.5f);
    plugin.setControl ("mix", 60.0f);
    plugin.activate();
}

struct OfferCase
{
    const char* host;
    Offer offer;
    uint32_t preparedBlock; // what the plug-in must have prepared for
};

std::string caseName (const testing::TestParamInfo<OfferCase>& info)
{
    return info.param.host;
}

class Lv2Offers : public testing::TestWithParam<OfferCase>
{
};

using Length = Offer::BlockLength;

const OfferCase offerCases[] = {
    { "AudacityIntOf8Bytes", { true, true, true, Length::intOf8Bytes, 512 }, 512 },
    { "LongOf8Bytes", { true, true, true, Length::long64, 512 }, 512 },
    { "OptionsWithoutABlockLength", { true, true, true, Length::absent, 0 }, defaultBlock },
    { "NoOptionsNoBound_ffmpegLv2file", { true, false, false, Length::absent, 0 }, defaultBlock },
    { "OptionsWithoutTheBound", { true, true, false, Length::int32, 512 }, 512 },
    { "ANonPositiveBlockLength", { true, true, true, Length::int32, -1 }, defaultBlock },
    { "AnAbsurdBlockLength", { true, true, true, Length::long64, int64_t { 1 } << 40 }, 65536 },
};
} // namespace

// Each offer instantiates; a run four times the prepared block (and one of the odd
// length a file's last block has) sounds bit for bit as the same input in runs of
// the prepared block from a DAW-like host.
TEST_P (Lv2Offers, InstantiatesAndALongRunSoundsAsRunsOfThePreparedBlock)
{
    const auto& param = GetParam();
    const uint32_t longRun = 4 * param.preparedBlock + 123;

    Instance pieces (world(), sampleRate, longRun, param.offer);
    ASSERT_NE (pieces.get(), nullptr) << "not instantiated for " << param.host;
    Instance reference (world(), sampleRate, longRun, Offer { true, true, true, Length::int32, param.preparedBlock });
    ASSERT_NE (reference.get(), nullptr);
    prepare (pieces);
    prepare (reference);

    // Two long runs; the reference gives the same frames as prepared-block runs
    // (its buffers' ends for the odd remainder).
    std::vector<float> fromPieces, fromReference;
    std::mt19937 randomA { 5 }, randomB { 5 };
    for (int run = 0; run < 2; ++run)
    {
        fillInputs (pieces, longRun, randomA);
        pieces.run (longRun);

        fillInputs (reference, longRun, randomB);
        std::vector<std::vector<float>> inputs;
        for (const auto port : reference.mainInputs())
            inputs.emplace_back (reference.audio (port), reference.audio (port) + longRun);
        std::vector<std::vector<float>> outputs (reference.outputs().size());
        for (uint32_t start = 0; start < longRun; start += param.preparedBlock)
        {
            const auto length = std::min (param.preparedBlock, longRun - start);
            for (size_t c = 0; c < inputs.size(); ++c)
                std::copy (inputs[c].begin() + start, inputs[c].begin() + start + length, reference.audio (reference.mainInputs()[c]));
            reference.run (length);
            for (size_t c = 0; c < outputs.size(); ++c)
                outputs[c].insert (outputs[c].end(), reference.audio (reference.outputs()[c]),
                                   reference.audio (reference.outputs()[c]) + length);
        }
        for (size_t c = 0; c < outputs.size(); ++c)
        {
            fromPieces.insert (fromPieces.end(), pieces.audio (pieces.outputs()[c]), pieces.audio (pieces.outputs()[c]) + longRun);
            fromReference.insert (fromReference.end(), outputs[c].begin(), outputs[c].end());
        }
    }

    ASSERT_EQ (fromPieces.size(), fromReference.size());
    long long differing = 0;
    double energy = 0.0;
    for (size_t i = 0; i < fromPieces.size(); ++i)
    {
        differing += fromPieces[i] != fromReference[i] ? 1 : 0;
        energy += (double)fromPieces[i] * fromPieces[i];
    }
    EXPECT_EQ (differing, 0) << "of " << fromPieces.size() << " samples";
    EXPECT_GT (energy, 1.0) << "the runs should sound";
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2Offers, testing::ValuesIn (offerCases), caseName);

// Without a URID map there is nothing to key a message by: no instance, and the
// reason on stderr (such a host has no log to pass).
TEST (Lv2OffersNoMap, AHostWithoutAUridMapGetsNoInstanceAndAReason)
{
    testing::internal::CaptureStderr();
    Instance plugin (world(), sampleRate, 512, Offer { false, true, true, Length::int32, 0 });
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ (plugin.get(), nullptr);
    EXPECT_NE (said.find ("no URID map"), std::string::npos) << said;
}
