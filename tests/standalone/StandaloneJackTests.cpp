// The Standalone app as a Linux musician runs it, on a private JACK server with
// the dummy driver (no sound card): it starts under X with a fresh home, picks
// JACK by itself, registers its main and side-chain ports, plays from its input
// ports to its output ports, hears its side-chain, quits cleanly on SIGTERM and
// keeps its settings. Saved audio settings win over a running server. Runs
// under X (make test uses Xvfb).
#include "processor/PluginProcessor.h"
#include "processor/StateBlock.h"
#include "tests/standalone/JackSession.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using processes::waitUntil;

constexpr int serverStartLimitMs = 20000;
constexpr int appStartLimitMs = 60000; // X, the web view and a loaded machine
constexpr int recordLimitMs = 60000;
constexpr int quitLimitMs = 30000;
constexpr int framesPerPart = JackServer::sampleRate * 3 / 2; // 1.5 s without, then with the side-chain

// Sorted by name.
const std::vector<std::string> appPorts {
    "VORNA:in_1", "VORNA:in_2", "VORNA:out_1", "VORNA:out_2", "VORNA:sidechain_1", "VORNA:sidechain_2"
};

std::string uniqueServerName()
{
    return "vorna-test-" + std::to_string (getpid());
}

/** A fresh home folder for one case, with the app's settings file in it. */
juce::File freshHome (const char* caseName)
{
    const auto home = juce::File (VORNA_STANDALONE_TEST_OUTPUT).getChildFile (caseName);
    home.deleteRecursively();
    home.getChildFile (".config").createDirectory();
    return home;
}

juce::File settingsFile (const juce::File& home)
{
    return home.getChildFile (".config/VORNA.settings");
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "VORNA";
    options.filenameSuffix = ".settings";
    return options;
}

void writeSettings (const juce::File& home, const std::function<void (juce::PropertiesFile&)>& fill)
{
    juce::PropertiesFile settings (settingsFile (home), settingsOptions());
    fill (settings);
    ASSERT_TRUE (settings.save());
}

/** A saved plug-in state holding only these parameters, as the app's settings keep it (base64). */
juce::String stateWith (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::XmlElement params ("PARAMS");
    for (const auto& [id, value] : values)
    {
        auto* param = params.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (params, block);
    return block.toBase64Encoding();
}

std::unique_ptr<juce::XmlElement> savedState (const juce::String& base64)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (base64))
        return nullptr;
    return StateBlock::readXml (block.getData(), static_cast<int> (block.getSize()));
}

/** The app, started with this home and JACK server, and killed if a case leaves it running. */
class App
{
public:
    App (const juce::File& home, const std::string& serverName)
        : process ({ VORNA_STANDALONE_PATH }, optionsFor (home, serverName))
    {
    }

    bool started() const { return process.started(); }

    /** Sends the signal and returns the wait status, or -1 if the app had not quit within the limit. */
    int quitOn (int signal)
    {
        process.signal (signal);
        return process.waitForExit (quitLimitMs).value_or (-1);
    }

    /** True once the editor's web view has started its browser process: by
        then the app has opened its audio device. */
    bool editorIsUp() const { return ! processes::childrenOf (process.pid(), processes::webViewHelperMarker).empty(); }

private:
    static processes::ChildProcess::Options optionsFor (const juce::File& home, const std::string& serverName)
    {
        processes::ChildProcess::Options options;
        options.environment
            = processes::currentEnvironment ({ "HOME=" + home.getFullPathName().toStdString(), "JACK_DEFAULT_SERVER=" + serverName });
        return options;
    }

    processes::ChildProcess process;
};

struct Level
{
    bool finite = true;
    double rms = 0.0;
};

/** Over the second half of an interleaved recording, when the side-chain's effect has settled. */
Level levelOfSecondHalf (const std::vector<float>& recording)
{
    Level level;
    double sum = 0.0;
    const auto from = recording.size() / 2;
    for (size_t i = 0; i < recording.size(); ++i)
    {
        level.finite = level.finite && std::isfinite (recording[i]);
        if (i >= from)
            sum += static_cast<double> (recording[i]) * recording[i];
    }
    level.rms = std::sqrt (sum / static_cast<double> (recording.size() - from));
    return level;
}
} // namespace

//==============================================================================
TEST (StandaloneOnJack, PicksJackByItselfPlaysPortToPortHearsItsSidechainAndQuitsCleanly)
{
    const JackServer server (uniqueServerName(), VORNA_STANDALONE_TEST_OUTPUT "/jackd-first-start.log");
    ASSERT_TRUE (server.waitUntilRunning (serverStartLimitMs)) << "jackd did not start";

    // A first start: no audio settings. The input is unmuted (JUCE mutes it
    // until the user says otherwise) and the tail ducks fully under an
    // external side-chain; the other parameters are left for the app to fill in.
    const auto home = freshHome ("first-start");
    writeSettings (home,
                   [] (juce::PropertiesFile& settings)
                   {
                       settings.setValue ("shouldMuteInput", false);
                       settings.setValue ("filterState", stateWith ({ { "scSource", 1.0 }, { "tailAmount", 100.0 } }));
                   });

    App app (home, server.name);
    ASSERT_TRUE (app.started());
    JackProbe probe (server.name, framesPerPart);
    ASSERT_TRUE (probe.isOpen());

    ASSERT_TRUE (waitUntil ([&] { return probe.portsOf ("VORNA").size() >= appPorts.size(); }, appStartLimitMs))
        << "the app registered no JACK ports";
    auto ports = probe.portsOf ("VORNA");
    std::sort (ports.begin(), ports.end());
    EXPECT_EQ (ports, appPorts);

    // Wired to the sound card as JUCE's own JACK driver wires an app, once
    // the app's client is active; the side-chain is left to the user.
    EXPECT_TRUE (waitUntil ([&] { return probe.connected ("VORNA:in_1", "system:capture_1"); }, appStartLimitMs));
    EXPECT_TRUE (probe.connected ("VORNA:in_2", "system:capture_2"));
    EXPECT_TRUE (probe.connected ("VORNA:out_1", "system:playback_1"));
    EXPECT_TRUE (probe.connected ("VORNA:out_2", "system:playback_2"));
    EXPECT_FALSE (probe.connected ("VORNA:sidechain_1", "system:capture_1"));

    ASSERT_TRUE (probe.connect ("probe:main_1", "VORNA:in_1"));
    ASSERT_TRUE (probe.connect ("probe:main_2", "VORNA:in_2"));
    ASSERT_TRUE (probe.connect ("probe:sidechain_1", "VORNA:sidechain_1"));
    ASSERT_TRUE (probe.connect ("probe:sidechain_2", "VORNA:sidechain_2"));
    ASSERT_TRUE (probe.connect ("VORNA:out_1", "probe:return_1"));
    ASSERT_TRUE (probe.connect ("VORNA:out_2", "probe:return_2"));
    ASSERT_TRUE (probe.record (recordLimitMs)) << "no sound came back from the app's output ports";

    const auto without = levelOfSecondHalf (probe.withoutSidechain);
    const auto with = levelOfSecondHalf (probe.withSidechain);
    EXPECT_TRUE (without.finite);
    EXPECT_TRUE (with.finite);
    EXPECT_GT (without.rms, 0.01) << "the reverb of noise peaking at -10 dBFS is audible";
    EXPECT_LT (with.rms, 0.5 * without.rms) << "noise on the side-chain ports ducks the tail";

    const int status = app.quitOn (SIGTERM);
    ASSERT_NE (status, -1) << "the app did not quit on SIGTERM";
    EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 0);

    // What the app wrote on its way out: the input still unmuted, and the
    // plug-in's whole state, with the values it started from.
    const juce::PropertiesFile settings (settingsFile (home), settingsOptions());
    EXPECT_TRUE (settings.containsKey ("shouldMuteInput"));
    EXPECT_FALSE (settings.getBoolValue ("shouldMuteInput", true));
    const auto state = savedState (settings.getValue ("filterState"));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getNumChildElements(), 13) << "saved by the app, not the state the case wrote";
    const auto* sidechain = state->getChildByAttribute ("id", "scSource");
    ASSERT_NE (sidechain, nullptr);
    EXPECT_EQ (sidechain->getDoubleAttribute ("value"), 1.0);
}

TEST (StandaloneOnJack, SavedAudioSettingsWinOverARunningServerAndAreKept)
{
    const JackServer server (uniqueServerName(), VORNA_STANDALONE_TEST_OUTPUT "/jackd-saved-settings.log");
    ASSERT_TRUE (server.waitUntilRunning (serverStartLimitMs)) << "jackd did not start";

    // The user once chose ALSA with no device, in the app's audio settings.
    const auto home = freshHome ("saved-settings");
    juce::XmlElement alsaWithoutDevice ("DEVICESETUP");
    alsaWithoutDevice.setAttribute ("deviceType", "ALSA");
    alsaWithoutDevice.setAttribute ("audioOutputDeviceName", "");
    alsaWithoutDevice.setAttribute ("audioInputDeviceName", "");
    writeSettings (home, [&] (juce::PropertiesFile& settings) { settings.setValue ("audioSetup", &alsaWithoutDevice); });

    App app (home, server.name);
    ASSERT_TRUE (app.started());
    JackProbe probe (server.name, framesPerPart);
    ASSERT_TRUE (probe.isOpen());
    ASSERT_TRUE (waitUntil ([&] { return app.editorIsUp(); }, appStartLimitMs)) << "the app's editor did not open";
    EXPECT_TRUE (probe.portsOf ("VORNA").empty()) << "the app took JACK over the saved choice";

    const int status = app.quitOn (SIGTERM);
    ASSERT_NE (status, -1) << "the app did not quit on SIGTERM";
    EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 0);

    const juce::PropertiesFile settings (settingsFile (home), settingsOptions());
    const auto kept = settings.getXmlValue ("audioSetup");
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getStringAttribute ("deviceType"), "ALSA");
}
