// vorna-page-table: writes the facts the page shares with the plug-in (parameter
// ranges and defaults, the bind names with the parameters they drive, note
// values, tempo limits, the voicings' tail settings, the maker's address) as the
// JSON module the page imports, so the page never keeps a copy of its own.
//
//   vorna-page-table              the JSON on standard output
//   vorna-page-table --check FILE exit status 1 when FILE differs from it
#include "editor/MakerAddress.h"
#include "editor/PageBinds.h"
#include "editor/VoicingTails.h"
#include "engine/Notes.h"
#include "engine/ParameterTable.h"
#include "engine/Voicing.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

namespace
{
// Shortest text that reads back as the same float, so 0.667f is written 0.667.
std::string number (float value)
{
    char text[32];
    const auto result = std::to_chars (std::begin (text), std::end (text), value);
    return { text, result.ptr };
}

std::string number (double value)
{
    char text[32];
    const auto result = std::to_chars (std::begin (text), std::end (text), value);
    return { text, result.ptr };
}

// Every text in the tables is plain ASCII without quotes or backslashes.
std::string quoted (const char* text)
{
    return std::string ("\"") + text + "\"";
}

void writeParameters (std::ostream& out)
{
    out << "  \"parameters\": {\n";

    for (size_t i = 0; i < kd::kParameters.size(); ++i)
    {
        const auto& p = kd::kParameters[i];
        out << "    " << quoted (p.id) << ": { ";

        if (p.kind == kd::ParameterKind::choice)
        {
            out << "\"choices\": [";
            const char* separator = "";
            for (const auto* choice : p.choices)
                if (choice != nullptr)
                    out << std::exchange (separator, ", ") << quoted (choice);
            out << "]";
        }
        else
        {
            out << "\"min\": " << number (p.minValue) << ", \"max\": " << number (p.maxValue);
        }

        out << ", \"default\": " << number (p.defaultValue) << " }" << (i + 1 < kd::kParameters.size() ? ",\n" : "\n");
    }

    out << "  },\n";
}

// Every bind name, with the parameter it drives and, for hold and release, the
// milliseconds its knob positions and note labels map onto.
void writeBinds (std::ostream& out)
{
    out << "  \"binds\": [\n";

    for (size_t i = 0; i < std::size (PageBinds::kBinds); ++i)
    {
        const auto& row = PageBinds::kBinds[i];
        out << "    { \"bind\": " << quoted (row.bind);

        if (row.parameterId != nullptr)
            out << ", \"parameter\": " << quoted (row.parameterId);
        if (row.timeRange != nullptr)
            out << ", \"timeRange\": { \"lowMs\": " << number (row.timeRange->lowMs) << ", \"highMs\": " << number (row.timeRange->highMs)
                << " }";

        out << " }" << (i + 1 < std::size (PageBinds::kBinds) ? ",\n" : "\n");
    }

    out << "  ],\n";
}

void writeVoicings (std::ostream& out)
{
    const auto& tailModes = kd::parameterInfo ("tailMode").choices;
    out << "  \"voicings\": [\n";

    for (size_t v = 0; v < kd::kVoicings.size(); ++v)
    {
        const auto& voicing = kd::kVoicings[v];
        const auto& tail = VoicingTails::kVoicingTails[v];
        out << "    { \"name\": " << quoted (voicing.name) << ", \"preDelayFloorMs\": " << number (voicing.preDelayFloorMs)
            << ", \"tail\": { \"mode\": " << quoted (tailModes[static_cast<size_t> (tail.tailMode)]);

        if (tail.amount)
            out << ", \"amount\": " << number (*tail.amount);
        if (tail.hold)
            out << ", \"hold\": " << number (tail.hold->position);

        out << ", \"release\": " << number (tail.release.position) << ", \"sync\": " << (tail.sync ? "true" : "false") << " } }"
            << (v + 1 < kd::kVoicings.size() ? ",\n" : "\n");
    }

    out << "  ],\n";
}

void writeNotes (std::ostream& out)
{
    out << "  \"notes\": [\n";

    for (size_t k = 0; k < kd::notes::kLabels.size(); ++k)
        out << "    { \"label\": " << quoted (kd::notes::kLabels[k]) << ", \"beats\": " << number (kd::notes::kBeats[k]) << " }"
            << (k + 1 < kd::notes::kLabels.size() ? ",\n" : "\n");

    out << "  ],\n";
}

std::string pageTable()
{
    std::ostringstream out;
    out << "{\n";
    writeParameters (out);
    writeBinds (out);
    out << "  \"tailTimes\": { \"holdDefault\": " << number (kd::kHoldDefault.position)
        << ", \"releaseDefault\": " << number (kd::kReleaseDefault.position) << ", \"gateRelease\": " << number (kd::kGateRelease.position)
        << " },\n";
    writeVoicings (out);
    writeNotes (out);
    out << "  \"tempoBpm\": { \"min\": " << number (kd::notes::kMinBpm) << ", \"max\": " << number (kd::notes::kMaxBpm) << " },\n";
    out << "  \"makerUrl\": " << quoted ((std::string (MakerSite::kAddress) + "?from=" + MakerSite::kFrom).c_str()) << "\n";
    out << "}\n";
    return out.str();
}
} // namespace

int main (int argc, char** argv)
{
    const auto table = pageTable();

    if (argc == 3 && std::string (argv[1]) == "--check")
    {
        std::ifstream file (argv[2], std::ios::binary);
        const std::string committed { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

        if (committed == table)
            return 0;

        std::cerr << argv[2] << " is not what the plug-in's tables say; run `make page-table` and commit it.\n";
        return 1;
    }

    if (argc != 1)
    {
        std::cerr << "usage: vorna-page-table [--check FILE]\n";
        return 2;
    }

    std::cout << table;
    return 0;
}
