// The factory presets as an LV2 host finds them: exactly the table's presets,
// listed with the plug-in by label, read by lilv from the bundle and applied as
// hosts apply them (the state, then the port values), leaving exactly the table's
// values in the plug-in and in the host's controls, and the user's skin.
#include "tests/lv2/LilvHost.h"

#include <gtest/gtest.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <map>

using lv2host::Instance;

namespace
{
struct TablePreset
{
    std::string name;
    std::map<std::string, std::string> settings; // as the table writes them; booleans as ON and OFF
};

const TablePreset table[] = {
#include "FactoryTable.inc"
};

// The choices' names in index order: the values the plug-in tells a host.
const std::map<std::string, std::vector<std::string>> choices = {
    { "voicing", { "VOCAL", "PERC" } },
    { "tailMode", { "OFF", "DUCK", "GATE" } },
    { "scSource", { "INT", "EXT" } },
    { "tailSync", { "OFF", "ON" } },
};

float tableValue (const std::string& id, const std::string& text)
{
    if (const auto names = choices.find (id); names != choices.end())
    {
        const auto& list = names->second;
        const auto at = std::find (list.begin(), list.end(), text);
        EXPECT_NE (at, list.end()) << id << " = " << text;
        return (float)(at - list.begin());
    }
    return std::stof (text);
}

lv2host::World& world()
{
    static lv2host::World shared;
    return shared;
}

std::string text (const LilvNode* node)
{
    return node != nullptr ? lilv_node_as_string (node) : "";
}

/** The plug-in's presets by label (an unlabelled one as ""), their descriptions
    loaded as a host loads them, and how many there are. */
std::pair<std::map<std::string, std::string>, size_t> presetsByLabel()
{
    std::map<std::string, std::string> found;
    const auto presetClass = world().uri (LV2_PRESETS__Preset);
    const auto label = world().uri (LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related (world().plugin(), presetClass.get());
    const size_t count = lilv_nodes_size (presets);
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world().get(), preset);
        LilvNodes* labels = lilv_world_find_nodes (world().get(), preset, label.get(), nullptr);
        found[labels != nullptr && lilv_nodes_size (labels) > 0 ? text (lilv_nodes_get_first (labels)) : ""] = text (preset);
        lilv_nodes_free (labels);
    }
    lilv_nodes_free (presets);
    return { found, count };
}

/** A running instance with the light skin, every other value off its default. */
std::unique_ptr<Instance> instanceWithLightSkin()
{
    auto instance = std::make_unique<Instance> (world(), 48000.0, 512);
    if (instance->get() == nullptr)
        return instance;
    instance->connectAll();
    instance->activate();
    instance->setControl ("skin", 1.0f);
    instance->setControl ("decay", 7.0f);
    instance->setControl ("width", 33.0f);
    instance->setControl ("tailMode", 2.0f);
    instance->run (64);
    return instance;
}

std::string presetWithState (const std::string& key, const std::string& value)
{
    return std::string ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
                        "<urn:test:preset> a pset:Preset ; lv2:appliesTo <")
        + lv2host::pluginUri + "> ; state:state [ <" + key + "> " + value + " ] .\n";
}
} // namespace

TEST (Lv2Presets, TheListHoldsExactlyTheFactoryPresetsEachLabelled)
{
    ASSERT_NE (world().plugin(), nullptr);
    const auto [listed, count] = presetsByLabel();
    EXPECT_EQ (count, std::size (table)) << "one entry per preset, no blank or unnamed one";
    EXPECT_EQ (listed.count (""), 0u) << "an unlabelled preset: " << (listed.count ("") ? listed.at ("") : "");
    for (const auto& preset : table)
        EXPECT_EQ (listed.count (preset.name), 1u) << preset.name;
    for (const auto& [label, uri] : listed)
        EXPECT_NE (uri, lv2host::programPresetUri) << label;
}

TEST (Lv2Presets, EveryPresetGivesTheTablesValuesToThePluginAndTheHostsControlsKeepingTheSkin)
{
    ASSERT_NE (world().plugin(), nullptr);
    const auto listed = presetsByLabel().first;

    for (const auto& preset : table)
    {
        SCOPED_TRACE (preset.name);
        const auto found = listed.find (preset.name);
        ASSERT_NE (found, listed.end()) << "not in the plug-in's presets";

        auto plugin = instanceWithLightSkin();
        ASSERT_NE (plugin->get(), nullptr);
        const auto uri = world().uri (found->second);
        LilvState* state = plugin->loadPreset (uri.get());
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (lilv_state_get_label (state), preset.name);
        EXPECT_EQ (lilv_state_get_num_properties (state), 0u) << "a preset is port values alone";
        plugin->restoreState (state);
        lilv_state_free (state);
        plugin->run (64);

        const auto held = plugin->heldValues();
        EXPECT_EQ (held.at ("skin"), 1.0f) << "the skin changed";
        EXPECT_EQ (plugin->control ("skin"), 1.0f) << "the skin's control changed";
        for (const auto& [id, written] : preset.settings)
        {
            SCOPED_TRACE (id);
            const auto expected = tableValue (id, written);
            EXPECT_EQ (plugin->control (id), expected);
            // A float's own round trip through its normalised value, no more.
            ASSERT_EQ (held.count (id), 1u);
            EXPECT_NEAR (held.at (id), expected, 2.0e-6f * std::max (1.0f, std::abs (expected)));
        }
    }
}

TEST (Lv2Presets, ABrokenStateOrTheOldProgramPresetChangesNothing)
{
    ASSERT_NE (world().plugin(), nullptr);
    auto source = instanceWithLightSkin();
    ASSERT_NE (source->get(), nullptr);
    const auto stateText = source->stateText();
    ASSERT_GT (stateText.size(), 100u);
    const std::string program = std::string (lv2host::pluginUri) + ":Program";

    const struct
    {
        const char* what;
        std::string turtle;
    } cases[] = {
        { "the state cut to half", presetWithState (lv2host::stateProperty, "\"" + stateText.substr (0, stateText.size() / 2) + "\"") },
        { "a state of nothing", presetWithState (lv2host::stateProperty, "\"\"") },
        { "a state that is not text", presetWithState (lv2host::stateProperty, "\"12\"^^xsd:int") },
        // What JUCE wrote for the one unnamed program, as a host that kept it restores it.
        { "the old unnamed program", presetWithState (program, "\"0\"^^xsd:int") },
    };

    for (const auto& c : cases)
    {
        auto plugin = instanceWithLightSkin();
        ASSERT_NE (plugin->get(), nullptr);
        const auto before = plugin->heldValues();
        LilvState* state = plugin->presetFromTurtle (c.turtle);
        ASSERT_NE (state, nullptr) << c.what;
        plugin->restoreState (state);
        lilv_state_free (state);
        plugin->run (64);
        EXPECT_EQ (plugin->heldValues(), before) << c.what;
    }
}
