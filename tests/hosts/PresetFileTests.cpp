// The factory presets' .vstpreset files, applied to the built VST3 through
// JUCE's hosting the way a host's preset menu applies them (Steinberg's preset
// file reader, then the component and controller state).
#include "tests/hosts/PluginLoader.h"
#include "tests/hosts/PresetTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <string>

// The message loop's single step (JUCE's dispatch loop needs modal loops).
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using presettable::displayNames;

juce::File presetFile (const juce::String& name)
{
    return juce::File (VORNA_VST3_PRESET_DIR).getChildFile (name + ".vstpreset");
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::String error;
    auto plugin = loadPlugin (pluginFormatCases[0], 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return plugin;
}

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == displayNames.at (id))
            return p;
    return nullptr;
}

/** Applies a .vstpreset's bytes through the plug-in's VST3 client extension. */
bool applyPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& data;
        bool applied = false;
        explicit Visitor (const juce::MemoryBlock& d)
            : data (d)
        {
        }
        void visitVST3Client (const VST3Client& client) override { applied = client.setPreset (data); }
    } visitor { file };
    plugin.getExtensions (visitor);
    return visitor.applied;
}

/** Applies a preset as a host's preset menu does and runs the host's message loop
    until the plug-in has told it of the new values: the plug-in does so once its
    controller's setComponentState has returned, never from inside it. */
bool applyPresetAndWait (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
{
    struct Changes final : juce::AudioProcessorListener
    {
        std::atomic<int> count { 0 };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.programChanged)
                ++count;
        }
    } changes;

    plugin.addListener (&changes);
    const auto applied = applyPreset (plugin, file);
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (applied && changes.count == 0 && juce::Time::getMillisecondCounter() < until)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    plugin.removeListener (&changes);
    return applied && changes.count > 0;
}

std::map<juce::String, float> values (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, float> result;
    for (const auto& [id, name] : displayNames)
        result[id] = parameter (plugin, id)->getValue();
    return result;
}

juce::MemoryBlock read (const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
    return data;
}

/** The plug-in with the light skin and every other value away from its default:
    the choices and the switch at their last step, the rest part-way. */
std::unique_ptr<juce::AudioPluginInstance> pluginWithLightSkin()
{
    auto plugin = loadVst3();
    if (plugin == nullptr)
        return plugin;
    for (const auto& [id, name] : displayNames)
    {
        auto* p = parameter (*plugin, id);
        p->setValueNotifyingHost (p->isDiscrete() || p->isBoolean() ? 1.0f : 0.37f);
    }
    return plugin;
}
} // namespace

TEST (Vst3PresetFiles, EveryPresetGivesTheTablesValuesAndKeepsTheSkin)
{
    const auto table = presettable::read();
    ASSERT_FALSE (table.empty());
    const auto folderHolds = juce::File (VORNA_VST3_PRESET_DIR).findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    EXPECT_EQ (folderHolds.size(), (int)table.size()) << "one file per preset, and no other";

    auto plugin = pluginWithLightSkin();
    ASSERT_NE (plugin, nullptr);
    for (const auto& preset : table)
    {
        ASSERT_TRUE (applyPresetAndWait (*plugin, read (presetFile (preset.name))))
            << preset.name << ": not applied, or the host was never told";

        EXPECT_EQ (parameter (*plugin, "skin")->getValue(), 1.0f) << preset.name << " changed the skin";
        EXPECT_EQ (preset.settings.size(), (int)displayNames.size() - 1) << preset.name;
        for (const auto& setting : preset.settings)
        {
            // The plug-in's own reading of the table's text is the value a user typing it would get.
            const auto id = setting.name.toString();
            auto* p = parameter (*plugin, id);
            ASSERT_NE (p, nullptr) << id;
            const auto text = presettable::text (setting.value);
            EXPECT_NEAR (p->getValue(), p->getValueForText (text), 1.0e-6f)
                << preset.name << ": " << id << " is " << p->getCurrentValueAsText() << ", the table says " << text;
        }
    }
}

TEST (Vst3PresetFiles, ABrokenOrForeignFileChangesNothing)
{
    const auto table = presettable::read();
    ASSERT_FALSE (table.empty());
    const auto good = read (presetFile (table.front().name));
    ASSERT_GT (good.getSize(), 100u);

    // Every occurrence of a text in the file's bytes, replaced by one of the same length.
    const auto replaced = [&good] (const std::string& from, const std::string& to)
    {
        std::string bytes (static_cast<const char*> (good.getData()), good.getSize());
        for (auto at = bytes.find (from); at != std::string::npos; at = bytes.find (from, at + 1))
            bytes.replace (at, from.size(), to);
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock file;
    } foreign[] = {
        // Another JUCE plug-in's class ID (manufacturer Othr, plug-in Plug).
        { "another plug-in's class", replaced ("ABCDEF019182FAEB4B6C646D56726E61", "ABCDEF019182FAEB4F74687250756775") },
        // Our class, but the state another plug-in would write.
        { "another plug-in's state", replaced ("PARAMS>", "OTHERS>") },
        { "not a preset file", juce::MemoryBlock ("RIFF\0\0\0\0WAVEfmt ", 16) },
    };

    auto plugin = pluginWithLightSkin();
    ASSERT_NE (plugin, nullptr);
    const auto before = values (*plugin);
    for (size_t size = 0; size < good.getSize(); ++size)
    {
        applyPreset (*plugin, juce::MemoryBlock (good.getData(), size));
        ASSERT_EQ (values (*plugin), before) << "cut to " << size << " bytes";
    }
    for (const auto& c : foreign)
    {
        EXPECT_NE (c.file, good) << c.what;
        applyPreset (*plugin, c.file);
        EXPECT_EQ (values (*plugin), before) << c.what;
    }

    // And the plug-in still takes a good one afterwards.
    EXPECT_TRUE (applyPresetAndWait (*plugin, good));
    EXPECT_NE (values (*plugin), before);
}
