/*
 * A small lilv host that loads the built LV2 plug-in, runs it and reads its state. World loads
 * only the built bundle's folder and the LV2 specifications and looks up the plug-in. UridMap
 * gives the URID map and unmap features. Instance fills the options and feature list, allocates
 * one buffer per port by port class, and instantiates the plug-in. Tests then connect, activate
 * and run it; each run first rewrites the atom sequences from the queued patch:Set events and
 * clears the queue. The plug-in's state text is decoded to read the parameter values it holds.
 */
#include "tests/lv2/LilvHost.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace lv2host
{
// The property URI of a parameter in a patch:Set event: the plug-in URI, a colon, then the id.
std::string parameterUri (const std::string& parameterId)
{
    return std::string (pluginUri) + ":" + parameterId;
}

//==============================================================================
UridMap::UridMap()
{
    // Capture-less lambdas convert to the C function pointers LV2 expects and get this object back
    // through the handle, so the features work only while this UridMap lives at this address.
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    // A linear search in which URIDs are one-based indexes into uris, so 0, which LV2 reserves for
    // no URID, is never returned. Mapping a, b, then a again gives 1, 2, 1.
    for (size_t i = 0; i < uris.size(); ++i)
        if (*uris[i] == uri)
            return (LV2_URID)(i + 1);
    // Each string lives on the heap, so the pointers unmap hands out stay valid when the vector
    // grows.
    uris.push_back (std::make_unique<std::string> (uri));
    return (LV2_URID)uris.size();
}

const char* UridMap::unmap (LV2_URID urid) const
{
    // 0 and URIDs that were never handed out give nullptr.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

//==============================================================================
World::World()
    : world (lilv_world_new())
{
    // Only the built bundle and the specifications: an installed copy in ~/.lv2
    // must not stand in for the one under test.
    const auto bundleParent = std::filesystem::path (VORNA_LV2_BUNDLE).parent_path().string();
    // The bundle's parent directory goes on the path because lilv looks for bundles inside each
    // path entry; entries are joined with ':'.
    LilvNode* path = lilv_new_string (world, (bundleParent + ":" + LV2_SPEC_DIR).c_str());
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world);

    const auto pluginNode = uri (pluginUri);
    // Stays null when no plug-in with this URI was loaded.
    found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginNode.get());
}

World::~World()
{
    lilv_world_free (world);
}

Node World::uri (const std::string& text) const
{
    // The returned Node frees the lilv node with lilv_node_free.
    return Node (lilv_new_uri (world, text.c_str()), lilv_node_free);
}

//==============================================================================
namespace
{
// Room for a patch:Set of every parameter and more: the plug-in asks for 13 × 72 + 8192 bytes.
constexpr uint32_t atomBufferBytes = 16384;
// Written to the enabled control on every connect call.
constexpr float enabledValue = 1.0f;
} // namespace

Instance::Instance (World& worldIn, double sampleRate, uint32_t maxBlockIn, const Offer& offer)
    : world (worldIn)
    , maxBlock (maxBlockIn)
    , blockLength ((int32_t)(offer.promisedBlock != 0 ? offer.promisedBlock : maxBlockIn))
    , longBlockLength (offer.promisedBlock != 0 ? offer.promisedBlock : (int64_t)maxBlockIn)
    , rate ((float)sampleRate)
{
    const LilvPlugin* plugin = world.plugin();
    // Without the plug-in nothing is set up and no instantiation is attempted.
    if (plugin == nullptr)
        return;

    const auto intType = urids.map (LV2_ATOM__Int), longType = urids.map (LV2_ATOM__Long);
    const auto maxKey = urids.map (LV2_BUF_SIZE__maxBlockLength), nominalKey = urids.map (LV2_BUF_SIZE__nominalBlockLength);
    size_t count = 0;
    // The block length is offered as a 4-byte Int, as an 8-byte value typed Int, as a Long for the
    // maximum only, or not at all; each form points at the member of matching width.
    switch (offer.blockLength)
    {
        case Offer::BlockLength::int32:
            options[count++] = { LV2_OPTIONS_INSTANCE, 0, maxKey, sizeof (int32_t), intType, &blockLength };
            options[count++] = { LV2_OPTIONS_INSTANCE, 0, nominalKey, sizeof (int32_t), intType, &blockLength };
            break;
        case Offer::BlockLength::intOf8Bytes:
            options[count++] = { LV2_OPTIONS_INSTANCE, 0, maxKey, sizeof (int64_t), intType, &longBlockLength };
            options[count++] = { LV2_OPTIONS_INSTANCE, 0, nominalKey, sizeof (int64_t), intType, &longBlockLength };
            break;
        case Offer::BlockLength::long64:
            options[count++] = { LV2_OPTIONS_INSTANCE, 0, maxKey, sizeof (int64_t), longType, &longBlockLength };
            break;
        case Offer::BlockLength::absent:
            break;
    }
    options[count++]
        = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &rate };
    // An entry with key 0 and a null value ends the options list.
    options[count] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    mapFeature = { LV2_URID__map, urids.mapFeature() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeature() };
    optionsFeature = { LV2_OPTIONS__options, options };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Only the features the Offer asks for are passed, and the list ends with nullptr as LV2
    // requires.
    if (offer.uridMap)
        featureList.insert (featureList.end(), { &mapFeature, &unmapFeature });
    if (offer.options)
        featureList.push_back (&optionsFeature);
    if (offer.boundedBlockLength)
        featureList.push_back (&boundedFeature);
    featureList.push_back (nullptr);

    const auto audioClass = world.uri (LV2_CORE__AudioPort), controlClass = world.uri (LV2_CORE__ControlPort),
               atomClass = world.uri (LV2_ATOM__AtomPort), inputClass = world.uri (LV2_CORE__InputPort),
               optional = world.uri (LV2_CORE__connectionOptional), sideChain = world.uri (LV2_CORE_PREFIX "isSideChain");

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts);
    // Only the defaults are wanted; lilv gives NaN for a port without one, and those NaNs become 0
    // below.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    audioBuffers.resize (numPorts);
    atomBuffers.resize (numPorts);
    controlValues.resize (numPorts);
    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        PortInfo info { p,
                        lilv_node_as_string (lilv_port_get_symbol (plugin, port)),
                        lilv_port_is_a (plugin, port, audioClass.get()),
                        lilv_port_is_a (plugin, port, controlClass.get()),
                        lilv_port_is_a (plugin, port, atomClass.get()),
                        lilv_port_is_a (plugin, port, inputClass.get()),
                        lilv_port_has_property (plugin, port, optional.get()),
                        lilv_port_has_property (plugin, port, sideChain.get()) };
        // Audio buffers hold maxBlock floats. Atom buffers are made of 64-bit words, which keeps
        // atoms 8-byte aligned; 16384 bytes give 2048 words.
        if (info.isAudio)
            audioBuffers[p].assign (maxBlock, 0.0f);
        if (info.isAtom)
            atomBuffers[p].assign (atomBufferBytes / sizeof (uint64_t), 0);
        if (info.isControl)
            controlValues[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
        portInfo.push_back (info);
    }
    // The whole atom buffer is offered to the plug-in as room for its output sequence.
    notifyCapacity = atomBufferBytes;

    // Instantiation comes last, after the options and features it receives are filled in; lilv
    // gives null on failure.
    instance = lilv_plugin_instantiate (plugin, sampleRate, features());
}

Instance::~Instance()
{
    if (instance != nullptr)
        lilv_instance_free (instance);
}

const PortInfo& Instance::port (const std::string& symbol) const
{
    // A linear search by symbol. An unknown symbol throws, and so do setControl and control, which
    // call this.
    for (const auto& info : portInfo)
        if (info.symbol == symbol)
            return info;
    throw std::invalid_argument ("no port " + symbol);
}

// Audio inputs not marked isSideChain, in port index order; sideChainInputs and outputs divide the
// remaining audio ports the same way.
std::vector<uint32_t> Instance::mainInputs() const
{
    std::vector<uint32_t> result;
    for (const auto& info : portInfo)
        if (info.isAudio && info.isInput && ! info.isSideChain)
            result.push_back (info.index);
    return result;
}

std::vector<uint32_t> Instance::sideChainInputs() const
{
    std::vector<uint32_t> result;
    for (const auto& info : portInfo)
        if (info.isAudio && info.isInput && info.isSideChain)
            result.push_back (info.index);
    return result;
}

std::vector<uint32_t> Instance::outputs() const
{
    std::vector<uint32_t> result;
    for (const auto& info : portInfo)
        if (info.isAudio && ! info.isInput)
            result.push_back (info.index);
    return result;
}

void Instance::connectAll()
{
    for (const auto& info : portInfo)
        connect (info.index, true);
}

void Instance::connect (uint32_t port, bool connected)
{
    const auto& info = portInfo.at (port);
    void* data = nullptr;
    // A disconnect passes nullptr. A connected port gets this host's own buffer of its kind.
    if (connected)
    {
        if (info.isAudio)
            data = audioBuffers[port].data();
        else if (info.isAtom)
            data = atomBuffers[port].data();
        else if (info.isControl)
            data = &controlValues[port];
    }
    // The enabled input is set to 1 on every call, connected or not, so each reconnect resets it.
    if (info.isControl && info.isInput && info.symbol == "enabled")
        controlValues[port] = enabledValue;
    lilv_instance_connect_port (instance, port, data);
}

void Instance::connectToBufferOf (uint32_t port, uint32_t owner)
{
    // The port is pointed at another port's audio buffer, which that port still owns; a later
    // connect gives the port its own buffer back.
    lilv_instance_connect_port (instance, port, audio (owner));
}

float* Instance::audio (uint32_t port)
{
    // at throws for an index past the port count; a non-audio port's vector is empty.
    return audioBuffers.at (port).data();
}

void Instance::activate()
{
    lilv_instance_activate (instance);
}

void Instance::deactivate()
{
    lilv_instance_deactivate (instance);
}

void Instance::setControl (const std::string& symbol, float value)
{
    // The value goes into the float the port is connected to, so the plug-in sees it at its next
    // run, and only if that port is connected.
    controlValues.at (port (symbol).index) = value;
}

float Instance::control (const std::string& symbol) const
{
    return controlValues.at (port (symbol).index);
}

void Instance::sendPatchSet (const std::string& parameterId, float value)
{
    // Queued until the next run, where writeControlSequence sends it.
    pending.push_back ({ urids.map (parameterUri (parameterId).c_str()), value });
}

void Instance::writeControlSequence()
{
    for (const auto& info : portInfo)
    {
        if (! info.isAtom)
            continue;
        auto* buffer = reinterpret_cast<uint8_t*> (atomBuffers[info.index].data());
        // An output atom port gets an empty chunk with the capacity the plug-in may fill. It is
        // rewritten before every run because the plug-in overwrites it with its output.
        if (! info.isInput)
        {
            // An output sequence starts as an empty chunk the size of the space the plug-in may fill.
            auto* atom = reinterpret_cast<LV2_Atom*> (buffer);
            atom->type = urids.map (LV2_ATOM__Chunk);
            atom->size = notifyCapacity - (uint32_t)sizeof (LV2_Atom);
            continue;
        }

        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, urids.mapFeature());
        lv2_atom_forge_set_buffer (&forge, buffer, atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        // Each input atom port gets a fresh sequence on every run, so events are never replayed;
        // with nothing queued the sequence is empty.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& event : pending)
        {
            LV2_Atom_Forge_Frame object;
            // Every event is stamped at frame 0, so all of them apply from the start of the run,
            // in queue order.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, event.property);
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, event.value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
    }
    // The queue is cleared only after all input atom ports are written, so each of those ports
    // receives the same events once.
    pending.clear();
}

void Instance::run (uint32_t frames)
{
    // The sequences are written before every run, including a run of zero frames.
    writeControlSequence();
    lilv_instance_run (instance, frames);
}

namespace
{
// JUCE's own base-64 text ("<size>.<chars>"): six bits a character, least
// significant bit first, from this alphabet.
std::string decodeJuceBase64 (const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // The text before the dot is the byte count. No dot or an empty count gives an empty result,
    // and a count that is not a number makes stoul throw.
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string bytes (std::stoul (text.substr (0, dot)), '\0');
    size_t bit = 0;
    for (const char c : text.substr (dot + 1))
    {
        // A character outside the alphabet gives an empty result.
        const auto digit = alphabet.find (c);
        if (digit == std::string::npos)
            return {};
        // Bits are placed from the lowest upward: a digit of 5 (binary 101) sets the current bit
        // and the bit two above it. Bits past the byte count are dropped.
        for (int b = 0; b < 6; ++b, ++bit)
            if (bit < bytes.size() * 8 && ((digit >> b) & 1u) != 0)
                bytes[bit / 8] = (char)(bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}
} // namespace

std::string Instance::stateText()
{
    struct Saved
    {
        UridMap* urids;
        std::string text;
    } saved { &urids, {} };
    // Keeps only the value stored under stateProperty, cut at its first NUL within size. Every
    // other key is accepted but not stored.
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) -> LV2_State_Status
    {
        auto* into = static_cast<Saved*> (handle);
        if (std::strcmp (into->urids->unmap (key), stateProperty) == 0)
            into->text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    };
    const auto* descriptor = lilv_instance_get_descriptor (instance);
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    // The result is empty when the plug-in has no state interface or its save fails.
    if (state == nullptr
        || state->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD, features()) != LV2_STATE_SUCCESS)
        return {};
    return saved.text;
}

std::map<std::string, float> Instance::heldValues()
{
    // The state block: 8 bytes of header, then the XML of the parameter tree.
    const auto block = decodeJuceBase64 (stateText());
    std::map<std::string, float> values;
    // Only self-closing PARAM elements with the id attribute before the value attribute match, so
    // an empty state gives an empty map.
    const std::regex param ("<PARAM id=\"([^\"]+)\" value=\"([^\"]+)\"/>");
    for (std::sregex_iterator it (block.begin(), block.end(), param), end; it != end; ++it)
        values[(*it)[1].str()] = std::stof ((*it)[2].str());
    return values;
}

LilvState* Instance::saveState()
{
    // Every input control port's value, as hosts save them beside the plug-in's state.
    const auto portValue = [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
    {
        auto* host = static_cast<Instance*> (self);
        const auto& info = host->port (symbol);
        if (! info.isControl || ! info.isInput)
            return nullptr;
        *size = sizeof (float);
        *type = host->urids.map (LV2_ATOM__Float);
        return &host->controlValues[info.index];
    };
    // The state is saved with the POD and portable flags; the caller owns it and frees it with
    // lilv_state_free.
    return lilv_state_new_from_instance (world.plugin(), instance, urids.mapFeature(), nullptr, nullptr, nullptr, nullptr, portValue, this,
                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features());
}

LilvState* Instance::loadPreset (const LilvNode* preset)
{
    // The caller owns the returned state and frees it with lilv_state_free.
    return lilv_state_new_from_world (world.get(), urids.mapFeature(), preset);
}

LilvState* Instance::presetFromTurtle (const std::string& turtle)
{
    // The result is null when the Turtle yields no state, which the tests check; otherwise the
    // caller frees it with lilv_state_free.
    return lilv_state_new_from_string (world.get(), urids.mapFeature(), turtle.c_str());
}

void Instance::restoreState (const LilvState* state)
{
    // The plug-in's state, then the saved port values, as lilv hosts restore them.
    const auto setPortValue = [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        // A saved value is applied only to an input control port with that symbol, and only as a
        // 4-byte Float; any other value is ignored.
        auto* host = static_cast<Instance*> (self);
        for (const auto& info : host->portInfo)
            if (info.symbol == symbol && info.isControl && info.isInput && size == sizeof (float)
                && type == host->urids.map (LV2_ATOM__Float))
                host->controlValues[info.index] = *static_cast<const float*> (value);
    };
    lilv_state_restore (state, instance, setPortValue, this, 0, features());
}
} // namespace lv2host
