// The Standalone app: JUCE's Standalone window around our own holder
// (StandaloneHolder), and a clean quit on SIGTERM and SIGINT, the signals a
// session manager, a service manager or a terminal sends.
#include "processor/standalone/StandaloneHolder.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Written by the signal handler, read on the message thread.
int quitPipe[2] { -1, -1 };

void requestQuit (int)
{
    const char byte = 0;
    [[maybe_unused]] const auto written = write (quitPipe[1], &byte, 1);
}
} // namespace

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // ~/.config/VORNA.settings: the audio device, input muting, the window's
        // place and the plug-in's state.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override { }

    //==============================================================================
    void initialise (const juce::String&) override
    {
        quitOnSignals();

        auto holder = std::make_unique<StandaloneHolder> (*appProperties.getUserSettings());
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // No screen: the app still plays.
            headlessHolder = std::move (holder);
            return;
        }

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, std::move (holder));
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
        headlessHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    //==============================================================================
    void systemRequestedQuit() override
    {
        if (headlessHolder != nullptr)
            headlessHolder->savePluginState();
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // Give dialogs a moment to close, then ask again.
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    /** SIGTERM and SIGINT quit as closing the window does, saving the settings
        and the plug-in's state. The handler only writes to a pipe; the message
        loop reads it. JUCE's own SIGINT handler quits without saving the
        plug-in's state, so this one replaces it. */
    static void quitOnSignals()
    {
        if (quitPipe[0] < 0 && pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        juce::LinuxEventLoop::registerFdCallback (quitPipe[0],
                                                  [] (int fd)
                                                  {
                                                      char bytes[16];
                                                      while (read (fd, bytes, sizeof (bytes)) > 0)
                                                      {
                                                      }
                                                      if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                          app->systemRequestedQuit();
                                                  });

        struct sigaction action = {};
        action.sa_handler = requestQuit;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (SIGTERM, &action, nullptr);
        sigaction (SIGINT, &action, nullptr);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
};

START_JUCE_APPLICATION (StandaloneApp)
