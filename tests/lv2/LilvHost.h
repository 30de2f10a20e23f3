#pragma once

// A small LV2 host on lilv, the library Debian's LV2 hosts are built on. It loads
// the built bundle, instantiates the plug-in with the features it requires, lets a
// test connect or leave unconnected any port between runs, moves control ports,
// sends patch:Set on the control port, saves and restores state and presets with
// their port values as hosts do, and reads the values the plug-in holds from the
// state it saves. Single-threaded: one test thread does everything.
#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lv2host
{
inline constexpr const char* pluginUri = "urn:keldmare:vorna";
/** The URI JUCE gave the plug-in's one unnamed program as an LV2 preset. */
inline constexpr const char* programPresetUri = "urn:keldmare:vorna:preset1";
/** The property under which the plug-in saves its state block (JUCE's base-64 text). */
inline constexpr const char* stateProperty = "urn:keldmare:vorna:StateString";
/** The parameters' identifiers, which are their control ports' symbols, in order. */
inline constexpr const char* parameterIds[] = { "voicing",    "predelay", "decay",       "tone",     "width",    "mix", "tailMode",
                                                "tailAmount", "tailHold", "tailRelease", "tailSync", "scSource", "skin" };

/** The URI of one of the plug-in's parameters, as its description and messages name it. */
std::string parameterUri (const std::string& parameterId);

/** URID map and unmap over a plain table. */
class UridMap
{
public:
    UridMap();
    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    std::vector<std::unique_ptr<std::string>> uris;
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

/** A lilv node that frees itself. */
using Node = std::unique_ptr<LilvNode, void (*) (LilvNode*)>;

/** The lilv world: the built bundle and the LV2 specifications, nothing else the
    machine has installed. */
class World
{
public:
    World();
    ~World();
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    LilvWorld* get() const { return world; }
    /** The plug-in, or null when the bundle does not describe it. */
    const LilvPlugin* plugin() const { return found; }
    Node uri (const std::string& text) const;

private:
    LilvWorld* world = nullptr;
    const LilvPlugin* found = nullptr;
};

struct PortInfo
{
    uint32_t index;
    std::string symbol;
    bool isAudio, isControl, isAtom, isInput, isOptional, isSideChain;
};

/** What a host gives the plug-in when instantiating it. The default is what
    DAWs give: a URID map, the options with the maximum block length as a 4-byte
    atom:Int, and the bounded-block-length feature. Hosts that apply effects to
    files give less, or give the length in another shape. */
struct Offer
{
    enum class BlockLength
    {
        int32, ///< atom:Int of 4 bytes
        intOf8Bytes, ///< atom:Int of 8 bytes (Audacity)
        long64, ///< atom:Long of 8 bytes
        absent, ///< options without a maximum block length
    };

    bool uridMap = true, options = true, boundedBlockLength = true;
    BlockLength blockLength = BlockLength::int32;
    /** The maximum block length the host promises; 0: the buffers' length. */
    int64_t promisedBlock = 0;
};

/** One instance of the plug-in with buffers for every port. Audio buffers hold
    maxBlock samples; atom buffers as much as the plug-in asks for. */
class Instance
{
public:
    Instance (World& world, double sampleRate, uint32_t maxBlock, const Offer& offer = {});
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** Null when the plug-in could not be instantiated. */
    LilvInstance* get() const { return instance; }
    /** The URID map the plug-in was given, for its UI. */
    const LV2_Feature* uridMapFeature() const { return &mapFeature; }
    const std::vector<PortInfo>& ports() const { return portInfo; }
    const PortInfo& port (const std::string& symbol) const;

    /** Audio ports by direction, in index order; inputs are main or side-chain. */
    std::vector<uint32_t> mainInputs() const;
    std::vector<uint32_t> sideChainInputs() const;
    std::vector<uint32_t> outputs() const;

    /** Connects every port to this host's buffer for it. */
    void connectAll();
    /** Connects one port to its buffer, or leaves it unconnected (NULL). */
    void connect (uint32_t port, bool connected);
    /** Connects an audio port to another audio port's buffer, as a host that
        processes in place, or one that reuses its buffers, does. */
    void connectToBufferOf (uint32_t port, uint32_t owner);
    /** This host's buffer for an audio port. */
    float* audio (uint32_t port);
    /** Changes the capacity of the notify port's buffer (bytes), as a host may. */
    void setNotifyCapacity (uint32_t bytes) { notifyCapacity = bytes; }

    void activate();
    void deactivate();

    /** Moves an input control port, as a host's control or automation does. */
    void setControl (const std::string& symbol, float value);
    /** The value this host holds in an input control port. */
    float control (const std::string& symbol) const;

    /** A patch:Set sent on the control port with the next run. */
    void sendPatchSet (const std::string& parameterId, float value);

    void run (uint32_t frames);

    /** The parameter values the plug-in holds, by identifier, read from the state
        block it saves (the processor's own values, not this host's ports). */
    std::map<std::string, float> heldValues();
    /** The plug-in's state text under its state property, as it saves it. */
    std::string stateText();

    /** The plug-in's state as lilv saves it, with the input control ports' values
        as hosts save them, and restoring one, ports included. */
    LilvState* saveState();
    /** A preset from the plug-in's description, as lilv reads it. */
    LilvState* loadPreset (const LilvNode* preset);
    /** A preset from Turtle text, as a host reads a preset file it was given. */
    LilvState* presetFromTurtle (const std::string& turtle);
    void restoreState (const LilvState* state);

private:
    struct Event
    {
        LV2_URID property;
        float value;
    };

    void writeControlSequence();
    const LV2_Feature* const* features() { return featureList.data(); }

    World& world;
    UridMap urids;
    uint32_t maxBlock;
    std::vector<PortInfo> portInfo;
    std::vector<std::vector<float>> audioBuffers;
    std::vector<std::vector<uint64_t>> atomBuffers; // 64-bit words: atoms are 8-byte aligned
    std::vector<float> controlValues;
    uint32_t notifyCapacity = 0;
    std::vector<Event> pending;

    int32_t blockLength = 0;
    int64_t longBlockLength = 0;
    float rate = 0.0f;
    LV2_Options_Option options[4] {};
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> featureList;
    LilvInstance* instance = nullptr;
};
} // namespace lv2host
