// What the built bundle's description tells a host, read with lilv as hosts read
// it: the plug-in's class and licence, float ranges for every parameter, the
// side-chain marked as one, a UI without deprecated extension data, and the one
// unnamed program. The description is generated at build time, so these facts
// are checked on every build.
#include "tests/lv2/LilvHost.h"

#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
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

struct ParameterRange
{
    const char* id;
    float minimum, maximum, defaultValue;
};

// What a host's generic controls start from: every parameter's range and default.
const ParameterRange parameterRanges[] = {
    { "voicing", 0.0f, 1.0f, 0.0f },
    { "predelay", 0.0f, 200.0f, 24.0f },
    { "decay", 0.2f, 8.0f, 2.2f },
    { "tone", -100.0f, 100.0f, 0.0f },
    { "width", 0.0f, 100.0f, 100.0f },
    { "mix", 0.0f, 100.0f, 100.0f },
    { "tailMode", 0.0f, 2.0f, 1.0f },
    { "tailAmount", 0.0f, 100.0f, 50.0f },
    { "tailHold", 10.0f, 2000.0f, 342.5997314453125f },
    { "tailRelease", 20.0f, 3000.0f, 400.2511291503906f },
    { "tailSync", 0.0f, 1.0f, 0.0f },
    { "scSource", 0.0f, 1.0f, 0.0f },
    { "skin", 0.0f, 1.0f, 0.0f },
};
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

TEST_F (Lv2Bundle, EveryParameterHasFloatLiteralsForItsRangeDefaultAndChoices)
{
    for (const auto& want : parameterRanges)
    {
        SCOPED_TRACE (want.id);
        const auto parameter = uri (lv2host::parameterUri (want.id));
        for (const auto& [predicate, value] :
             { std::pair { LV2_CORE__minimum, want.minimum }, std::pair { LV2_CORE__maximum, want.maximum },
               std::pair { LV2_CORE__default, want.defaultValue } })
        {
            const auto node = get (parameter.get(), predicate);
            ASSERT_NE (node, nullptr) << predicate;
            EXPECT_TRUE (lilv_node_is_float (node.get())) << predicate << " is " << text (node.get());
            EXPECT_FALSE (lilv_node_is_int (node.get())) << predicate << " is " << text (node.get());
            // A default is kept normalised: "decay" reads back as 2.2000003, its float round trip.
            EXPECT_FLOAT_EQ (lilv_node_as_float (node.get()), value) << predicate << " is " << text (node.get());
        }

        const auto scalePoint = uri (LV2_CORE__scalePoint), valueKey = uri (rdfValue);
        LilvNodes* points = lilv_world_find_nodes (lilv(), parameter.get(), scalePoint.get(), nullptr);
        LILV_FOREACH (nodes, i, points)
        {
            const auto value = get (lilv_nodes_get (points, i), rdfValue);
            ASSERT_NE (value, nullptr);
            EXPECT_TRUE (lilv_node_is_float (value.get())) << "scale point " << text (value.get());
        }
        lilv_nodes_free (points);
    }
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

TEST_F (Lv2Bundle, KeepsItsOneProgramWithAnEmptyName)
{
    const auto program = uri (lv2host::programPresetUri);
    const auto presetClass = uri (LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass.get());
    EXPECT_TRUE (lilv_nodes_contains (presets, program.get()));
    lilv_nodes_free (presets);

    lilv_world_load_resource (lilv(), program.get());
    const auto label = get (program.get(), rdfsLabel);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (text (label.get()), "");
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

    const auto command = std::string ("'") + VORNA_LV2_HELPER + "' '" + (scratch / "libVORNA.so").string() + "' >/dev/null 2>&1";
    const auto readAll = [] (const fs::path& file)
    {
        std::ifstream in (file);
        return std::string (std::istreambuf_iterator<char> (in), {});
    };
    int failed = 0, differing = 0;
    for (int run = 0; run < 20; ++run)
    {
        failed += std::system (command.c_str()) != 0 ? 1 : 0;
        differing += readAll (scratch / "dsp.ttl") != readAll (bundle / "dsp.ttl") ? 1 : 0;
    }
    fs::remove_all (scratch);
    EXPECT_EQ (failed, 0);
    EXPECT_EQ (differing, 0);
}
