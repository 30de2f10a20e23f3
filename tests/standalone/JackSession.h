#pragma once

#include "tests/support/ChildProcess.h"

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

/** A private JACK server on the dummy driver (no sound card, runs in real
    time), started by the test and stopped with it. */
class JackServer
{
public:
    JackServer (std::string serverName, const std::string& logFile);

    /** True once a client can connect, within the limit. */
    bool waitUntilRunning (int limitMs) const;

    const std::string name;
    static constexpr int sampleRate = 48000;

private:
    processes::ChildProcess jackd;
};

/** The test's own client on that server: plays noise into another client's
    main inputs, and into its side-chain inputs for the second half, and records
    what comes back. Its process callback works on memory sized beforehand. */
class JackProbe
{
public:
    JackProbe (const std::string& serverName, int framesPerPart);
    ~JackProbe();

    bool isOpen() const { return client != nullptr; }
    /** Every port of one client, by full name, in the server's order. */
    std::vector<std::string> portsOf (const std::string& clientName) const;
    bool connected (const std::string& port, const std::string& otherPort) const;

    /** Connects two ports by full name; the probe's own are probe:main_1,
        probe:main_2, probe:sidechain_1, probe:sidechain_2 (outputs) and
        probe:return_1, probe:return_2 (inputs). */
    bool connect (const std::string& source, const std::string& destination);

    /** Plays noise into the main inputs until sound comes back, then records
        framesPerPart frames with a silent side-chain and framesPerPart with
        noise on it. True once both are recorded, within the limit. */
    bool record (int limitMs);

    /** Left then right, interleaved: before and after the side-chain starts. */
    std::vector<float> withoutSidechain, withSidechain;

private:
    static int processCallback (jack_nframes_t numFrames, void* probe);
    void process (jack_nframes_t numFrames);
    float nextNoise();

    enum Stage
    {
        idle,
        waitingForSound,
        recordingWithout,
        recordingWith,
        done
    };

    jack_client_t* client = nullptr;
    jack_port_t* mainOut[2] {};
    jack_port_t* sidechainOut[2] {};
    jack_port_t* returnIn[2] {};
    std::atomic<int> stage { idle };
    size_t recorded = 0;
    uint32_t noiseState = 12345; // fixed seed
};
