/*
 * Starts and talks to a JACK server for the standalone tests. JackServer runs jackd with the dummy
 * driver as a child process and polls until a client can connect. JackProbe registers two main
 * outputs, two side-chain outputs and two return inputs. Once record is called, its process
 * callback plays noise, waits for sound on the returns, then records one part without side-chain
 * noise and one with it. The stage atomic is shared: the test thread sets it to waitingForSound
 * and polls for done, while the callback moves it on.
 */
#include "tests/standalone/JackSession.h"

#include "tests/support/Processes.h"

#include <cmath>

namespace
{
using processes::ChildProcess;
using processes::waitUntil;

constexpr int periodFrames = 256;
constexpr int stopGraceMs = 10000; // on SIGTERM jackd removes its sockets and shared memory
constexpr float mainLevel = 0.3f; // noise peaks into the main inputs
constexpr float sidechainLevel = 0.5f; // and into the side-chain
// A return sample above this level in either channel counts as sound arriving.
constexpr float soundThreshold = 1.0e-4f;

ChildProcess::Options jackdOptions (const std::string& logFile)
{
    ChildProcess::Options options;
    options.output = ChildProcess::Stream::file;
    options.outputFile = logFile;
    // The error stream is merged into the same log file as the output.
    options.errors = ChildProcess::Stream::toOutput;
    options.stopGraceMs = stopGraceMs;
    return options;
}

jack_client_t* openClient (const char* clientName, const std::string& serverName)
{
    jack_status_t status {};
    // JackNoStartServer makes the open fail, rather than starting a server, when the named one is
    // not running, so a null result means not up yet.
    return jack_client_open (clientName, static_cast<jack_options_t> (JackNoStartServer | JackServerName), &status, serverName.c_str());
}

} // namespace

//==============================================================================
JackServer::JackServer (std::string serverName, const std::string& logFile)
    : name (std::move (serverName))
    , jackd ({ VORNA_JACKD, "--no-realtime", "--name", name, "-d", "dummy", "--rate", std::to_string (sampleRate), "--period",
               std::to_string (periodFrames) },
             jackdOptions (logFile))
{
}

bool JackServer::waitUntilRunning (int limitMs) const
{
    // Each try before the server is up reports its failure; say nothing.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
    const auto canConnect = [this]
    {
        auto* client = openClient ("waiting", name);
        if (client != nullptr)
            jack_client_close (client);
        return client != nullptr;
    };
    // Fails at once if the process never started. Otherwise it retries the connection until one
    // succeeds or limitMs passes.
    return jackd.started() && waitUntil (canConnect, limitMs);
}

//==============================================================================
JackProbe::JackProbe (const std::string& serverName, int framesPerPart)
    : withoutSidechain (static_cast<size_t> (framesPerPart) * 2)
    , withSidechain (static_cast<size_t> (framesPerPart) * 2)
{
    client = openClient ("probe", serverName);
    // With no server answering, client stays null and no ports or callback are set up. The
    // destructor then does nothing.
    if (client == nullptr)
        return;

    const auto port = [this] (const char* portName, unsigned long flags)
    { return jack_port_register (client, portName, JACK_DEFAULT_AUDIO_TYPE, flags, 0); };
    mainOut[0] = port ("main_1", JackPortIsOutput);
    mainOut[1] = port ("main_2", JackPortIsOutput);
    sidechainOut[0] = port ("sidechain_1", JackPortIsOutput);
    sidechainOut[1] = port ("sidechain_2", JackPortIsOutput);
    returnIn[0] = port ("return_1", JackPortIsInput);
    returnIn[1] = port ("return_2", JackPortIsInput);

    // The callback is set before activation, which is when the server starts calling it on its own
    // thread.
    jack_set_process_callback (client, processCallback, this);
    // If activation fails, the client is closed and nulled so the destructor skips it.
    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackProbe::~JackProbe()
{
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
    }
}

std::vector<std::string> JackProbe::portsOf (const std::string& clientName) const
{
    std::vector<std::string> names;
    // The pattern is anchored at the start, so only ports whose full name begins with that client
    // name and a colon match. JACK's array is released with jack_free.
    if (const char** ports = jack_get_ports (client, ("^" + clientName + ":").c_str(), nullptr, 0))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            names.emplace_back (*p);
        jack_free (ports);
    }
    return names;
}

bool JackProbe::connected (const std::string& port, const std::string& otherPort) const
{
    const auto* p = jack_port_by_name (client, port.c_str());
    // False when the first port does not exist, as well as when the two are not connected.
    return p != nullptr && jack_port_connected_to (p, otherPort.c_str()) != 0;
}

bool JackProbe::connect (const std::string& source, const std::string& destination)
{
    return jack_connect (client, source.c_str(), destination.c_str()) == 0;
}

bool JackProbe::record (int limitMs)
{
    // Arms the callback, then blocks until it reports done or limitMs passes. The result is false
    // on timeout.
    stage.store (waitingForSound);
    return waitUntil ([this] { return stage.load() == done; }, limitMs);
}

//==============================================================================
int JackProbe::processCallback (jack_nframes_t numFrames, void* probe)
{
    // The user pointer passed at registration is the probe itself, so the call is forwarded to its
    // member.
    static_cast<JackProbe*> (probe)->process (numFrames);
    return 0;
}

// A 32-bit linear congruential generator (Numerical Recipes' constants), -1 … 1.
float JackProbe::nextNoise()
{
    noiseState = noiseState * 1664525u + 1013904223u;
    // The unsigned state divided by 2^31 lies from 0 up to 2, so subtracting 1 gives -1 up to 1.
    // For example, a state of 2^31 gives 0.
    return static_cast<float> (noiseState) / 2147483648.0f - 1.0f;
}

void JackProbe::process (jack_nframes_t numFrames)
{
    float* mains[2];
    float* sidechains[2];
    const float* returns[2];
    for (int c = 0; c < 2; ++c)
    {
        mains[c] = static_cast<float*> (jack_port_get_buffer (mainOut[c], numFrames));
        sidechains[c] = static_cast<float*> (jack_port_get_buffer (sidechainOut[c], numFrames));
        returns[c] = static_cast<const float*> (jack_port_get_buffer (returnIn[c], numFrames));
    }

    // The stage is read once per period and written back only if this period moved it. A store
    // from record made while the period runs is therefore not overwritten by an unchanged value.
    const auto atStart = stage.load();
    auto current = atStart;
    // framesPerPart is recovered from the buffer size, since each part holds two interleaved
    // samples per frame.
    const auto framesPerPart = withoutSidechain.size() / 2;
    for (jack_nframes_t i = 0; i < numFrames; ++i)
    {
        // Main noise plays in every stage except idle and done. Side-chain noise plays only while
        // the second part is recorded.
        const bool playing = current != idle && current != done;
        for (int c = 0; c < 2; ++c)
        {
            mains[c][i] = playing ? mainLevel * nextNoise() : 0.0f;
            sidechains[c][i] = current == recordingWith ? sidechainLevel * nextNoise() : 0.0f;
        }

        if (current == waitingForSound)
        {
            // The frame that crosses the threshold is not itself stored; recording starts with the
            // next frame.
            if (std::abs (returns[0][i]) > soundThreshold || std::abs (returns[1][i]) > soundThreshold)
            {
                current = recordingWithout;
                recorded = 0;
            }
        }
        else if (current == recordingWithout || current == recordingWith)
        {
            // Frames are stored interleaved, left at even and right at odd indices.
            auto& part = current == recordingWithout ? withoutSidechain : withSidechain;
            part[recorded * 2] = returns[0][i];
            part[recorded * 2 + 1] = returns[1][i];
            if (++recorded == framesPerPart)
            {
                // After framesPerPart frames of the first part, side-chain noise starts on the
                // very next frame. After the second part the stage is done and all outputs fall
                // silent.
                current = current == recordingWithout ? recordingWith : done;
                recorded = 0;
            }
        }
    }
    // Only this callback moves the stage on from waitingForSound.
    if (current != atStart)
        stage.store (current);
}
