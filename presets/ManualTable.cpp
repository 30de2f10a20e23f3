/*
 * Turns the preset table into the HTML rows of the manual's preset table, one line per preset in
 * table order. Helpers format numbers without trailing zeros, escape text, and describe the tail
 * settings the way the panel labels them.
 */
#include "presets/ManualTable.h"

#include "engine/Notes.h"

namespace presets
{
namespace
{
// Only text containing a point is trimmed, so an integer such as "100" never loses its zeros;
// "2.40" becomes "2.4" and "60.00" becomes "60".
juce::String number (const juce::var& value)
{
    // Up to two decimals, trailing zeros dropped: 2.4, 58.48, 60.
    auto text = juce::String (static_cast<double> (value), 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

juce::String html (const juce::String& text)
{
    // The ampersand is replaced first, so the ampersands of the entities added afterwards are not
    // escaped again.
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

juce::String signedNumber (const juce::var& value)
{
    // Only positive values gain a "+": 12 gives "+12", -5 keeps its own "-" as "-5", and 0 stays
    // "0".
    return (static_cast<double> (value) > 0.0 ? "+" : "") + number (value);
}

/** HOLD or RELEASE as the panel shows it: a note value when synced, else milliseconds. */
juce::String time (const juce::var& ms, bool synced, const kd::notes::TimeRange& range)
{
    // The stored milliseconds are mapped to the note index for the given range, and the label at
    // that index is shown.
    if (synced)
        return kd::notes::kLabels[static_cast<size_t> (kd::notes::indexForMs (static_cast<float> (static_cast<double> (ms)), range))];
    return number (ms) + " ms";
}

// DUCK shows amount and release, GATE shows hold and release, and any other mode shows only its
// name, with no SYNC mark.
juce::String tailText (const Preset& preset)
{
    const auto& s = preset.settings;
    const auto mode = s["tailMode"].toString();
    const bool synced = static_cast<bool> (s["tailSync"]);
    if (mode == "DUCK")
        return "DUCK " + number (s["tailAmount"]) + " %, RELEASE " + time (s["tailRelease"], synced, kd::notes::kReleaseRange)
            + (synced ? " (SYNC)" : "");
    if (mode == "GATE")
        return "GATE, HOLD " + time (s["tailHold"], synced, kd::notes::kHoldRange) + ", RELEASE "
            + time (s["tailRelease"], synced, kd::notes::kReleaseRange) + (synced ? " (SYNC)" : "");
    return mode;
}
} // namespace

juce::String manualTableRows (const Table& table)
{
    juce::String rows;
    for (const auto& preset : table.presets)
    {
        const auto& s = preset.settings;
        // The cells follow the column order of the manual's table, each carrying its unit after
        // the number.
        rows << "<tr data-preset=\"" << html (preset.name) << "\">"
             << "<td><b>" << html (preset.name) << "</b><br><span class=\"what\">" << html (preset.description) << "</span></td>"
             << "<td>" << s["voicing"].toString() << "</td>"
             << "<td>" << number (s["predelay"]) << " ms</td>"
             << "<td>" << number (s["decay"]) << " s</td>"
             << "<td>@T60@</td>"
             << "<td>" << signedNumber (s["tone"]) << "</td>"
             << "<td>" << number (s["width"]) << " %</td>"
             << "<td>" << number (s["mix"]) << " %</td>"
             << "<td>" << tailText (preset) << "</td>"
             << "<td>" << s["scSource"].toString() << "</td>"
             << "</tr>\n";
    }
    return rows;
}

} // namespace presets
