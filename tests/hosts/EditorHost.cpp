// A minimal plug-in host that loads the built VST3 or LV2, opens its editor in
// a window and runs until it is killed: the host the helper-process test kills.
//
//     vorna_editor_host VST3|LV2 <plug-in path>
//     vorna_editor_host --scan VST3|LV2
//     vorna_editor_host cycles VST3|LV2 <plug-in path> [options]  (EditorCycles.cpp)
//
// Prints "editor open" on standard output once the editor is on screen. With
// --scan it searches the format's default folders as a host's plug-in scan
// does, and prints "found <name> <path>" for each plug-in it can load.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& manager, const juce::String& formatName, const juce::String& path)
{
    for (auto* format : manager.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, path);
        if (found.isEmpty())
            return nullptr;

        juce::String error;
        return manager.createPluginInstance (*found[0], sampleRate, blockSize, error);
    }
    return nullptr;
}
int scan (juce::AudioPluginFormatManager& manager, const juce::String& formatName)
{
    for (auto* format : manager.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        auto loaded = 0;
        for (const auto& path : format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, path);
            for (auto* description : found)
            {
                juce::String error;
                if (manager.createPluginInstance (*description, sampleRate, blockSize, error) == nullptr)
                    std::cerr << "could not load " << path << ": " << error << "\n";
                else
                    std::cout << "found " << description->name << " " << path << std::endl;
                loaded += error.isEmpty() ? 1 : 0;
            }
        }
        return loaded > 0 ? 0 : 1;
    }
    std::cerr << "no " << formatName << " format in this host\n";
    return 2;
}
} // namespace

int runEditorCycles (int argc, char** argv);

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: vorna_editor_host VST3|LV2 <plug-in path>\n"
                     "       vorna_editor_host --scan VST3|LV2\n"
                     "       vorna_editor_host cycles VST3|LV2 <plug-in path> [options]\n";
        return 2;
    }

    // Claiming to be an application makes JUCE install its X error handlers,
    // which a bare X server without a window manager needs.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI gui;

    if (juce::String (argv[1]) == "cycles")
        return runEditorCycles (argc - 1, argv + 1);

    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    if (juce::String (argv[1]) == "--scan")
        return scan (manager, argv[2]);

    auto plugin = load (manager, argv[1], argv[2]);
    if (plugin == nullptr)
    {
        std::cerr << "could not load " << argv[2] << "\n";
        return 1;
    }

    plugin->prepareToPlay (sampleRate, blockSize);
    auto* editor = plugin->createEditorIfNeeded();
    if (editor == nullptr)
    {
        std::cerr << "the plug-in made no editor\n";
        return 1;
    }

    juce::DocumentWindow window ("VORNA editor host", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor, true);
    window.setVisible (true);
    std::cout << "editor open" << std::endl;

    // Until killed: the test under which this runs never lets it leave cleanly.
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
