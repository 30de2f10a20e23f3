#pragma once

#include "editor/FirstShowing.h"
#include "engine/ParameterTable.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <optional>

/** The plug-in's editor: one web view showing the page compiled into the plug-in.

    Page changes arrive as "kdparam" events and become parameter changes with host
    gestures; parameter values, the host tempo and two small scripts go the other
    way as JavaScript, all from a 33 ms timer. The early scripts are repeated while
    the page loads; a page that reports itself ready only after they ended gets
    them all again from then.

    Nothing of this starts before the editor is first on screen: a host may make
    an editor when it loads the plug-in and never show it. The timer, and with it
    the page's whole life, starts then, as does the web view's helper process.
*/
class WebUiEditor final : public juce::AudioProcessorEditor, public juce::Timer, private juce::AudioProcessorValueTreeState::Listener
{
public:
    //==============================================================================
    /** Message thread. */
    explicit WebUiEditor (VornaProcessor& owner);
    ~WebUiEditor() override;

    /** The thirteen parameters the page shows, in push order (the host's order);
        the index is the index of the parameter's dirty flag. */
    static constexpr std::array<const char*, kd::kParameters.size()> kParamIds = []
    {
        std::array<const char*, kd::kParameters.size()> ids {};
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = kd::kParameters[i].id;
        return ids;
    }();

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    /** One tick of the page's life: loads it on tick 15, then pushes scripts,
        values and tempo. Message thread (the timer; tests call it directly). */
    void timerCallback() override;

    /** The web view has finished loading a document, which has yet to report
        itself ready (a reload starts with the page's own defaults). Message thread. */
    void pageLoaded();

    /** Marks a followed parameter for the next push. Any thread; lock-free. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** The web view's options: native integration, the page from memory, and the
        "kdparam" listener. Message thread. */
    juce::WebBrowserComponent::Options makeOptions();

    /** Serves the compiled-in page for the root and any extension-less path;
        refuses everything else. The page comes with a first style that paints the
        document in the skin's surface colour until the panel covers it. Any
        thread: reads only the embedded bytes. */
    static std::optional<juce::WebBrowserComponent::Resource> provide (const juce::String& path, bool lightSkin = false);

    /** The panel's background in a skin: what the window shows until the page paints. */
    static juce::Colour surfaceColour (bool lightSkin);

    /** Handles one "kdparam" event from the page. Malformed payloads and unknown
        binds are ignored. Message thread. */
    void handlePageEvent (juce::var payload);

    /** The page script that pushes one parameter's current value; empty for an id
        the page doesn't show. Message thread. */
    juce::String setParamJs (const juce::String& parameterId) const;

    /** The text as a double-quoted JavaScript string literal. Any thread. */
    static juce::String jsString (const juce::String& text);

    /** The index of the value among the labels (text, any case), or the value read
        as an integer index, clamped to the labels. Any thread. */
    static int choiceFromVar (const juce::var& value, const juce::StringArray& labels);

private:
    //==============================================================================
    /** The web view, telling the editor when its page has loaded. */
    struct PageView final : juce::WebBrowserComponent
    {
        using juce::WebBrowserComponent::WebBrowserComponent;
        std::function<void()> onPageLoaded;
        void pageFinishedLoading (const juce::String&) override
        {
            if (onPageLoaded != nullptr)
                onPageLoaded();
        }
    };

    int stretchTick() const { return tickCount - stretchOffset; }
    void updatePage();
    void pushTempo();
    void closeIdleGestures();
    void pushAllValues();
    void pushChangedValues();
    void pageReportedReady();

    void setChoiceIdx (juce::StringRef parameterId, int index);
    void setFloatDirect (juce::StringRef parameterId, float value);
    void setFloat (juce::StringRef parameterId, const juce::var& value);
    void setBool (juce::StringRef parameterId, const juce::var& value);
    juce::StringArray choicesOf (juce::StringRef parameterId) const;
    void setVoicing (const juce::var& value);
    void setNoteTime (juce::StringRef parameterId, const kd::notes::TimeRange& range, const juce::var& value);
    void openManual();
    void openMakerSite();

    int indexOf (const char* parameterId) const;
    float rawValue (const char* parameterId) const;
    bool lightSkin() const;

    //==============================================================================
    VornaProcessor& processorRef;
    PageView webView;
    std::map<juce::String, int> paramIndex;
    std::array<std::atomic<bool>, kParamIds.size()> dirty {};
    std::map<juce::String, int> openGestures;
    std::atomic<bool> applyingFromPage { false };
    int tickCount = 0;
    int stretchOffset = 0; // ticks by which a late page shifted the loading stretch
    double lastBpm = -1.0;
    bool pageRequested = false;
    bool pageReady = false; // the current document has reported that it installed KD
    FirstShowing firstShowing; // starts the timer

public:
    //==============================================================================
    /** Where the editor's traffic to the page and to the system goes. The defaults
        drive the web view and JUCE; tests replace them to observe the traffic. */
    struct Outlets
    {
        std::function<void (const juce::String& url)> loadPage;
        std::function<void (const juce::String& script)> runScript;
        std::function<void (const juce::File& document)> openDocument;
        std::function<void (const juce::URL& address)> openInBrowser;
    };

    Outlets outlets;

    /** Where the manual is looked for, first match wins: the system-wide and then
        the user's application-data folder. */
    juce::Array<juce::File> manualCandidates;

    /** The two places the manual is looked for on this platform. */
    static juce::Array<juce::File> defaultManualCandidates();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebUiEditor)
};
