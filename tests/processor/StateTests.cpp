/*
 * Tests the processor's saved state: the exact bytes a new processor writes, and how restoring
 * treats full, partial, malformed, out-of-range and non-numeric input. The helpers build blocks in
 * the layout the processor writes: a four-byte marker, a four-byte little-endian text length, the
 * UTF-8 XML text and a closing zero byte. This lets tests feed hand-written XML to
 * setStateInformation. Values go in through setRaw and come out through raw, both in the
 * parameters' own units. Across the tests, an unreadable block leaves the state as it was, and
 * whatever a restore applies is what the next save writes.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// Returns the block that getStateInformation fills, so tests can compare whole saves byte for
// byte.
juce::MemoryBlock save (VornaProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::String xmlText (const juce::MemoryBlock& block)
{
    // Skips the 8-byte header and subtracts 9 from the size, leaving out the header and the
    // closing zero: a 100-byte block yields 91 bytes of text.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int)block.getSize() - 9);
}

// A state block around the given XML text, laid out as hosts store it.
juce::MemoryBlock blockFor (const juce::String& xml)
{
    juce::MemoryOutputStream out;
    // Writes the same marker the processor writes; UnreadableBlocksChangeNothing alters its first
    // byte to test rejection.
    out.writeInt (0x21324356);
    const auto utf8 = xml.toUTF8();
    // sizeInBytes counts the terminating zero, so the length field holds only the text bytes. The
    // zero is written separately after the text, giving 8 + length + 1 bytes in all.
    out.writeInt ((int)utf8.sizeInBytes() - 1);
    out.write (utf8.getAddress(), utf8.sizeInBytes() - 1);
    out.writeByte (0);
    return out.getMemoryBlock();
}

void restore (VornaProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int)block.getSize());
}

// Reads the atomic value the audio side sees, in the parameter's own units.
float raw (VornaProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

void setRaw (VornaProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// All 13 parameter ids, in the order in which RestoreReturnsEveryParameterAndTellsTheHost pairs
// them with its values.
const char* const ids[] = { "voicing",    "predelay", "decay",       "tone",     "width",    "mix", "tailMode",
                            "tailAmount", "tailHold", "tailRelease", "tailSync", "scSource", "skin" };

struct ChangeCounter final : juce::AudioProcessorListener
{
    // A set, so a parameter that is notified more than once still counts once when the restore
    // test compares its size with the number of ids.
    std::set<int> changed;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }
};
} // namespace

TEST (SavedState, NewProcessorWritesTheExactDefaultBlock)
{
    VornaProcessor p;
    const auto block = save (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"
                                  // 2.2 s after the round trip through its logarithmic range, in float
                                  "<PARAM id=\"decay\" value=\"2.200000286102295\"/>"
                                  "<PARAM id=\"mix\" value=\"100.0\"/>"
                                  "<PARAM id=\"predelay\" value=\"24.0\"/>"
                                  "<PARAM id=\"scSource\" value=\"0.0\"/>"
                                  "<PARAM id=\"skin\" value=\"0.0\"/>"
                                  "<PARAM id=\"tailAmount\" value=\"50.0\"/>"
                                  "<PARAM id=\"tailHold\" value=\"342.5997314453125\"/>"
                                  "<PARAM id=\"tailMode\" value=\"1.0\"/>"
                                  "<PARAM id=\"tailRelease\" value=\"400.2511291503906\"/>"
                                  "<PARAM id=\"tailSync\" value=\"0.0\"/>"
                                  "<PARAM id=\"tone\" value=\"0.0\"/>"
                                  "<PARAM id=\"voicing\" value=\"0.0\"/>"
                                  "<PARAM id=\"width\" value=\"100.0\"/>"
                                  "</PARAMS>";

    // The block is the expected text plus 9 bytes: 4 for the marker, 4 for the length and 1 for
    // the closing zero.
    ASSERT_EQ (block.getSize(), (size_t)expected.getNumBytesAsUTF8() + 9);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // Assembles the length little-endian. The top byte is widened to uint32_t first, so shifting a
    // byte of 0x80 or more left by 24 stays unsigned.
    const uint32_t n = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t)bytes[7] << 24);
    // The length counts neither the 8-byte header nor the closing zero.
    EXPECT_EQ (n, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_EQ (xmlText (block), expected);
}

TEST (SavedState, RestoreReturnsEveryParameterAndTellsTheHost)
{
    VornaProcessor p;
    // Values pair with ids one to one: voicing 1, predelay 57.25, decay 4.5, and so on to skin 1.
    const float values[] = { 1, 57.25f, 4.5f, -33.5f, 12, 61, 2, 80, 1000, 2500, 1, 1, 1 };
    for (size_t i = 0; i < std::size (ids); ++i)
        setRaw (p, ids[i], values[i]);
    const auto saved = save (p);
    std::map<std::string, float> expected;
    // Expected values are read back from p rather than taken from the array, since a stored value
    // may differ from the requested one after snapping to its parameter's range.
    for (auto* id : ids)
        expected[id] = raw (p, id);

    VornaProcessor other;
    ChangeCounter counter;
    other.addListener (&counter);
    restore (other, saved);
    other.removeListener (&counter);

    for (auto* id : ids)
        EXPECT_EQ (raw (other, id), expected[id]) << id;
    // Each of the 13 parameters must notify the listener during the restore, so a host sees every
    // change.
    EXPECT_EQ (counter.changed.size(), std::size (ids));
    // Saving the restored processor must reproduce the original block byte for byte.
    EXPECT_EQ (save (other), saved);
}

TEST (SavedState, PartialBlockRestoresWhatItHoldsAndKeepsTheRest)
{
    VornaProcessor p;
    setRaw (p, "mix", 30.0f);
    setRaw (p, "width", 40.0f);
    // The block names only decay and tone, and tone has no value attribute.
    restore (p, blockFor (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="decay" value="5.0"/><PARAM id="tone"/></PARAMS>)"));

    EXPECT_FLOAT_EQ (raw (p, "decay"), 5.0f);
    EXPECT_EQ (raw (p, "tone"), 0.0f) << "a child without a value takes the default";
    EXPECT_EQ (raw (p, "mix"), 30.0f);
    EXPECT_EQ (raw (p, "width"), 40.0f);

    // Missing children are appended to the restored tree, after the restored ones.
    const auto tree = p.apvts.copyState();
    // 13 children: the 2 from the block, then the 11 it lacked.
    EXPECT_EQ (tree.getNumChildren(), 13);
    EXPECT_EQ (tree.getChild (0).getProperty ("id").toString(), "decay");
    EXPECT_EQ (tree.getChild (1).getProperty ("id").toString(), "tone");
    // Index 2 holds mix, the first id after decay in the default block's order that the restored
    // block does not name.
    EXPECT_EQ (tree.getChild (2).getProperty ("id").toString(), "mix");

    VornaProcessor other;
    // mix and width were never in the restored block, yet they must survive into the next save as
    // well as into the running processor.
    restore (other, save (p));
    EXPECT_EQ (raw (other, "mix"), 30.0f);
    EXPECT_EQ (raw (other, "width"), 40.0f);
}

TEST (SavedState, OutOfRangeValuesAreClampedIntoTheirRanges)
{
    struct Row
    {
        const char* id;
        const char* value;
        float expected;
    };
    // Each row goes past one end of its range: predelay stops at 200, tailHold at 10, tailMode at
    // index 2, mix at 0 and decay at 8.
    const Row rows[] = {
        { "predelay", "500", 200.0f }, { "tailHold", "5", 10.0f }, { "tailMode", "7", 2.0f }, { "mix", "-20", 0.0f },
        { "voicing", "3", 1.0f },      { "tailSync", "9", 1.0f },  { "decay", "100", 8.0f },
    };
    for (const auto& row : rows)
    {
        VornaProcessor p;
        // This block has no XML declaration, and the restore does not require one.
        restore (p, blockFor (juce::String ("<PARAMS><PARAM id=\"") + row.id + "\" value=\"" + row.value + "\"/></PARAMS>"));
        EXPECT_EQ (raw (p, row.id), row.expected) << row.id << " = " << row.value;
    }
}

TEST (SavedState, UnreadableBlocksChangeNothing)
{
    VornaProcessor p;
    setRaw (p, "mix", 33.0f);
    const auto before = save (p);

    auto wrongMagic = blockFor ("<PARAMS><PARAM id=\"mix\" value=\"80\"/></PARAMS>");
    // Changing the first byte breaks the marker while leaving the rest of the block valid.
    static_cast<uint8_t*> (wrongMagic.getData())[0] = 0x57;
    auto zeroLength = blockFor ("<PARAMS><PARAM id=\"mix\" value=\"80\"/></PARAMS>");
    // Overwrites bytes 4 to 7, the length field. In the next case, 0xffffffff read as a signed int
    // is -1.
    zeroLength.copyFrom ("\0\0\0\0", 4, 4);
    auto negativeLength = blockFor ("<PARAMS><PARAM id=\"mix\" value=\"80\"/></PARAMS>");
    negativeLength.copyFrom ("\xff\xff\xff\xff", 4, 4);

    // Not UTF-8: a lead byte with no continuation inside a quoted value.
    // Read as text, the block would set mix to 80.
    auto invalidUtf8 = blockFor ("<PARAMS note=\"?\"><PARAM id=\"mix\" value=\"80\"/></PARAMS>");
    // Offset 8 skips the header, and text position 14 is the ? inside the quoted note value.
    static_cast<uint8_t*> (invalidUtf8.getData())[8 + 14] = 0xff;

    // The first case is a header with no text at all, and the last puts an XML declaration inside
    // the root's content.
    const juce::MemoryBlock cases[] = {
        juce::MemoryBlock (before.getData(), 8),
        juce::MemoryBlock(),
        wrongMagic,
        zeroLength,
        negativeLength,
        blockFor ("this is not xml"),
        blockFor (""),
        blockFor ("<OTHER><PARAM id=\"mix\" value=\"80\"/></OTHER>"),
        invalidUtf8,
        blockFor ("<?xml version=\"1.0\"?> <PARAMS><PARAM id=\"mix\" value=\"80\"/><?xml ?> x</PARAMS>"),
    };
    for (const auto& block : cases)
    {
        restore (p, block);
        EXPECT_EQ (raw (p, "mix"), 33.0f);
        // Comparing whole saves checks that no other parameter or attribute moved either.
        EXPECT_EQ (save (p), before);
    }
    // A null pointer with size zero is ignored as well.
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (save (p), before);
}

TEST (SavedState, LengthLongerThanTheBlockReadsWhatIsThere)
{
    VornaProcessor p;
    auto block = blockFor ("<PARAMS><PARAM id=\"mix\" value=\"80\"/></PARAMS>");
    // The length field becomes 0xffff, far beyond the text actually present, yet the restore still
    // applies what the block holds.
    block.copyFrom ("\xff\xff\x00\x00", 4, 4);
    restore (p, block);
    EXPECT_EQ (raw (p, "mix"), 80.0f);
}

TEST (SavedState, UnknownChildrenAndAttributesSurviveARestoreAndTheNextSave)
{
    VornaProcessor p;
    // look, note, future and EXTRA mean nothing to the processor, yet all of them must come back
    // in the next save.
    restore (
        p, blockFor (R"(<PARAMS look="x"><PARAM id="mix" value="10" note="keep"/><PARAM id="future" value="3"/><EXTRA a="1"/></PARAMS>)"));
    EXPECT_EQ (raw (p, "mix"), 10.0f);

    const auto text = xmlText (save (p));
    EXPECT_TRUE (text.contains (R"(<PARAMS look="x">)")) << text;
    EXPECT_TRUE (text.contains (R"(<PARAM id="mix" value="10" note="keep"/>)")) << text;
    EXPECT_TRUE (text.contains (R"(<PARAM id="future" value="3"/>)")) << text;
    EXPECT_TRUE (text.contains (R"(<EXTRA a="1"/>)")) << text;
}

TEST (SavedState, RootNameIsMatchedWithoutRegardToCase)
{
    VornaProcessor p;
    restore (p, blockFor (R"(<params><PARAM id="width" value="25"/></params>)"));
    EXPECT_EQ (raw (p, "width"), 25.0f);
    // The root keeps its lower-case name when saved again.
    EXPECT_TRUE (xmlText (save (p)).startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <params>)"));
}

TEST (SavedState, NonNumericValuesNeverReachTheParameters)
{
    // A text with no number reads as 0 and is clamped like any other value; NaN,
    // which no clamp stops, restores the default; an infinity is clamped.
    struct Row
    {
        const char* id;
        const char* value;
        float expected;
    };
    const Row rows[] = {
        { "mix", "abc", 0.0f },       { "predelay", "abc", 0.0f },   { "tailMode", "abc", 0.0f },
        { "decay", "abc", 0.2f },     { "tailHold", "abc", 10.0f },  { "mix", "", 0.0f },
        { "predelay", "", 0.0f },     { "tailMode", "", 0.0f },      { "decay", "", 0.2f },
        { "mix", " ", 0.0f },         { "predelay", "-", 0.0f },     { "predelay", ".", 0.0f },
        { "tone", "+-50", 0.0f },     { "predelay", "nan", 24.0f },  { "predelay", "-NaN", 24.0f },
        { "decay", "nan", 2.2f },     { "tailMode", "nan", 1.0f },   { "predelay", "inf", 200.0f },
        { "predelay", "-inf", 0.0f }, { "decay", "Infinity", 8.0f }, { "tailRelease", "-inf", 20.0f },
    };
    // Away from the defaults and range ends, so no outcome passes for another.
    const std::pair<const char*, float> start[] = {
        { "mix", 50.0f },  { "predelay", 100.0f },  { "tailMode", 2.0f },       { "decay", 5.0f },
        { "tone", 40.0f }, { "tailHold", 1000.0f }, { "tailRelease", 1000.0f },
    };
    for (const auto& row : rows)
    {
        VornaProcessor p;
        for (const auto& [id, value] : start)
            setRaw (p, id, value);
        // The block holds a single child, so every other parameter keeps its start value.
        restore (p, blockFor (juce::String (R"(<PARAMS><PARAM id=")") + row.id + R"(" value=")" + row.value + R"("/></PARAMS>)"));
        EXPECT_FLOAT_EQ (raw (p, row.id), row.expected) << row.id << " = \"" << row.value << "\"";
    }
}

TEST (SavedState, WhatARestoreAppliesIsWhatTheNextSaveWrites)
{
    // Repeated attributes are not XML, but the parser takes them; the value the
    // plug-in runs with and the value it saves must still agree.
    VornaProcessor p;
    // mix carries two value attributes, and width's child carries a second id naming mix. The test
    // does not fix which one wins, only that what runs and what is saved agree.
    restore (p, blockFor (R"(<PARAMS><PARAM id="mix" value="1" value="50"/><PARAM id="width" id="mix" value="20"/></PARAMS>)"));
    const float mix = raw (p, "mix"), width = raw (p, "width");

    VornaProcessor other;
    restore (other, save (p));
    EXPECT_EQ (raw (other, "mix"), mix);
    EXPECT_EQ (raw (other, "width"), width);
}

TEST (SavedState, ValuesAreReadAsNumbersWhateverTheirForm)
{
    struct Row
    {
        juce::String text;
        float expected;
    };
    // 12abc reads its leading 12. Exponents too large for a double end at the range ends, 200 and
    // 0, and a huge negative exponent gives 0.
    const Row rows[] = {
        { "57.25", 57.25f },
        { " 12", 12.0f },
        { "+30", 30.0f },
        { "4e1", 40.0f },
        { "12abc", 12.0f },
        { "1e5997314450", 200.0f },
        { "-1e5997314450", 0.0f },
        { "1e-5997314450", 0.0f },
        { "00e+5300", 0.0f },
        // 5, though the exponent is past any double's; 10^395, though the exponent is negative
        { "0." + juce::String::repeatedString ("0", 320) + "5e321", 5.0f },
        { "1" + juce::String::repeatedString ("0", 400) + "e-5", 200.0f },
    };
    for (const auto& row : rows)
    {
        VornaProcessor p;
        restore (p, blockFor (R"(<PARAMS><PARAM id="predelay" value=")" + row.text + R"("/></PARAMS>)"));
        EXPECT_EQ (raw (p, "predelay"), row.expected) << row.text;
    }
}

TEST (SavedState, DuplicateChildrenLetTheLastOneDecide)
{
    VornaProcessor p;
    // Both children name mix, and the later value, 70, is the one applied.
    restore (p, blockFor (R"(<PARAMS><PARAM id="mix" value="10"/><PARAM id="mix" value="70"/></PARAMS>)"));
    EXPECT_EQ (raw (p, "mix"), 70.0f);
}
