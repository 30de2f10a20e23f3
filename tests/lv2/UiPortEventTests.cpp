// The LV2 UI and the host's controls. A host tells the UI when it moves a control
// (port_event): a preset from its menu, its generic control. A host that never
// runs the plug-in (an effect dialog's instance, an engine that is stopped) has no
// other way to reach it, so the UI takes those values; a host that runs it hands
// them to run() in step with the audio, and the UI leaves them alone. Either way
// a port that has not moved leaves a restored state as it is.
#include "tests/lv2/LilvHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using lv2host::Instance;

namespace
{
constexpr double sampleRate = 48000.0;

lv2host::World& world()
{
    static lv2host::World shared;
    return shared;
}

/** The plug-in's own UI, instantiated as a host does, in an X window of ours that
    is never mapped (so its web view starts no helper). */
class UiHost
{
public:
    explicit UiHost (Instance& pluginIn)
        : plugin (pluginIn)
    {
        // Xlib's default handler ends the process on any error; hosts' toolkits (GTK,
        // Qt) install handlers that report and go on, and JUCE in a plug-in relies on
        // that for a window without a window manager's atoms.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1024, 512, 0, 0, 0);
        XFlush (display);

        const auto* lilvPlugin = world().plugin();
        const auto* libraryUri = lilv_node_as_uri (lilv_plugin_get_library_uri (lilvPlugin));
        char* libraryPath = lilv_file_uri_parse (libraryUri, nullptr);
        library = dlopen (libraryPath, RTLD_NOW);
        const std::string bundle = lilv_node_as_uri (lilv_plugin_get_bundle_uri (lilvPlugin));
        lilv_free (libraryPath);
        if (library == nullptr)
            return;

        const auto getDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;
        if (descriptor == nullptr)
            return;

        parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (plugin.get()) };
        idleFeature = { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] = { plugin.uridMapFeature(), &parentFeature, &instanceFeature, &idleFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        handle = descriptor->instantiate (descriptor, lv2host::pluginUri, bundle.c_str(), &UiHost::write, this, &widget, features);
        if (handle != nullptr && descriptor->extension_data != nullptr)
            idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }

    ~UiHost()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (library != nullptr)
            dlclose (library);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    bool isOpen() const { return handle != nullptr && idleInterface != nullptr; }

    /** The host moved a control port and tells the UI. */
    void portEvent (const std::string& symbol, float value)
    {
        descriptor->port_event (handle, plugin.port (symbol).index, sizeof (float), 0, &value);
    }

    /** Runs the UI's event loop for a while, as hosts call idle from their GUI loop. */
    void idleFor (std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
        {
            idleInterface->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

private:
    static void write (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) { }

    Instance& plugin;
    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2_Feature parentFeature {}, instanceFeature {}, idleFeature {};
};

std::unique_ptr<Instance> activeInstance()
{
    auto instance = std::make_unique<Instance> (world(), sampleRate, 512);
    EXPECT_NE (instance->get(), nullptr);
    if (instance->get() != nullptr)
    {
        instance->connectAll();
        instance->activate();
    }
    return instance;
}
} // namespace

TEST (Lv2UiPortEvents, AHostThatNeverRunsThePlugInMovesItsParametersThroughTheUi)
{
    auto plugin = activeInstance();
    ASSERT_NE (plugin->get(), nullptr);
    UiHost ui (*plugin);
    ASSERT_TRUE (ui.isOpen());
    ui.idleFor (std::chrono::milliseconds (100));

    // An effect dialog's preset: every port as the preset has it.
    ui.portEvent ("decay", 5.0f);
    ui.portEvent ("voicing", 1.0f);
    ui.portEvent ("mix", 35.0f);
    ui.idleFor (std::chrono::milliseconds (100));

    const auto held = plugin->heldValues();
    EXPECT_FLOAT_EQ (held.at ("decay"), 5.0f);
    EXPECT_FLOAT_EQ (held.at ("voicing"), 1.0f);
    EXPECT_FLOAT_EQ (held.at ("mix"), 35.0f);
}

TEST (Lv2UiPortEvents, AStateRestoredWithoutPortValuesIsKeptWhenTheHostRepeatsItsUnmovedPorts)
{
    // A session from before the parameters were ports: the host restores the state
    // and keeps its ports at their defaults, and tells a UI that opens their values.
    auto source = activeInstance();
    ASSERT_NE (source->get(), nullptr);
    source->setControl ("decay", 6.5f);
    source->run (64);
    const auto saved = source->heldValues();
    const auto turtle = std::string ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                     "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                     "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                     "<urn:test:state> a pset:Preset ; lv2:appliesTo <")
        + lv2host::pluginUri + "> ; state:state [ <" + lv2host::stateProperty + "> \"" + source->stateText() + "\" ] .\n";

    auto restored = activeInstance();
    ASSERT_NE (restored->get(), nullptr);
    LilvState* state = restored->presetFromTurtle (turtle);
    ASSERT_NE (state, nullptr);
    restored->restoreState (state);
    lilv_state_free (state);

    UiHost ui (*restored);
    ASSERT_TRUE (ui.isOpen());
    for (const auto* id : lv2host::parameterIds)
        ui.portEvent (id, restored->control (id));
    ui.idleFor (std::chrono::milliseconds (100));
    EXPECT_EQ (restored->heldValues(), saved);

    ui.portEvent ("decay", 1.5f);
    EXPECT_FLOAT_EQ (restored->heldValues().at ("decay"), 1.5f);
}

TEST (Lv2UiPortEvents, AHostThatRunsThePlugInReachesItThroughRunAloneInStepWithTheAudio)
{
    auto plugin = activeInstance();
    ASSERT_NE (plugin->get(), nullptr);
    UiHost ui (*plugin);
    ASSERT_TRUE (ui.isOpen());
    for (int block = 0; block < 10; ++block)
    {
        plugin->run (64);
        ui.idleFor (std::chrono::milliseconds (20));
    }

    // An event that lags behind the ports run() reads is left to run().
    ui.portEvent ("decay", 7.0f);
    EXPECT_FLOAT_EQ (plugin->heldValues().at ("decay"), 2.2f);

    plugin->setControl ("decay", 3.0f);
    plugin->run (64);
    EXPECT_FLOAT_EQ (plugin->heldValues().at ("decay"), 3.0f);
}
