/*
 * Wraps one JACK client, opened at construction with a fixed set of named ports, as a JUCE audio
 * device. open installs the process and shutdown callbacks, activates the client and wires the
 * first ports to physical ones; start and stop then swap the JUCE callback that the JACK process
 * thread calls each cycle. The message thread and the process thread share the callback and
 * inCycle atomics, so a swap can wait out a running cycle without the audio thread ever waiting.
 * The device type only probes for a running server and lists its single device while one runs;
 * errors met while constructing are kept in lastError and returned by open.
 */
#include "processor/standalone/JackDeviceType.h"

#include "processor/standalone/LibJack.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
class JackDevice final : public juce::AudioIODevice
{
public:
    JackDevice (const LibJack& jackToUse, const JackDeviceType::Ports& portsToOpen)
        : juce::AudioIODevice (JackDeviceType::deviceName, "JACK")
        , jack (jackToUse)
        , ports (portsToOpen)
    {
        // JackNoStartServer makes this fail instead of launching a server, so a null client means
        // no server is running.
        client = jack.clientOpen (ports.clientName.toRawUTF8(), JackNoStartServer, nullptr);
        if (client == nullptr)
        {
            lastError = "No JACK server is running";
            return;
        }

        // Registered once, before the client is active, so that a patchbay
        // sees the whole set at once.
        for (const auto& portName : ports.inputs)
            inputPorts.push_back (jack.portRegister (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        for (const auto& portName : ports.outputs)
            outputPorts.push_back (jack.portRegister (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

        // A refused port leaves a null entry; the client stays open, but the recorded error makes
        // every open fail.
        if (std::find (inputPorts.begin(), inputPorts.end(), nullptr) != inputPorts.end()
            || std::find (outputPorts.begin(), outputPorts.end(), nullptr) != outputPorts.end())
            lastError = "The JACK server refused a port";

        // Sized once here, so process only overwrites entries and never allocates.
        inputBuffers.resize (inputPorts.size());
        outputBuffers.resize (outputPorts.size());
    }

    ~JackDevice() override
    {
        // Closing first deactivates the client, so no process cycle runs while the client is being
        // closed.
        close();
        if (client != nullptr)
            jack.clientClose (client);
    }

    //==============================================================================
    juce::StringArray getOutputChannelNames() override { return ports.outputs; }
    juce::StringArray getInputChannelNames() override { return ports.inputs; }

    // The server decides both; a client only reads them.
    juce::Array<double> getAvailableSampleRates() override { return { getCurrentSampleRate() }; }
    juce::Array<int> getAvailableBufferSizes() override { return { getCurrentBufferSizeSamples() }; }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return client != nullptr ? static_cast<double> (jack.getSampleRate (client)) : 0.0; }
    int getCurrentBufferSizeSamples() override { return client != nullptr ? static_cast<int> (jack.getBufferSize (client)) : 0; }
    int getCurrentBitDepth() override { return 32; }

    // Every port is always there, so every channel is always active, whatever was asked for.
    juce::BigInteger getActiveInputChannels() const override { return allOf (inputPorts.size()); }
    juce::BigInteger getActiveOutputChannels() const override { return allOf (outputPorts.size()); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    //==============================================================================
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        // Any error, from construction or an earlier failed activation, sticks: each later open
        // returns it.
        if (client == nullptr || ! lastError.isEmpty())
            return lastError;
        // A second open while active changes nothing.
        if (isActive)
            return {};

        // Both callbacks are installed before activation, as JACK takes them only on an inactive
        // client.
        jack.setProcessCallback (client, processCallback, this);
        jack.onShutdown (client, shutdownCallback, this);
        if (jack.activate (client) != 0)
        {
            lastError = "The JACK server did not start the client";
            return lastError;
        }
        isActive = true;

        // Our inputs are fed from the capture ports, which JACK flags as outputs; our outputs feed
        // the playback ports, flagged as inputs.
        connectToPhysicalPorts (JackPortIsOutput, inputPorts, true);
        connectToPhysicalPorts (JackPortIsInput, outputPorts, false);
        return {};
    }

    void close() override
    {
        stop();
        // Deactivating waits for a running cycle to end; after it the process
        // callback is never called again.
        if (isActive && ! serverGone.load())
            jack.deactivate (client);
        isActive = false;
    }

    bool isOpen() override { return isActive; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // Starting the same callback again does nothing, so it never gets audioDeviceAboutToStart
        // twice without a stop between them.
        if (! isActive || newCallback == callback.load())
            return;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        // The new callback is prepared before the swap makes it visible to the process thread.
        swapCallback (newCallback);
    }

    void stop() override { swapCallback (nullptr); }

    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }

private:
    static juce::BigInteger allOf (size_t count)
    {
        juce::BigInteger bits;
        // Sets bits 0 to count - 1: four ports give channels 0 to 3.
        bits.setRange (0, static_cast<int> (count), true);
        return bits;
    }

    /** Wires the first physical pairs, in order, to the server's physical
        ports of the other direction (the sound card's capture or playback). */
    void connectToPhysicalPorts (unsigned long physicalFlags, const std::vector<jack_port_t*>& ours, bool oursAreInputs)
    {
        const char** physical = jack.getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | physicalFlags);
        if (physical == nullptr)
            return;
        // A negative physicalPairs counts as 0. With four of our ports and physicalPairs 2, only
        // the first two are wired.
        const auto count = std::min (ours.size(), static_cast<size_t> (std::max (0, ports.physicalPairs)));
        // Stops early when the server has fewer physical ports than that; the list JACK returns
        // ends with a null.
        for (size_t i = 0; i < count && physical[i] != nullptr; ++i)
        {
            const char* own = jack.portName (ours[i]);
            if (oursAreInputs)
                jack.connect (client, physical[i], own);
            else
                jack.connect (client, own, physical[i]);
        }
        jack.free (physical);
    }

    /** Replaces the audio callback; returns once the old one is no longer
        running, without the audio thread ever waiting. The process callback
        raises its flag before it reads the callback, and this reads the flag
        after it has swapped the callback (both sequentially consistent), so a
        cycle either sees the new callback or is waited for. Message thread. */
    void swapCallback (juce::AudioIODeviceCallback* newCallback)
    {
        // Once the exchange is done, a cycle that has not yet loaded the callback gets the new
        // one; one already past the load keeps inCycle true until it returns.
        auto* old = callback.exchange (newCallback);
        while (inCycle.load())
            std::this_thread::yield();
        // The old callback is told it stopped only once no cycle can still be running it.
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    static int processCallback (jack_nframes_t numFrames, void* device)
    {
        static_cast<JackDevice*> (device)->process (numFrames);
        // Returning 0 keeps JACK running the client.
        return 0;
    }

    // Only raises the flag; close reads it to skip deactivating a client the server has already
    // dropped.
    static void shutdownCallback (void* device) { static_cast<JackDevice*> (device)->serverGone.store (true); }

    // Audio thread: no allocation, no lock.
    void process (jack_nframes_t numFrames)
    {
        // Fetched every cycle, since a JACK port buffer is only valid for the cycle it was fetched
        // in.
        for (size_t i = 0; i < inputPorts.size(); ++i)
            inputBuffers[i] = static_cast<const float*> (jack.portGetBuffer (inputPorts[i], numFrames));
        for (size_t i = 0; i < outputPorts.size(); ++i)
            outputBuffers[i] = static_cast<float*> (jack.portGetBuffer (outputPorts[i], numFrames));

        // Raised before the callback is loaded; swapCallback relies on this order.
        inCycle.store (true);
        if (auto* current = callback.load())
        {
            current->audioDeviceIOCallbackWithContext (inputBuffers.data(), static_cast<int> (inputBuffers.size()), outputBuffers.data(),
                                                       static_cast<int> (outputBuffers.size()), static_cast<int> (numFrames), {});
        }
        else
        {
            // With no callback installed, the outputs carry silence.
            for (auto* out : outputBuffers)
                std::fill (out, out + numFrames, 0.0f);
        }
        inCycle.store (false);
    }

    const LibJack& jack;
    const JackDeviceType::Ports ports;
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> inputPorts, outputPorts;
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    // True while process may be using the callback it loaded; swapCallback waits for it to drop.
    std::atomic<bool> inCycle { false };
    // Set from JACK's shutdown callback and read by close.
    std::atomic<bool> serverGone { false };
    bool isActive = false;
    juce::String lastError;
};
} // namespace

//==============================================================================
JackDeviceType::JackDeviceType (Ports portsToOpen)
    : juce::AudioIODeviceType ("JACK")
    , ports (std::move (portsToOpen))
{
}

void JackDeviceType::scanForDevices()
{
    // Cleared on each scan, so the device disappears from the list once the server is gone.
    serverRunning = false;
    if (const auto* jack = LibJack::get())
    {
        // A short-lived client of its own, so that the probe never shows up
        // under the app's name in a patchbay.
        const auto probeName = ports.clientName + "-probe";
        if (auto* probe = jack->clientOpen (probeName.toRawUTF8(), JackNoStartServer, nullptr))
        {
            serverRunning = true;
            jack->clientClose (probe);
        }
    }
}

juce::StringArray JackDeviceType::getDeviceNames (bool) const
{
    if (serverRunning)
        return { deviceName };
    return {};
}

int JackDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    // Any JackDevice is this type's single device, at index 0.
    return dynamic_cast<JackDevice*> (device) != nullptr ? 0 : -1;
}

bool JackDeviceType::hasSeparateInputsAndOutputs() const
{
    return false;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    const auto* jack = LibJack::get();
    // Either name may be this device's; a name that matches neither, or no JACK library, gives no
    // device.
    if (jack == nullptr || (outputDeviceName != deviceName && inputDeviceName != deviceName))
        return nullptr;
    return new JackDevice (*jack, ports);
}
