// The factory presets as an LV2 host finds them: listed with the plug-in by
// label, read by lilv from the bundle and restored through the plug-in's state
// interface, leaving exactly the table's values and the user's skin.
#include "tests/lv2/LilvHost.h"

#include <gtest/gtest.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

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

/** The plug-in's presets by label, their descriptions loaded as a host loads them. */
std::map<std::string, std::string> presetsByLabel()
{
    std::map<std::string, std::string> found;
    const auto presetClass = world().uri (LV2_PRESETS__Preset);
    const auto label = world().uri (LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related (world().plugin(), presetClass.get());
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world().get(), preset);
        LilvNodes* labels = lilv_world_find_nodes (world().get(), preset, label.get(), nullptr);
        if (labels != nullptr && lilv_nodes_size (labels) > 0)
            found[text (lilv_nodes_get_first (labels))] = text (preset);
        lilv_nodes_free (labels);
    }
    lilv_nodes_free (presets);
    return found;
}

std::map<std::string, float> asMap (const std::vector<std::pair<std::string, float>>& notifications)
{
    std::map<std::string, float> values;
    for (const auto& [id, value] : notifications)
        values[id] = value;
    return values;
}

/** A running instance with the light skin, every other value off its default. */
std::unique_ptr<Instance> instanceWithLightSkin()
{
    auto instance = std::make_unique<Instance> (world(), 48000.0, 512);
    if (instance->get() == nullptr)
        return instance;
    instance->connectAll();
    instance->activate();
    instance->sendPatchSet ("skin", 1.0f);
    instance->sendPatchSet ("decay", 7.0f);
    instance->sendPatchSet ("width", 33.0f);
    instance->sendPatchSet ("tailMode", 2.0f);
    instance->run (64);
    return instance;
}

/** Everything the plug-in holds, as it tells a host that asks. */
std::map<std::string, float> valuesOf (Instance& plugin)
{
    plugin.sendPatchGet();
    plugin.run (64);
    return asMap (plugin.notifications());
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}
} // namespace

TEST (Lv2Presets, EveryPresetIsListedByItsNameAndGivesTheTablesValuesKeepingTheSkin)
{
    ASSERT_NE (world().plugin(), nullptr);
    const auto listed = presetsByLabel();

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
        plugin->restoreState (state);
        lilv_state_free (state);
        plugin->run (64);

        // The restore tells the host every value by itself.
        const auto values = asMap (plugin->notifications());
        ASSERT_EQ (values.count ("skin"), 1u);
        EXPECT_EQ (values.at ("skin"), 1.0f) << "the skin changed";
        EXPECT_EQ (preset.settings.size() + 1, values.size());
        for (const auto& [id, written] : preset.settings)
        {
            ASSERT_EQ (values.count (id), 1u) << id;
            const auto expected = tableValue (id, written);
            // A float's own round trip through its normalised value, no more.
            EXPECT_NEAR (values.at (id), expected, 2.0e-6f * std::max (1.0f, std::abs (expected))) << id;
        }
    }
}

TEST (Lv2Presets, ABrokenOrForeignPresetChangesNothing)
{
    ASSERT_NE (world().plugin(), nullptr);
    const auto bundle = readFile (std::string (VORNA_LV2_BUNDLE) + "/presets.ttl");
    const std::string property = std::string (lv2host::pluginUri) + ":StateString";
    const auto stateAt = bundle.find (property + "> \"");
    ASSERT_NE (stateAt, std::string::npos) << "no state in presets.ttl";
    const auto valueAt = stateAt + property.size() + 3;
    const auto stateText = bundle.substr (valueAt, bundle.find ('"', valueAt) - valueAt);
    ASSERT_GT (stateText.size(), 100u);

    const auto presetWith = [] (const std::string& plugin, const std::string& key, const std::string& value)
    {
        return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "<urn:test:preset> a pset:Preset ; lv2:appliesTo <"
            + plugin + "> ; state:state [ <" + key + "> \"" + value + "\" ] .\n";
    };

    const struct
    {
        const char* what;
        std::string turtle;
        bool mayBeUnreadable;
    } cases[] = {
        { "the state cut to half", presetWith (lv2host::pluginUri, property, stateText.substr (0, stateText.size() / 2)), false },
        { "a state of nothing", presetWith (lv2host::pluginUri, property, ""), false },
        { "another plug-in's preset", presetWith ("urn:example:other", "urn:example:other:StateString", stateText), false },
        // A host may read what comes before the cut, or nothing at all.
        { "presets.ttl cut inside its first state", bundle.substr (0, valueAt + stateText.size() / 2), true },
    };

    for (const auto& c : cases)
    {
        auto plugin = instanceWithLightSkin();
        ASSERT_NE (plugin->get(), nullptr);
        const auto before = valuesOf (*plugin);
        LilvState* state = plugin->presetFromTurtle (c.turtle);
        if (state == nullptr)
        {
            EXPECT_TRUE (c.mayBeUnreadable) << c.what;
            continue;
        }
        plugin->restoreState (state);
        lilv_state_free (state);
        plugin->run (64);
        EXPECT_EQ (valuesOf (*plugin), before) << c.what;
    }
}
