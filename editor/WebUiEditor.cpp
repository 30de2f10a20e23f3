#include "editor/WebUiEditor.h"

#include "editor/MakerSite.h"

#include <VornaPageData.h>

#include <algorithm>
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
    , firstShowing (*this, [this] { startTimer (kTimerPeriodMs); })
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

    setOpaque (true);
    addAndMakeVisible (webView);
    webView.setWantsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    setSize (kWidth, kHeight);
    firstShowing.check();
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
        .withBackgroundColour (surfaceColour (lightSkin()))
        .withResourceProvider ([this] (const juce::String& path) { return provide (path, lightSkin()); })
        .withEventListener ("kdparam", [this] (juce::var payload) { handlePageEvent (std::move (payload)); });
}

juce::Colour WebUiEditor::surfaceColour (bool light)
{
    return light ? juce::Colour (0xffdcdcdc) : juce::Colour (0xff2d2d2d);
}

std::optional<juce::WebBrowserComponent::Resource> WebUiEditor::provide (const juce::String& path, bool light)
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

    const auto* end = bytes + VornaPageData::index_htmlSize;

    // Until the panel shows with the plug-in's values, the document shows the panel's
    // surface, and nothing of the page (its backdrop, scroll bar and its own defaults) shows; the
    // first full push of values removes this (PageScripts::kUnveil). Placed first in
    // the head, and more specific than the page's and the embedding style's rules.
    const auto firstStyle = "<style id=\"kd-first\">html:root,html:root body{background:#"
        + surfaceColour (light).toDisplayString (false).toLowerCase()
        + "!important;overflow:hidden!important}html:root body{visibility:hidden!important}</style>";
    const std::byte head[] { std::byte { '<' }, std::byte { 'h' }, std::byte { 'e' },
                             std::byte { 'a' }, std::byte { 'd' }, std::byte { '>' } };
    const auto* afterHead = std::search (bytes, end, std::begin (head), std::end (head));
    afterHead = afterHead == end ? bytes : afterHead + std::size (head);
    const auto* style = reinterpret_cast<const std::byte*> (firstStyle.toRawUTF8());

    juce::WebBrowserComponent::Resource page;
    page.data.reserve (std::size (byteOrderMark) + static_cast<size_t> (firstStyle.length())
                       + static_cast<size_t> (VornaPageData::index_htmlSize));
    page.data.insert (page.data.end(), std::begin (byteOrderMark), std::end (byteOrderMark));
    page.data.insert (page.data.end(), bytes, afterHead);
    page.data.insert (page.data.end(), style, style + firstStyle.length());
    page.data.insert (page.data.end(), afterHead, end);
    page.mimeType = "text/html";
    return page;
}

//==============================================================================
void WebUiEditor::paint (juce::Graphics& g)
{
    // Shown until the web view's window is in; the web view paints nothing of its own.
    g.fillAll (surfaceColour (lightSkin()));
}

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

bool WebUiEditor::lightSkin() const
{
    return rawValue ("skin") >= 0.5f;
}

float WebUiEditor::rawValue (const char* parameterId) const
{
    if (const auto* value = processorRef.apvts.getRawParameterValue (parameterId))
        return value->load();

    return 0.0f;
}
