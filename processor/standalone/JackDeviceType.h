#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The Standalone app's JACK driver: one device, the app's own JACK client,
    with a fixed, named set of ports. Unlike JUCE's JACK driver, whose ports
    mirror those of another client and whose connected ports are handed over
    packed together, every port here keeps its channel: the side-chain's ports
    exist whatever the sound card has, and what arrives on them always reaches
    the same channels of the audio callback.

    The device lists itself only while a JACK server runs, so a device manager
    that prefers it gets JACK when there is one and its other drivers otherwise. */
class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    struct Ports
    {
        juce::String clientName;
        juce::StringArray inputs, outputs;
        /** The first inputs and outputs that are wired to the machine's
            physical ports when the device opens, as JUCE's JACK driver does;
            the rest are left for the user to connect. */
        int physicalPairs = 2;
    };

    explicit JackDeviceType (Ports ports);

    /** The name the device is listed under. */
    static constexpr const char* deviceName = "JACK server";

    //==============================================================================
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    Ports ports;
    bool serverRunning = false;
};
