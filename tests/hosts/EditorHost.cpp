// A minimal plug-in host that loads the built VST3 or LV2, opens its editor in
// a window and runs until it is killed: the host the helper-process test kills.
//
//     vorna_editor_host [--scale S] VST3|LV2 <plug-in path>
//     vorna_editor_host --scan VST3|LV2
//     vorna_editor_host cycles VST3|LV2 <plug-in path> [options]  (EditorCycles.cpp)
//
// Prints "editor open" on standard output once the editor is on screen. With
// --scale the editor gets the host's own scale S (a VST3 content scale, LV2's
// ui:scaleFactor) before it is shown, on top of the desktop's; a line
// "scale S" on standard input sends another while it is open. With --scan it
// searches the format's default folders as a host's plug-in scan does, and
// prints "found <name> <path>" for each plug-in it can load.
#include "PluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <string>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

int scan (const juce::String& formatName)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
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

// Reads "scale S" lines from standard input for as long as it is open; each
// becomes the editor's host scale on the message thread.
void followScaleRequests (juce::Component::SafePointer<juce::AudioProcessorEditor> editor)
{
    std::thread (
        [editor]
        {
            for (std::string line; std::getline (std::cin, line);)
            {
                const juce::String request (line);
                if (! request.startsWith ("scale "))
                    continue;
                const auto scale = request.fromFirstOccurrenceOf (" ", false, false).getFloatValue();
                juce::MessageManager::callAsync (
                    [editor, scale]
                    {
                        if (auto* e = editor.getComponent(); e != nullptr && scale > 0.0f)
                            e->setScaleFactor (scale);
                    });
            }
        })
        .detach();
}
} // namespace

int runEditorCycles (int argc, char** argv);

int main (int argc, char** argv)
{
    float hostScale = 0.0f;
    if (argc >= 3 && juce::String (argv[1]) == "--scale")
    {
        hostScale = juce::String (argv[2]).getFloatValue();
        argc -= 2;
        argv += 2;
    }

    if (argc < 3)
    {
        std::cerr << "usage: vorna_editor_host [--scale S] VST3|LV2 <plug-in path>\n"
                     "       vorna_editor_host --scan VST3|LV2\n"
                     "       vorna_editor_host cycles VST3|LV2 <plug-in path> [options]\n";
        return 2;
    }

    // Claiming to be an application makes JUCE install its X error handlers,
    // which a bare X server without a window manager needs.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI gui;

    if (juce::String (argv[1]) == "cycles")
        return runEditorCycles (argc - 1, argv + 1);

    if (juce::String (argv[1]) == "--scan")
        return scan (argv[2]);

    juce::String error;
    auto plugin = loadPlugin ({ argv[1], argv[2] }, sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "could not load " << argv[2] << ": " << error << "\n";
        return 1;
    }

    plugin->prepareToPlay (sampleRate, blockSize);
    auto* editor = plugin->createEditorIfNeeded();
    if (editor == nullptr)
    {
        std::cerr << "the plug-in made no editor\n";
        return 1;
    }

    if (hostScale > 0.0f)
        editor->setScaleFactor (hostScale);

    juce::DocumentWindow window ("VORNA editor host", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor, true);
    window.setVisible (true);
    followScaleRequests (editor);
    std::cout << "editor open" << std::endl;

    // Until killed: the test under which this runs never lets it leave cleanly.
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
