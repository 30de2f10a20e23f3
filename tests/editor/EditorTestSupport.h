/*
 * Test helpers for the web editor. HostRecorder listens to a VornaProcessor as a host would and
 * logs gesture begins, value sets and gesture ends as HostEvents. setAsHost and rawValue write and
 * read parameters in real units. RecordedEditor owns a processor and its WebUiEditor, swaps the
 * editor's outlets for string lists and stops its timer, so a test sends page events with send()
 * and advances time with tick(). A recorder must be destroyed before the processor it listens to.
 */
#pragma once

#include "editor/WebUiEditor.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace editortest
{

//==============================================================================
/** What the host sees of parameter changes: gestures and values, in order. */
struct HostEvent
{
    enum Kind
    {
        begin,
        set,
        end
    };

    Kind kind;
    juce::String parameterId;
    float value = 0.0f; // the real value, for set

    bool operator== (const HostEvent& other) const
    {
        // Values are compared only for set events, and then approximately, so a begin or end
        // matches whatever value it carries.
        return kind == other.kind && parameterId == other.parameterId && (kind != set || juce::approximatelyEqual (value, other.value));
    }
};

inline std::ostream& operator<< (std::ostream& os, const HostEvent& e)
{
    // Indexed by the enum value, so the names must stay in the same order as Kind.
    const char* names[] { "begin", "set", "end" };
    os << names[e.kind] << ' ' << e.parameterId;
    if (e.kind == HostEvent::set)
        os << '=' << e.value;
    return os;
}

/** Records gestures and value changes the way a host's listener would see them. */
class HostRecorder final : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder (VornaProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const auto* parameter = parameterAt (index);
        // The float the callback passes is ignored; the parameter's current value is read and
        // converted to real units, so a choice records its index, as the tests expect.
        events.push_back ({ HostEvent::set, idOf (index), parameter->convertFrom0to1 (parameter->getValue()) });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ HostEvent::begin, idOf (index) });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ HostEvent::end, idOf (index) });
    }

    std::vector<HostEvent> ofKind (HostEvent::Kind kind, const juce::String& id) const
    {
        std::vector<HostEvent> found;
        for (const auto& e : events)
            if (e.kind == kind && e.parameterId == id)
                found.push_back (e);
        return found;
    }

    std::vector<HostEvent> events;

private:
    const juce::RangedAudioParameter* parameterAt (int index) const
    {
        // Callers dereference the result, so every index reported to the recorder must name a
        // RangedAudioParameter.
        return dynamic_cast<const juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }
    juce::String idOf (int index) const { return parameterAt (index)->getParameterID(); }

    VornaProcessor& processor;
};

//==============================================================================
/** Sets a parameter the way the host's automation would. */
inline void setAsHost (VornaProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    // Notifies listeners with a set but opens no gesture; a recorder attached at this point would
    // log that set.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

inline float rawValue (const VornaProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

//==============================================================================
/** A processor and its editor whose traffic to the page and the system is
    recorded instead of sent; its own timer is stopped so tests drive the ticks. */
struct RecordedEditor
{
    RecordedEditor()
    {
        editor = std::make_unique<WebUiEditor> (processor);
        // From here on only tick() runs the timer callback, which keeps the tick counts exact.
        editor->stopTimer();
        editor->outlets.loadPage = [this] (const juce::String& url) { loads.add (url); };
        editor->outlets.runScript = [this] (const juce::String& script) { scripts.add (script); };
        editor->outlets.openDocument = [this] (const juce::File& f) { opened.add (f.getFullPathName()); };
        // URLs are recorded with their query parameters, which toString (true) includes.
        editor->outlets.openInBrowser = [this] (const juce::URL& u) { opened.add (u.toString (true)); };
    }

    /** Runs the timer up to, but not including, the given tick. */
    void tickUntil (int tick)
    {
        // With ticks at 0, tickUntil (40) runs 40 callbacks; a count already reached runs none.
        while (ticks < tick)
            this->tick();
    }

    /** Runs one tick and returns the scripts it sent. */
    juce::StringArray tick()
    {
        // The scripts sent during the callback are the ones appended after this index.
        const int before = scripts.size();
        editor->timerCallback();
        ++ticks;
        juce::StringArray sent;
        for (int i = before; i < scripts.size(); ++i)
            sent.add (scripts[i]);
        return sent;
    }

    void send (const juce::var& bind, const juce::var& value)
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("bind", bind);
        payload->setProperty ("value", value);
        // The var holds the DynamicObject by reference count, so nothing here frees it.
        editor->handlePageEvent (juce::var (payload));
    }

    void hostSets (const char* id, float realValue) { setAsHost (processor, id, realValue); }
    float raw (const char* id) const { return rawValue (processor, id); }

    // Declared before editor, so the processor is built first and destroyed last; the editor
    // refers to it.
    VornaProcessor processor;
    std::unique_ptr<WebUiEditor> editor;
    juce::StringArray loads, scripts, opened;
    int ticks = 0;
};

} // namespace editortest
