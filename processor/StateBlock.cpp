// Vetting of saved state blocks: what JUCE's own reading would hang or crash on
// is refused, and a readable tree is made safe to hand to the value-tree state.
#include "processor/StateBlock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace StateBlock
{

namespace
{
// Strict UTF-8 up to the first zero byte: every sequence complete, continuation
// bytes where they belong, no overlong forms, surrogates or code points past U+10FFFF.
bool isWellFormedUtf8 (const uint8_t* text, size_t numBytes)
{
    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = text[i];
        if (lead == 0)
            return true;

        const int extra = lead < 0x80        ? 0
            : (lead >= 0xc2 && lead <= 0xdf) ? 1
            : (lead >= 0xe0 && lead <= 0xef) ? 2
            : (lead >= 0xf0 && lead <= 0xf4) ? 3
                                             : -1;
        if (extra < 0 || i + static_cast<size_t> (extra) >= numBytes)
            return false;

        for (int k = 1; k <= extra; ++k)
            if ((text[i + static_cast<size_t> (k)] & 0xc0) != 0x80)
                return false;

        const auto second = extra > 0 ? text[i + 1] : 0;
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90)
            || (lead == 0xf4 && second > 0x8f))
            return false;

        i += static_cast<size_t> (extra) + 1;
    }
    return true;
}

// JUCE's XML reader loops for ever on a processing instruction ("<?...?>") in an
// element's content. A saved state has one only as its header, at the start.
bool hasProcessingInstructionAfterHeader (const uint8_t* text, size_t numBytes)
{
    size_t start = 0;
    while (start < numBytes && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n'))
        ++start;

    for (size_t i = start + 1; i + 1 < numBytes && text[i] != 0; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return true;

    return false;
}

// Whether a decimal number too far out of range for a double is too small rather
// than too large: the power of ten of its first significant digit decides.
bool isBelowRange (std::string_view number)
{
    const auto exponentAt = std::min (number.find_first_of ("eE"), number.size());
    const auto mantissa = number.substr (0, exponentAt);
    const auto point = static_cast<long long> (std::min (mantissa.find ('.'), mantissa.size()));
    const auto firstDigit = mantissa.find_first_of ("123456789");
    if (firstDigit == std::string_view::npos)
        return true;

    const auto first = static_cast<long long> (firstDigit);
    const long long power = first < point ? point - first - 1 : point - first;

    constexpr long long farBeyondAnyDouble = 1000000000;
    long long exponent = 0;
    for (const auto c : number.substr (std::min (exponentAt + 1, number.size())))
        if (c >= '0' && c <= '9')
            exponent = std::min (exponent * 10 + (c - '0'), farBeyondAnyDouble);

    const bool negativeExponent = exponentAt + 1 < number.size() && number[exponentAt + 1] == '-';
    return power + (negativeExponent ? -exponent : exponent) < 0;
}

// A text that from_chars reads whole and within range, with no exponent: JUCE
// reads it to the same number, so it is kept as written. (JUCE takes an exponent
// beyond about 309 for infinity or zero whatever precedes it: "0e400" would be
// infinite.)
bool isPlainNumber (const juce::var& value)
{
    if (! value.isString())
        return true;

    const auto text = value.toString().toStdString();
    double parsed = 0.0;
    const auto [end, error] = std::from_chars (text.c_str(), text.c_str() + text.size(), parsed);
    return error == std::errc() && end == text.c_str() + text.size() && text.find_first_of ("eE") == std::string::npos;
}

// XML allows an attribute once per element, but the parser keeps repeats. The
// parameters would take the first and the next save would write them all, so
// what runs and what is saved would differ: keep only the first of each.
juce::ValueTree withoutRepeatedProperties (const juce::ValueTree& tree)
{
    juce::ValueTree clean (tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i); ! clean.hasProperty (name))
            clean.setProperty (name, tree.getProperty (name), nullptr);

    for (const auto& child : tree)
        clean.appendChild (withoutRepeatedProperties (child), nullptr);

    return clean;
}
} // namespace

//==============================================================================
// JUCE decodes the text without checking it is UTF-8 (a malformed sequence makes
// its XML reader run past the end of the text) and hangs on a second processing
// instruction: such blocks are unreadable.
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8; // magic number and text length
    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    const auto statedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto* text = static_cast<const uint8_t*> (data) + headerBytes;
    const auto textBytes = static_cast<size_t> (std::max (0, std::min (statedLength, sizeInBytes - headerBytes)));
    if (statedLength > 0 && (! isWellFormedUtf8 (text, textBytes) || hasProcessingInstructionAfterHeader (text, textBytes)))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

// JUCE's own string-to-number reading overflows an int on a long exponent, so
// values are read here, with from_chars (independent of the C locale), to the
// same rules: white space, one sign, then the longest number at the start; a
// text with no number reads as 0.
std::optional<float> valueOf (const juce::var& value)
{
    float number = 0.0f;
    if (value.isString())
    {
        const auto text = value.toString().trimStart().toStdString();
        const char* first = text.c_str();
        const char* last = first + text.size();
        if (first != last && *first == '+')
        {
            ++first;
            if (first != last && *first == '-')
                return 0.0f; // from_chars would take a second sign
        }

        double parsed = 0.0;
        const auto [end, error] = std::from_chars (first, last, parsed);
        if (end == first)
            return 0.0f;

        if (error == std::errc::result_out_of_range)
        {
            // Too large is infinite (clamped later); too small is zero.
            const bool negative = *first == '-';
            parsed = isBelowRange ({ first, static_cast<size_t> (end - first) }) ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
        }
        number = static_cast<float> (parsed);
    }
    else
    {
        number = static_cast<float> (value);
    }

    if (std::isnan (number))
        return std::nullopt;
    return number;
}

//==============================================================================
namespace
{
// A "value" that reads as NaN would pass every range clamp and silence the
// plug-in for good; such a child restores as if it had no value: the default.
// Any other value is stored as the number read (0 for a text with no number),
// which the parameter then clamps into its range. Only a parameter's own child
// is read; any other child stays as it came.
void dropNonNumericValues (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : restored)
    {
        if (! child.hasProperty ("value") || apvts.getParameter (child.getProperty ("id").toString()) == nullptr)
            continue;

        const auto& value = child.getProperty ("value");
        const auto number = valueOf (value);
        if (! number)
            child.removeProperty ("value", nullptr);
        else if (! isPlainNumber (value))
            child.setProperty ("value", *number, nullptr);
    }
}

// A restored tree without a child for some parameter must leave that parameter
// as it is. The value-tree state would append an id-only child and reset the
// parameter to its default, so the child is appended here first, carrying the
// current value.
void keepParametersMissingFrom (juce::ValueTree& restored, juce::AudioProcessorValueTreeState& apvts)
{
    juce::StringArray missing;
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! restored.getChildWithProperty ("id", ranged->getParameterID()).isValid())
                missing.add (ranged->getParameterID());

    missing.sort (false);
    for (const auto& id : missing)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", apvts.getRawParameterValue (id)->load (std::memory_order_relaxed), nullptr);
        restored.appendChild (child, nullptr);
    }
}
} // namespace

juce::ValueTree restorableTree (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts)
{
    auto restored = withoutRepeatedProperties (juce::ValueTree::fromXml (xml));
    dropNonNumericValues (restored, apvts);
    keepParametersMissingFrom (restored, apvts);
    return restored;
}

} // namespace StateBlock
