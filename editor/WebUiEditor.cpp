#include "editor/WebUiEditor.h"

#include "editor/MakerSite.h"

#include <VornaPageData.h>

#include <cstddef>
#include <iterator>

namespace
{
constexpr int kTimerPeriodMs = 33;
constexpr int kWidth = 1024;
constexpr int kHeight = 512;

// The page is requested on this tick, about half a second after opening.
constexpr int kLoadTick = 15;
} // namespace

//==============================================================================
WebUiEditor::WebUiEditor (VornaProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , processorRef (owner)
    , webView (makeOptions())
{
    outlets.loadPage = [this] (const juce::String& url) { webView.goToURL (url); };
    outlets.runScript = [this] (const juce::String& script) { webView.evaluateJavascript (script); };
    outlets.openDocument = [] (const juce::File& document) { document.startAsProcess(); };
    outlets.openInBrowser = [] (const juce::URL& address) { address.launchInDefaultBrowser(); };
    manualCandidates = defaultManualCandidates();
    webView.onPageLoaded = [this] { pageLoaded(); };

    for (int i = 0; i < static_cast<int> (kParamIds.size()); ++i)
    {
        paramIndex[kParamIds[static_cast<size_t> (i)]] = i;
        processorRef.apvts.addParameterListener (kParamIds[static_cast<size_t> (i)], this);
    }

    addAndMakeVisible (webView);
    webView.setWantsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    setSize (kWidth, kHeight);
    startTimer (kTimerPeriodMs);
}

WebUiEditor::~WebUiEditor()
{
    stopTimer();

    for (const auto* id : kParamIds)
        processorRef.apvts.removeParameterListener (id, this);

    // A drag under way when the window closes must still end for the host.
    for (const auto& [id, lastTick] : openGestures)
        if (auto* parameter = processorRef.apvts.getParameter (id))
            parameter->endChangeGesture();
}

//==============================================================================
juce::WebBrowserComponent::Options WebUiEditor::makeOptions()
{
    return juce::WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withResourceProvider (&WebUiEditor::provide)
        .withEventListener ("kdparam", [this] (juce::var payload) { handlePageEvent (std::move (payload)); });
}

std::optional<juce::WebBrowserComponent::Resource> WebUiEditor::provide (const juce::String& path)
{
    // Only the last segment counts: the page asks for nothing but the root, and
    // anything that names a file is refused.
    const auto name = path.fromLastOccurrenceOf ("/", false, false);

    if (path.isNotEmpty() && path != "/" && name.containsChar ('.'))
        return std::nullopt;

    // The byte order mark makes the web view read the page as UTF-8: WebKitGTK
    // takes an encoding-less resource as windows-1252 and ignores the page's own
    // charset declaration, garbling every non-ASCII character.
    const std::byte byteOrderMark[] { std::byte { 0xef }, std::byte { 0xbb }, std::byte { 0xbf } };
    const auto* bytes = reinterpret_cast<const std::byte*> (VornaPageData::index_html);

    juce::WebBrowserComponent::Resource page;
    page.data.reserve (std::size (byteOrderMark) + static_cast<size_t> (VornaPageData::index_htmlSize));
    page.data.insert (page.data.end(), std::begin (byteOrderMark), std::end (byteOrderMark));
    page.data.insert (page.data.end(), bytes, bytes + VornaPageData::index_htmlSize);
    page.mimeType = "text/html";
    return page;
}

//==============================================================================
void WebUiEditor::resized()
{
    webView.setBounds (getLocalBounds());
}

void WebUiEditor::timerCallback()
{
    if (pageRequested)
    {
        updatePage(); // ends by counting the tick
        return;
    }

    if (tickCount >= kLoadTick)
    {
        pageRequested = true;
        outlets.loadPage (juce::WebBrowserComponent::getResourceProviderRoot());
    }

    ++tickCount;
}

//==============================================================================
juce::Array<juce::File> WebUiEditor::defaultManualCandidates()
{
    juce::Array<juce::File> candidates;

    for (const auto folder : { juce::File::commonApplicationDataDirectory, juce::File::userApplicationDataDirectory })
        candidates.add (juce::File::getSpecialLocation (folder)
                            .getChildFile ("Application Support")
                            .getChildFile ("KELDMARE")
                            .getChildFile ("Documentation")
                            .getChildFile ("VORNA User Manual.pdf"));

    return candidates;
}

void WebUiEditor::openManual()
{
    for (const auto& candidate : manualCandidates)
    {
        if (candidate.existsAsFile())
        {
            outlets.openDocument (candidate);
            return;
        }
    }

    openMakerSite();
}

void WebUiEditor::openMakerSite()
{
    outlets.openInBrowser (MakerSite::url());
}

//==============================================================================
int WebUiEditor::indexOf (const char* parameterId) const
{
    const auto found = paramIndex.find (parameterId);
    return found != paramIndex.end() ? found->second : -1;
}

float WebUiEditor::rawValue (const char* parameterId) const
{
    if (const auto* value = processorRef.apvts.getRawParameterValue (parameterId))
        return value->load();

    return 0.0f;
}
