// What the built bundle's description tells a host, read with lilv as hosts read
// it: the plug-in's class and licence, every parameter as an input control port
// with its range, default, unit and kind, the side-chain marked as one, and a UI
// without deprecated extension data. The description is generated at build time,
// so these facts are checked on every build.
#include "tests/lv2/LilvHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Processes.h"

#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr const char* doapLicense = "http://usefulinc.com/ns/doap#license";
// VORNA is AGPLv3 only (see LICENSE), named by its SPDX identifier.
constexpr const char* agplV3Only = "http://spdx.org/licenses/AGPL-3.0-only";

class Lv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (plugin, nullptr) << "no " << lv2host::pluginUri << " in " << VORNA_LV2_BUNDLE;
        lilv_plugin_get_num_ports (plugin); // lilv reads the plug-in's description when first asked
    }

    LilvWorld* lilv() const { return world.get(); }
    lv2host::Node uri (const std::string& text) const { return world.uri (text); }

    // The one object of subject/predicate, or null.
    lv2host::Node get (const LilvNode* subject, const std::string& predicate) const
    {
        const auto p = uri (predicate);
        return lv2host::Node (lilv_world_get (lilv(), subject, p.get(), nullptr), lilv_node_free);
    }

    static std::string text (const LilvNode* node) { return node != nullptr ? lilv_node_as_string (node) : "(none)"; }

    lv2host::World world;
    const LilvPlugin* plugin = world.plugin();
};

enum class Kind
{
    plain,
    logarithmic,
    choice,
    toggle
};

struct ParameterPort
{
    const char* symbol;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* unit; // the LV2 unit's URI, or empty
    Kind kind;
    std::vector<const char*> choices;
};

constexpr const char* unitsPrefix = "http://lv2plug.in/ns/extensions/units#";

// What a host's generic controls start from, in port order after the wrapper's own
// eleven ports (six audio, two atom, latency, free-wheeling, enabled).
const ParameterPort parameterPorts[] = {
    { "voicing", "Voicing", 0.0f, 1.0f, 0.0f, "", Kind::choice, { "VOCAL", "PERC" } },
    { "predelay", "Pre-Delay", 0.0f, 200.0f, 24.0f, "ms", Kind::plain, {} },
    { "decay", "Decay", 0.2f, 8.0f, 2.2f, "s", Kind::logarithmic, {} },
    { "tone", "Tone", -100.0f, 100.0f, 0.0f, "", Kind::plain, {} },
    { "width", "Width", 0.0f, 100.0f, 100.0f, "pc", Kind::plain, {} },
    { "mix", "Mix", 0.0f, 100.0f, 100.0f, "pc", Kind::plain, {} },
    { "tailMode", "Tail", 0.0f, 2.0f, 1.0f, "", Kind::choice, { "OFF", "DUCK", "GATE" } },
    { "tailAmount", "Tail Amount", 0.0f, 100.0f, 50.0f, "pc", Kind::plain, {} },
    { "tailHold", "Tail Hold", 10.0f, 2000.0f, 342.5997314453125f, "ms", Kind::logarithmic, {} },
    { "tailRelease", "Tail Release", 20.0f, 3000.0f, 400.2511291503906f, "ms", Kind::logarithmic, {} },
    { "tailSync", "Tail Sync", 0.0f, 1.0f, 0.0f, "", Kind::toggle, {} },
    { "scSource", "Sidechain", 0.0f, 1.0f, 0.0f, "", Kind::choice, { "INT", "EXT" } },
    { "skin", "Skin", 0.0f, 1.0f, 0.0f, "", Kind::choice, { "Dark", "Light" } },
};
constexpr uint32_t firstParameterPort = 11;
} // namespace

TEST_F (Lv2Bundle, IsFiledAsAReverbWithItsLicenceAndNoEmptyAddress)
{
    const LilvPluginClass* pluginClass = lilv_plugin_get_class (plugin);
    EXPECT_EQ (text (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE_PREFIX "ReverbPlugin");

    const auto licence = uri (doapLicense);
    LilvNodes* licences = lilv_plugin_get_value (plugin, licence.get());
    ASSERT_NE (licences, nullptr);
    EXPECT_EQ (lilv_nodes_size (licences), 1u);
    EXPECT_EQ (text (lilv_nodes_get_first (licences)), agplV3Only);
    lilv_nodes_free (licences);

    // No e-mail is published; an empty <> would resolve to the description's own file.
    LilvNode* email = lilv_plugin_get_author_email (plugin);
    EXPECT_EQ (email, nullptr) << text (email);
    lilv_node_free (email);
    LilvNode* homepage = lilv_plugin_get_author_homepage (plugin);
    EXPECT_EQ (text (homepage).rfind ("https://", 0), 0u) << text (homepage);
    lilv_node_free (homepage);
}

TEST_F (Lv2Bundle, EveryParameterIsAnInputControlPortWithItsRangeDefaultUnitAndKind)
{
    const auto integer = uri (LV2_CORE__integer), enumeration = uri (LV2_CORE__enumeration), toggled = uri (LV2_CORE__toggled),
               logarithmic = uri (LV2_PORT_PROPS__logarithmic), unitKey = uri (std::string (unitsPrefix) + "unit"),
               controlClass = uri (LV2_CORE__ControlPort), inputClass = uri (LV2_CORE__InputPort);
    ASSERT_EQ (lilv_plugin_get_num_ports (plugin), firstParameterPort + std::size (parameterPorts));

    for (uint32_t i = 0; i < std::size (parameterPorts); ++i)
    {
        const auto& want = parameterPorts[i];
        SCOPED_TRACE (want.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, firstParameterPort + i);
        ASSERT_NE (port, nullptr);
        EXPECT_TRUE (lilv_port_is_a (plugin, port, controlClass.get()) && lilv_port_is_a (plugin, port, inputClass.get()));
        EXPECT_EQ (text (lilv_port_get_symbol (plugin, port)), want.symbol);
        const auto name = lv2host::Node (lilv_port_get_name (plugin, port), lilv_node_free);
        EXPECT_EQ (text (name.get()), want.name);

        LilvNode *defaultNode = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &defaultNode, &minimum, &maximum);
        for (const auto& [node, value] :
             { std::pair { defaultNode, want.defaultValue }, std::pair { minimum, want.minimum }, std::pair { maximum, want.maximum } })
        {
            ASSERT_NE (node, nullptr);
            EXPECT_TRUE (lilv_node_is_float (node) && ! lilv_node_is_int (node)) << text (node);
            // A default is kept normalised: "decay" reads back as 2.2000003, its float round trip.
            EXPECT_FLOAT_EQ (lilv_node_as_float (node), value) << text (node);
        }
        for (auto* node : { defaultNode, minimum, maximum })
            lilv_node_free (node);

        const auto unit = lv2host::Node (lilv_port_get (plugin, port, unitKey.get()), lilv_node_free);
        EXPECT_EQ (unit == nullptr ? "" : text (unit.get()), std::string (*want.unit != 0 ? unitsPrefix : "") + want.unit);

        const auto has = [&] (const lv2host::Node& property) { return lilv_port_has_property (plugin, port, property.get()); };
        EXPECT_EQ (has (integer), want.kind == Kind::choice);
        EXPECT_EQ (has (enumeration), want.kind == Kind::choice);
        EXPECT_EQ (has (toggled), want.kind == Kind::toggle);
        EXPECT_EQ (has (logarithmic), want.kind == Kind::logarithmic);

        // A choice's scale points name every index, in order.
        std::vector<std::string> labels;
        LilvScalePoints* points = lilv_port_get_scale_points (plugin, port);
        for (size_t index = 0; index < want.choices.size(); ++index)
            LILV_FOREACH (scale_points, p, points)
            {
                const LilvScalePoint* point = lilv_scale_points_get (points, p);
                if (lilv_node_as_float (lilv_scale_point_get_value (point)) == (float)index)
                    labels.push_back (text (lilv_scale_point_get_label (point)));
            }
        EXPECT_EQ (points == nullptr ? 0u : lilv_scale_points_size (points), want.choices.size());
        lilv_scale_points_free (points);
        EXPECT_EQ (labels, std::vector<std::string> (want.choices.begin(), want.choices.end()));
    }
}

TEST_F (Lv2Bundle, DescribesNoParameterPropertiesBesideThePorts)
{
    // With both, hosts that know properties listed every parameter twice.
    for (const auto* predicate : { LV2_PATCH__writable, LV2_PATCH__readable })
    {
        const auto key = uri (predicate);
        LilvNodes* properties = lilv_plugin_get_value (plugin, key.get());
        EXPECT_EQ (properties == nullptr ? 0u : lilv_nodes_size (properties), 0u) << predicate;
        lilv_nodes_free (properties);
    }
    const auto decayProperty = uri (lv2host::parameterUri ("decay"));
    EXPECT_EQ (get (decayProperty.get(), LV2_CORE__default), nullptr);
}

TEST_F (Lv2Bundle, TheSideChainPortsAreMarkedAndGroupedAsTheSideChain)
{
    lv2host::Instance ports (world, 48000.0, 512);
    const auto mains = ports.mainInputs();
    const auto keys = ports.sideChainInputs();
    ASSERT_EQ (mains.size(), 2u);
    ASSERT_EQ (keys.size(), 2u);
    EXPECT_EQ (ports.outputs().size(), 2u);
    for (const auto index : mains)
        EXPECT_FALSE (ports.ports()[index].isOptional) << ports.ports()[index].symbol;

    const auto groupKey = uri (LV2_PORT_GROUPS__group);
    const auto mainGroup
        = lv2host::Node (lilv_port_get (plugin, lilv_plugin_get_port_by_index (plugin, mains[0]), groupKey.get()), lilv_node_free);
    ASSERT_NE (mainGroup, nullptr);
    for (const auto index : keys)
    {
        const auto& info = ports.ports()[index];
        SCOPED_TRACE (info.symbol);
        EXPECT_TRUE (info.isOptional);
        const auto group
            = lv2host::Node (lilv_port_get (plugin, lilv_plugin_get_port_by_index (plugin, index), groupKey.get()), lilv_node_free);
        ASSERT_NE (group, nullptr);
        EXPECT_FALSE (lilv_node_equals (group.get(), mainGroup.get()));
        const auto sideChainOf = get (group.get(), LV2_PORT_GROUPS_PREFIX "sideChainOf");
        ASSERT_NE (sideChainOf, nullptr);
        EXPECT_TRUE (lilv_node_equals (sideChainOf.get(), mainGroup.get())) << text (sideChainOf.get());
    }
}

TEST_F (Lv2Bundle, TheUiListsNoDeprecatedOrMisplacedExtensionData)
{
    LilvUIs* uis = lilv_plugin_get_uis (plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const LilvNode* ui = lilv_ui_get_uri (lilv_uis_get (uis, lilv_uis_begin (uis)));
    lilv_world_load_resource (lilv(), ui);

    const auto extensionData = uri (LV2_CORE__extensionData);
    LilvNodes* listed = lilv_world_find_nodes (lilv(), ui, extensionData.get(), nullptr);
    EXPECT_GT (lilv_nodes_size (listed), 0u);
    LILV_FOREACH (nodes, i, listed)
    {
        const auto name = text (lilv_nodes_get (listed, i));
        EXPECT_NE (name, LV2_UI__resize);
        EXPECT_NE (name, LV2_UI__noUserResize) << "a feature, not extension data";
    }
    lilv_nodes_free (listed);
    lilv_uis_free (uis);
}

// The description is written at build time by a helper that loads the plug-in,
// makes its editor to ask whether it resizes, and exits. JUCE's shutdown used to
// unload WebKit under threads it had started, crashing about one run in three and
// failing the build; now every run writes the same description.
TEST (Lv2Description, IsWrittenTheSameByEveryRunOfTheBuildHelper)
{
    namespace fs = std::filesystem;
    const fs::path bundle (VORNA_LV2_BUNDLE);
    const auto scratch = fs::temp_directory_path() / ("vorna-lv2-helper-" + std::to_string (::getpid()));
    fs::create_directories (scratch);
    fs::copy_file (bundle / "libVORNA.so", scratch / "libVORNA.so", fs::copy_options::overwrite_existing);

    constexpr int runLimitMs = 60000; // a run loads WebKit for the editor
    processes::ChildProcess::Options quiet;
    quiet.output = quiet.errors = processes::ChildProcess::Stream::discard;
    using processes::readAll;
    int failed = 0, differing = 0;
    for (int run = 0; run < 20; ++run)
    {
        processes::ChildProcess helper ({ VORNA_LV2_HELPER, (scratch / "libVORNA.so").string() }, quiet);
        failed += helper.waitForExit (runLimitMs) != 0 ? 1 : 0;
        differing += readAll (scratch / "dsp.ttl") != readAll (bundle / "dsp.ttl") ? 1 : 0;
    }
    fs::remove_all (scratch);
    EXPECT_EQ (failed, 0);
    EXPECT_EQ (differing, 0);
}
