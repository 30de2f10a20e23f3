// libFuzzer target: arbitrary bytes as the payload of a "kdparam" event from
// the page, read as JSON (as the web view delivers it) and handed to the
// editor's event handler.
//
// Properties checked on every input:
//   - handling it never crashes (the sanitizers watch memory and UB);
//   - it changes only what its bind allows: the bind's own parameter, and for
//     a voicing change also the tail hold and release it sets; an unknown or
//     missing bind changes nothing;
//   - every parameter stays finite and within its range;
//   - nothing but "help.manual" and "brand.site" opens anything, and what they
//     open is the manual file or the maker's address, never a page-given one.
#include "editor/MakerSite.h"
#include "editor/WebUiEditor.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace
{
struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    VornaProcessor processor;
    std::unique_ptr<WebUiEditor> editor;
    std::vector<float> startingValues;
    int documentsOpened = 0, addressesOpened = 0;
    juce::String lastAddress;

    Rig()
    {
        // The editor's web view starts a helper process that cannot run from
        // a fuzzer binary; its pipe then has no reader.
        std::signal (SIGPIPE, SIG_IGN);
        editor = std::make_unique<WebUiEditor> (processor);
        editor->stopTimer(); // no timer ticks: only the handler runs
        editor->outlets.loadPage = [] (const juce::String&) {};
        editor->outlets.runScript = [] (const juce::String&) {};
        editor->outlets.openDocument = [this] (const juce::File&) { ++documentsOpened; };
        editor->outlets.openInBrowser = [this] (const juce::URL& address)
        {
            ++addressesOpened;
            lastAddress = address.toString (true);
        };
        editor->manualCandidates = {};

        juce::Random random (6);
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        for (auto* parameter : processor.getParameters())
            startingValues.push_back (parameter->getValue());
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

// The parameters each bind may change.
const std::map<juce::String, std::set<juce::String>> allowed {
    { "plate.voicing", { "voicing", "tailHold", "tailRelease" } },
    { "plate.predelay", { "predelay" } },
    { "plate.decay", { "decay" } },
    { "plate.tone", { "tone" } },
    { "plate.width", { "width" } },
    { "plate.mix", { "mix" } },
    { "tail.mode", { "tailMode" } },
    { "tail.amount", { "tailAmount" } },
    { "tail.sync", { "tailSync" } },
    { "tail.hold", { "tailHold" } },
    { "tail.release", { "tailRelease" } },
    { "sc.source", { "scSource" } },
    { "skin", { "skin" } },
};

[[noreturn]] void fail (const char* what, const juce::String& detail)
{
    std::fprintf (stderr, "page event fuzzer: %s: %s\n", what, detail.toRawUTF8());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& r = rig();
    auto& parameters = r.processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (r.startingValues[(size_t)i]);
    r.documentsOpened = r.addressesOpened = 0;

    // JUCE's JSON reader overflows a 32-bit integer on an exponent of more than
    // 9 digits (undefined behaviour inside JUCE; it wraps in practice). Such
    // inputs test JUCE, not the handler: skip every run of more than 9 digits.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)size);
    int run = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if ((run = juce::CharacterFunctions::isDigit (p.getAndAdvance()) ? run + 1 : 0) > 9)
            return -1;
    const auto payload = juce::JSON::parse (text);
    r.editor->handlePageEvent (payload);

    const auto bind = payload.getProperty ("bind", {}).toString();
    const auto found = allowed.find (bind);
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        const auto value = ranged->getValue();
        const auto real = ranged->convertFrom0to1 (value);
        if (! std::isfinite (real) || value < 0.0f || value > 1.0f)
            fail ("a parameter left its range", ranged->getParameterID() + " = " + juce::String (real));

        const bool changed = value != r.startingValues[(size_t)i];
        const bool mayChange = found != allowed.end() && found->second.count (ranged->getParameterID()) > 0;
        if (changed && ! mayChange)
            fail ("a bind changed a parameter it does not own", bind + " -> " + ranged->getParameterID());
    }

    const bool opens = bind == "help.manual" || bind == "brand.site";
    if (r.documentsOpened > 0 || (r.addressesOpened > 0 && ! opens))
        fail ("an event opened something it may not", bind);
    if (r.addressesOpened > 0 && r.lastAddress != MakerSite::url().toString (true))
        fail ("opened an address other than the maker's", r.lastAddress);
    return 0;
}
