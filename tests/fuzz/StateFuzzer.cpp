// libFuzzer target: arbitrary bytes as a saved state block.
//
// Properties checked on every input:
//   - setStateInformation never crashes (the sanitizers watch memory and UB);
//   - a block that is not a state block (no parseable XML of type PARAMS)
//     changes no parameter;
//   - a state block restores exactly what it says: each parameter it names
//     takes the value it gives (clamped and snapped by the parameter itself;
//     a text with no number gives 0), one it names without a value or with NaN
//     takes its default, one it does not name keeps its value;
//   - what was restored saves and restores again to the same values, and the
//     plug-in still renders finite audio.
#include "processor/PluginProcessor.h"
#include "processor/StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 64;

struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    VornaProcessor processor;
    VornaProcessor copy;
    std::vector<float> startingValues;

    Rig()
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
        processor.prepareToPlay (48000.0, blockSize);

        // Start away from the defaults, so "unchanged" and "default" differ.
        juce::Random random (5);
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        startingValues = values (processor);
    }

    static std::vector<float> values (juce::AudioProcessor& p)
    {
        std::vector<float> v;
        for (auto* parameter : p.getParameters())
            v.push_back (parameter->getValue());
        return v;
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

[[noreturn]] void fail (const char* what, int index, float got, float want)
{
    std::fprintf (stderr, "state fuzzer: %s (parameter %d: got %.9g, want %.9g)\n", what, index, (double)got, (double)want);
    std::abort();
}

// The number a saved "value" text holds, read by the parameter store's rule and
// written here apart from the plug-in's own reader: white space, one sign, then
// the words nan or inf, or the longest decimal number (digits with at most one
// point, an exponent only where digits follow the e). A text with no number
// reads as 0; NaN gives nothing (the parameter takes its default).
std::optional<double> numberIn (const juce::String& value)
{
    auto start = value.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*start)) // JUCE's white space, as the store reads it
        ++start;

    const std::string text (start.getAddress());
    size_t i = 0;

    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;

    const auto startsWithWord = [&] (const char* lowerCaseWord) // in either case
    {
        for (size_t k = 0; lowerCaseWord[k] != 0; ++k)
            if (i + k >= text.size() || (text[i + k] != lowerCaseWord[k] && text[i + k] != lowerCaseWord[k] - ('a' - 'A')))
                return false;
        return true;
    };
    if (startsWithWord ("nan"))
        return std::nullopt;
    if (startsWithWord ("inf"))
        return negative ? -HUGE_VAL : HUGE_VAL;

    const auto isDigit = [&] (size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    std::string number = negative ? "-" : "";
    bool anyDigit = false;
    for (bool point = false; isDigit (i) || (! point && i < text.size() && text[i] == '.'); ++i)
    {
        point = point || text[i] == '.';
        anyDigit = anyDigit || text[i] != '.';
        number += text[i];
    }
    if (! anyDigit)
        return 0.0;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        size_t k = i + 1;
        if (k < text.size() && (text[k] == '-' || text[k] == '+'))
            ++k;
        if (isDigit (k))
        {
            number += text.substr (i, k - i);
            for (; isDigit (k); ++k)
                number += text[k];
        }
    }

    // strtod in the "C" locale: too large is HUGE_VAL, too small 0 or subnormal.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    return strtod_l (number.c_str(), nullptr, cLocale);
}

// What the block says, parameter by parameter, given the values before it.
std::vector<float> expectedAfter (const void* data, size_t size, VornaProcessor& processor, const std::vector<float>& before)
{
    const auto xml = StateBlock::readXml (data, (int)size);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS"))
        return before;

    const auto tree = juce::ValueTree::fromXml (*xml);
    std::vector<float> expected;
    int index = 0;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // When several children name the parameter, the last one decides; an
        // attribute given twice counts once, first occurrence.
        juce::ValueTree child;
        for (const auto& candidate : tree)
            if (candidate.getProperty ("id").toString() == ranged->getParameterID())
                child = candidate;
        float want = before[(size_t)index];
        if (child.isValid())
        {
            const auto number = numberIn (child.getProperty ("value").toString());
            if (! child.hasProperty ("value") || ! number)
                want = ranged->getDefaultValue();
            else
                want = ranged->convertTo0to1 (static_cast<float> (*number));
        }
        expected.push_back (want);
        ++index;
    }
    return expected;
}

// The value the plug-in works with: a switch or a choice snaps to its step.
float realValue (juce::AudioProcessorParameter& parameter, float normalised)
{
    return dynamic_cast<juce::RangedAudioParameter&> (parameter).convertFrom0to1 (normalised);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& r = rig();
    auto& processor = r.processor;

    // Every input starts from the same values.
    for (int i = 0; i < (int)r.startingValues.size(); ++i)
        processor.getParameters()[i]->setValueNotifyingHost (r.startingValues[(size_t)i]);

    const auto before = Rig::values (processor);
    const auto expected = expectedAfter (data, size, processor, before);
    processor.setStateInformation (data, (int)size);
    const auto after = Rig::values (processor);

    for (size_t i = 0; i < after.size(); ++i)
    {
        auto& parameter = *processor.getParameters()[(int)i];
        if (expected[i] == before[i])
        {
            if (after[i] != before[i])
                fail ("a parameter the block leaves alone changed", (int)i, after[i], before[i]);
            continue;
        }
        const auto got = realValue (parameter, after[i]);
        const auto want = realValue (parameter, expected[i]);
        if (! (std::abs (got - want) <= 1.0e-5f * std::max (1.0f, std::abs (want))))
            fail ("restored value differs from what the block says", (int)i, got, want);
    }

    // What was restored saves and restores again to the same values, up to the
    // parameter's own float round trip through its normalised value (a log
    // range can move a value by a few rounding steps).
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    r.copy.setStateInformation (saved.getData(), (int)saved.getSize());
    const auto copied = Rig::values (r.copy);
    for (size_t i = 0; i < after.size(); ++i)
    {
        auto& parameter = *processor.getParameters()[(int)i];
        const auto again = realValue (parameter, copied[i]), restored = realValue (parameter, after[i]);
        if (! (std::abs (again - restored) <= 1.0e-5f * std::max (1.0f, std::abs (restored))))
            fail ("a saved restore does not restore the same", (int)i, realValue (parameter, copied[i]), realValue (parameter, after[i]));
    }

    // And the plug-in still renders finite audio.
    juce::AudioBuffer<float> buffer (4, blockSize);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                fail ("non-finite output after a restore", c, buffer.getSample (c, i), 0.0f);
    return 0;
}
