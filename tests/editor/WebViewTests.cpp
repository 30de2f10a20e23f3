// The editor with the real page in a real web view, on the X display the tests
// run under: values pushed by the host show in the page, and the page's own
// changes come back as parameter changes with host gestures.
#include "EditorTestSupport.h"

#include "editor/PageScripts.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The message loop's single step, which JUCE's timed dispatch loop is built on;
// that loop itself is only compiled in with modal loops, which the plug-in doesn't use.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using editortest::HostEvent;
using editortest::HostRecorder;

namespace
{
using processes::ChildProcess;

// Generous: a cold start of the browser process took up to 10 s on a loaded machine.
constexpr int kPageTimeoutMs = 60000;
constexpr int kToolTimeoutMs = 30000; // ImageMagick with a whole screen

bool runLoopUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

juce::File artefactDirectory()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("VORNA_ARTEFACTS", {});
    const juce::File folder (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (VORNA_EDITOR_TEST_OUTPUT));
    folder.createDirectory();
    return folder;
}

/** The whole X screen as a PNG, via ImageMagick. */
juce::File screenshot (const juce::String& name)
{
    const auto file = artefactDirectory().getChildFile (name);
    ChildProcess ({ "import", "-window", "root", file.getFullPathName().toStdString() }).waitForExit (kToolTimeoutMs);
    return file;
}

/** How many pixels of each colour ("#RRGGBB") an area of a picture holds, via ImageMagick. */
std::map<juce::String, juce::int64> coloursIn (const juce::File& picture, juce::Rectangle<int> area)
{
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) + "+"
        + juce::String (area.getY());
    ChildProcess::Options read;
    read.output = ChildProcess::Stream::pipe;
    read.errors = ChildProcess::Stream::toOutput;
    ChildProcess convert ({ "convert", picture.getFullPathName().toStdString(), "-crop", geometry.toStdString(), "+repage", "-alpha", "off",
                            "-depth", "8", "-format", "%c", "histogram:info:-" },
                          read);
    if (! convert.started())
        return {};
    convert.waitForExit (kToolTimeoutMs);

    // One line per colour: "  261888: ( 45, 45, 45) #2D2D2D srgb(45,45,45)".
    std::map<juce::String, juce::int64> pixels;
    for (const auto& line : juce::StringArray::fromLines (juce::String (convert.output())))
        if (line.contains (": (") && line.contains ("#"))
            pixels[line.fromFirstOccurrenceOf ("#", true, false).upToFirstOccurrenceOf (" ", false, false).toUpperCase()]
                = line.upToFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return pixels;
}

/** What a picture of the panel in one skin must show: its primary text colour
    and, where the picture holds nothing but the panel, its surface colour as
    the most frequent one. */
struct Skin
{
    juce::String surface, text;
};

const Skin kDarkSkin { "#2D2D2D", "#E4E4E4" };
const Skin kLightSkin { "#DCDCDC", "#1F1F1F" };
const Skin kDarkText { {}, "#E4E4E4" };

/** Where the editor's window sits on the screen. */
const juce::Rectangle<int> kEditorArea { 0, 0, 1024, 512 };

/** Takes a picture of the screen until its area shows the panel in the given
    skin, with more than a few dozen colours in all (an empty or half-drawn web
    view has a handful); the web view draws a little after its document changes. */
bool screenShowsThePage (const juce::String& name, juce::Rectangle<int> area, const Skin& skin)
{
    constexpr size_t kFewDozenColours = 48;
    std::map<juce::String, juce::int64> pixels;
    const auto shows = [&]
    {
        const auto mostFrequent
            = std::max_element (pixels.begin(), pixels.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
        return pixels.size() > kFewDozenColours && pixels.count (skin.text) > 0
            && (skin.surface.isEmpty() || mostFrequent->first == skin.surface);
    };
    const bool shown = runLoopUntil (
        [&]
        {
            runLoopUntil ([] { return false; }, 250);
            pixels = coloursIn (screenshot (name), area);
            return shows();
        },
        kPageTimeoutMs);
    std::cout << name << ": " << pixels.size() << " colours\n";
    return shown;
}

// What the page shows, read from its document.
const char* const kReadPage = R"js(
(function () {
  var text = function (s) { var e = document.querySelector (s); return e ? e.textContent : null; };
  var root = document.getElementById ('pl-root');
  var box = root ? root.getBoundingClientRect() : null;
  return {
    charset: document.characterSet, sub: text ('.pl-subtitle'),
    hooked: !! (window.KD && window.KD.onParam && String (window.KD.onParam).indexOf ('kdparam') >= 0),
    skin: root ? root.getAttribute ('data-skin') : null,
    mix: text ('[data-bind="plate.mix"] .knob-value'),
    decay: text ('[data-bind="plate.decay"] .knob-value'),
    voicing: text ('[data-bind="plate.voicing"] .opt.on'),
    tail: text ('[data-bind="tail.mode"] .opt.on'),
    context: text ('.glass-context'),
    bpm: text ('.bpm-box'),
    embedFix: !! document.getElementById ('kd-embedfix'),
    demo: !! document.querySelector ('[data-demo-only]'),
    box: box ? [box.left, box.top, box.width, box.height] : null
  };
})()
)js";

// Records every report the page sends to the native side, bar the hook's
// warm-up and the page's answer to the editor's readiness probe.
const char* const kSpyOnReports = R"js(
(function () {
  var backend = window.__JUCE__.backend;
  var emit = backend.emitEvent.bind (backend);
  window.__reports = [];
  backend.emitEvent = function (id, payload) {
    if (id === 'kdparam' && String (payload.bind).indexOf ('__') !== 0) window.__reports.push (payload);
    return emit (id, payload);
  };
  return true;
})()
)js";

//==============================================================================
/** A processor with its editor open in a window of its own. The web view gets
    the page when the editor asks for it, or, to stand for a slow machine,
    only once the editor has sent its hook script a given number of times. */
struct OpenEditor
{
    explicit OpenEditor (int hooksBeforeThePage = 0, float skin = 0.0f)
        : pageHeldForHooks (hooksBeforeThePage)
    {
        editortest::setAsHost (processor, "skin", skin);
        openedMs = juce::Time::getMillisecondCounterHiRes();
        editor.reset (dynamic_cast<WebUiEditor*> (processor.createEditor()));

        // JUCE 8.0.6's Linux web view answers every evaluation, also one sent
        // without a callback, and hands each answer to the oldest callback
        // still waiting; evaluations sent before the page has loaded may never
        // be answered. So every evaluation here, the editor's pushes included,
        // gets a callback that files whatever answer it is handed under the
        // ticket the answer itself carries.
        editor->outlets.runScript = [this] (const juce::String& script)
        {
            webView().evaluateJavascript (script, fileAnswer());
            if (script == PageScripts::kHook && ++hooksSent == pageHeldForHooks)
                givePage();
        };

        editor->outlets.loadPage = [this] (const juce::String& url)
        {
            pageUrl = url;
            if (pageHeldForHooks == 0)
                givePage();
        };
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~OpenEditor()
    {
        editor.reset();
        runLoopUntil ([] { return false; }, 200); // let the browser process wind down
    }

    juce::WebBrowserComponent& webView() { return *dynamic_cast<juce::WebBrowserComponent*> (editor->getChildComponent (0)); }

    // Scripts evaluated before the web view has been given a page are never
    // answered, so the test's own wait until it has one.
    void givePage()
    {
        webView().goToURL (pageUrl);
        pageRequested = true;
    }

    juce::WebBrowserComponent::EvaluationCallback fileAnswer() const
    {
        return [answers = answers] (juce::WebBrowserComponent::EvaluationResult result)
        {
            if (const auto* value = result.getResult())
            {
                const auto answer = juce::JSON::parse (value->toString());
                if (answer.hasProperty ("ticket"))
                    (*answers)[static_cast<int> (answer["ticket"])] = answer["value"];
            }
        };
    }

    /** The value of a JavaScript expression in the page; void if the page
        didn't answer in time. Reads may be retried, so only reads retry. */
    juce::var evaluate (const juce::String& expression, bool isRead = false)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kPageTimeoutMs);
        runLoopUntil ([this] { return pageRequested; }, kPageTimeoutMs);

        do
        {
            const int ticket = ++lastTicket;
            webView().evaluateJavascript ("JSON.stringify({ticket:" + juce::String (ticket) + ",value:(" + expression + ")})",
                                          fileAnswer());
            if (runLoopUntil ([&] { return answers->count (ticket) > 0; }, isRead ? 2000 : kPageTimeoutMs))
                return (*answers)[ticket];
        } while (isRead && juce::Time::getMillisecondCounter() < deadline);

        return {};
    }

    juce::var page() { return evaluate (kReadPage, true); }

    /** Runs the message loop until what the page shows satisfies the test. */
    bool pageShows (const std::function<bool (const juce::var&)>& wanted)
    {
        return runLoopUntil (
            [&]
            {
                runLoopUntil ([] { return false; }, 250); // leave the page time to load and draw
                return wanted (page());
            },
            kPageTimeoutMs);
    }

    void hostSets (const char* id, float realValue) { editortest::setAsHost (processor, id, realValue); }
    float raw (const char* id) const { return editortest::rawValue (processor, id); }

    VornaProcessor processor;
    std::unique_ptr<WebUiEditor> editor;
    double openedMs = 0.0;
    std::shared_ptr<std::map<int, juce::var>> answers = std::make_shared<std::map<int, juce::var>>();
    int lastTicket = 0;
    const int pageHeldForHooks;
    int hooksSent = 0;
    juce::String pageUrl;
    bool pageRequested = false;
};

bool hooked (const juce::var& page)
{
    return page["hooked"];
}

// Values and tempo the page shows only if the editor pushed them: mix 37 %,
// decay 4.5 s, 97 BPM (the page's own are 100 %, 2.2 s and 120 BPM).
void hostSetsValuesAndTempo (OpenEditor& e)
{
    e.hostSets ("mix", 37.0f);
    e.hostSets ("decay", 4.5f);
    e.processor.hostBpm = 97.0;
}

bool showsTheHostsValuesAndTempo (const juce::var& p)
{
    return p["mix"] == "37" && p["decay"] == "4.5" && p["bpm"] == "97";
}
} // namespace

//==============================================================================
// A host may make the editor when it loads the plug-in and show it much later, or
// never: until its window is shown, no helper process runs and the page's life
// (the timer's ticks, the load, the pushes) has not begun.
TEST (EditorInWebView, StartsItsTimerAndBrowserProcessOnlyWhenItsWindowIsFirstShown)
{
    const auto helpers = [] { return processes::childrenOf (getpid(), processes::webViewHelperMarker).size(); };
    ASSERT_EQ (helpers(), 0u);

    VornaProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Component window;
    window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    auto* timer = dynamic_cast<juce::Timer*> (editor.get());
    ASSERT_NE (timer, nullptr);

    runLoopUntil ([] { return false; }, 1000);
    EXPECT_FALSE (timer->isTimerRunning());
    EXPECT_EQ (helpers(), 0u) << "made, in no window";

    window.addToDesktop (0);
    runLoopUntil ([] { return false; }, 1000);
    EXPECT_FALSE (timer->isTimerRunning());
    EXPECT_EQ (helpers(), 0u) << "in a window that is not visible";

    window.setVisible (true); // mapped by the X server a moment later
    EXPECT_TRUE (runLoopUntil ([&] { return timer->isTimerRunning(); }, 5000));
    EXPECT_EQ (timer->getTimerInterval(), 33);
    EXPECT_TRUE (runLoopUntil ([&] { return helpers() == 1; }, kPageTimeoutMs)) << "no browser process once shown";

    window.removeChildComponent (editor.get());
    editor.reset();
    runLoopUntil ([] { return false; }, 200); // let the browser process wind down
}

TEST (EditorInWebView, TheHostsValuesAndTempoAppearInThePage)
{
    OpenEditor e;
    hostSetsValuesAndTempo (e);

    ASSERT_TRUE (e.pageShows (hooked)) << juce::JSON::toString (e.page(), true);
    const auto readySeconds = (juce::Time::getMillisecondCounterHiRes() - e.openedMs) / 1000.0;
    RecordProperty ("secondsUntilThePageIsReady", juce::String (readySeconds, 2).toStdString());
    std::cout << "page ready " << readySeconds << " s after the editor opened\n";

    EXPECT_TRUE (e.pageShows (showsTheHostsValuesAndTempo)) << juce::JSON::toString (e.page(), true);
    const auto shown = e.page();
    EXPECT_EQ (shown["charset"].toString(), "UTF-8");
    EXPECT_EQ (shown["sub"].toString(), juce::String::fromUTF8 ("VORNA \xc2\xb7 TIME / SPACE")) << "the page's own text, not mojibake";
    // Text outside ASCII crosses the channel whole both ways: in a script, and in
    // its answer (the page's text above).
    EXPECT_EQ (e.evaluate (juce::String::fromUTF8 ("'\xc2\xb7 \xe2\x85\x9b'.length"), true), juce::var (3));
    EXPECT_TRUE (shown["embedFix"]);
    EXPECT_FALSE (shown["demo"]);
    EXPECT_EQ (juce::JSON::toString (shown["box"], true), "[0, 0, 1024, 512]") << "the panel fills the window";
    EXPECT_TRUE (screenShowsThePage ("editor-web-view.png", kEditorArea, kDarkSkin));

    // Well after the loading stretch only changes travel.
    runLoopUntil ([] { return false; }, 2500);
    e.hostSets ("voicing", 1.0f);
    e.hostSets ("tailMode", 0.0f);
    e.hostSets ("mix", 64.0f);
    e.hostSets ("decay", 6.0f);
    e.hostSets ("skin", 1.0f);
    e.processor.hostBpm = 87.0;

    EXPECT_TRUE (e.pageShows (
        [] (const juce::var& p)
        {
            return p["voicing"] == "PERC" && p["tail"] == "OFF" && p["mix"] == "64" && p["decay"] == "6.0" && p["skin"] == "light"
                && p["bpm"] == "87";
        }))
        << juce::JSON::toString (e.page(), true);
    EXPECT_EQ (e.page()["context"].toString(), juce::String::fromUTF8 ("PERC \xc2\xb7 TAIL FREE"));

    e.hostSets ("tailMode", 1.0f);
    e.hostSets ("tailAmount", 25.0f);
    e.hostSets ("tailRelease", 1200.0f);
    EXPECT_TRUE (e.pageShows ([] (const juce::var& p)
                              { return p["context"] == juce::String::fromUTF8 ("PERC \xc2\xb7 DUCK 25% \xc2\xb7 RELEASE 1.20 s"); }))
        << juce::JSON::toString (e.page(), true);
    EXPECT_TRUE (screenShowsThePage ("editor-web-view-light.png", kEditorArea, kLightSkin));
}

TEST (EditorInWebView, ThePageReadsBackEveryByteTheEditorServesAndIsRefusedWhatItDoesNot)
{
    // The page asks again for what it was served (the editor serves the page for a
    // folder's path) and for a file, which the editor refuses.
    const char* const fetchBack = R"js(
(function () {
  var digest = function (buffer) {
    var bytes = new Uint8Array (buffer), h = 0;
    for (var i = 0; i < bytes.length; ++i) h = (h * 31 + bytes[i]) >>> 0;
    return [bytes.length, h];
  };
  window.__fetched = null;
  Promise.all ([fetch ('/dir/').then (function (r) { return r.arrayBuffer(); }).then (digest),
                fetch ('/favicon.ico').then (function (r) { return r.status; })])
    .then (function (r) { window.__fetched = r[0].concat ([r[1]]); },
           function (error) { window.__fetched = String (error); });
  return true;
})()
)js";

    OpenEditor e;
    ASSERT_TRUE (e.pageShows (hooked)) << juce::JSON::toString (e.page(), true);
    ASSERT_TRUE (e.evaluate (fetchBack));
    juce::var fetched;
    ASSERT_TRUE (runLoopUntil (
        [&]
        {
            fetched = e.evaluate ("window.__fetched", true);
            return ! fetched.isVoid();
        },
        kPageTimeoutMs));

    const auto served = WebUiEditor::provide ("/dir/", false);
    ASSERT_TRUE (served.has_value());
    juce::uint32 digest = 0;
    for (const auto byte : served->data)
        digest = digest * 31u + static_cast<juce::uint32> (byte);

    ASSERT_TRUE (fetched.isArray()) << fetched.toString();
    EXPECT_EQ (static_cast<juce::int64> (fetched[0]), static_cast<juce::int64> (served->data.size()));
    EXPECT_EQ (static_cast<juce::int64> (fetched[1]), static_cast<juce::int64> (digest));
    EXPECT_EQ (static_cast<int> (fetched[2]), 404);
}

TEST (EditorInWebView, APageThatLoadsLateOrAgainGetsTheHostsValuesAndTempo)
{
    // The web view gets the page only after the full pushes (tick 30, the 15th
    // hook), or only after the injections too (tick 59, the 44th).
    for (const int hooksBeforeThePage : { 15, 44 })
    {
        SCOPED_TRACE ("page given after hook " + std::to_string (hooksBeforeThePage));
        OpenEditor e (hooksBeforeThePage);
        hostSetsValuesAndTempo (e);

        ASSERT_TRUE (e.pageShows (hooked)) << juce::JSON::toString (e.page(), true);
        EXPECT_TRUE (e.pageShows (showsTheHostsValuesAndTempo)) << juce::JSON::toString (e.page(), true);
    }

    // Loaded again long after the editor opened, as JUCE's web view does on macOS
    // when it is shown after being hidden, the page starts from its own defaults.
    OpenEditor e;
    ASSERT_TRUE (e.pageShows (hooked)) << juce::JSON::toString (e.page(), true);
    runLoopUntil ([] { return false; }, 2500); // past the injections and full pushes
    hostSetsValuesAndTempo (e);
    ASSERT_TRUE (e.pageShows (showsTheHostsValuesAndTempo)) << juce::JSON::toString (e.page(), true);

    e.evaluate ("window.__beforeTheReload = true");
    e.webView().goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    ASSERT_TRUE (runLoopUntil ([&] { return e.evaluate ("!! window.__beforeTheReload", true) == juce::var (false); }, kPageTimeoutMs));
    EXPECT_TRUE (e.pageShows ([] (const juce::var& p) { return hooked (p) && showsTheHostsValuesAndTempo (p); }))
        << juce::JSON::toString (e.page(), true);
}

TEST (EditorInWebView, ThePagesChangesReachTheParametersWithHostGesturesAndPushedValuesAreNotReportedBack)
{
    OpenEditor e;
    ASSERT_TRUE (e.pageShows (hooked)) << juce::JSON::toString (e.page(), true);
    runLoopUntil ([] { return false; }, 2500); // past the injections and full pushes
    HostRecorder host (e.processor);

    // A report through the page's hook, as a knob drag makes it.
    e.evaluate ("window.KD.onParam('plate.decay', 3.3)");
    ASSERT_TRUE (runLoopUntil ([&] { return ! host.ofKind (HostEvent::end, "decay").empty(); }, kPageTimeoutMs));
    EXPECT_NEAR (e.raw ("decay"), 3.3f, 1.0e-5f);
    const std::vector<HostEvent> drag { { HostEvent::begin, "decay" }, { HostEvent::set, "decay", 3.3f }, { HostEvent::end, "decay" } };
    EXPECT_EQ (host.events, drag);

    // A click on the page's own SKIN button.
    host.events.clear();
    e.evaluate ("document.querySelector('[data-bind=\"skin\"]').click()");
    ASSERT_TRUE (runLoopUntil ([&] { return ! host.ofKind (HostEvent::end, "skin").empty(); }, kPageTimeoutMs));
    const std::vector<HostEvent> click { { HostEvent::begin, "skin" }, { HostEvent::set, "skin", 1.0f }, { HostEvent::end, "skin" } };
    EXPECT_EQ (host.events, click);
    EXPECT_EQ (e.page()["skin"].toString(), "light");

    // Values the host pushes, even one that makes the page reset its tail, go unreported.
    ASSERT_TRUE (e.evaluate (kSpyOnReports));
    host.events.clear();
    e.hostSets ("voicing", 1.0f);
    e.hostSets ("mix", 12.0f);
    e.hostSets ("tailSync", 1.0f);
    e.processor.hostBpm = 140.0;
    ASSERT_TRUE (e.pageShows ([] (const juce::var& p) { return p["voicing"] == "PERC" && p["mix"] == "12" && p["bpm"] == "140"; }));
    runLoopUntil ([] { return false; }, 500);

    EXPECT_EQ (juce::JSON::toString (e.evaluate ("window.__reports", true), true), "[]");
    EXPECT_TRUE (host.ofKind (HostEvent::begin, "voicing").empty());
    EXPECT_TRUE (host.ofKind (HostEvent::begin, "tailMode").empty());
    EXPECT_EQ (host.events.size(), 3u) << "only the host's own three changes";
}

TEST (EditorInWebView, ShowsTheSkinsSurfaceFromItsFirstFrameUntilThePagePaints)
{
    // Pictures of the window one after another from just after it opened: the
    // editor alone, then the web view's window, its blank page and its document
    // before the page's styles, until the panel shows its text. Each must be the
    // skin's surface colour, bar the first strokes of the panel itself.
    const struct
    {
        float value;
        Skin skin;
        const char* name;
    } skins[] = { { 1.0f, kLightSkin, "light" }, { 0.0f, kDarkSkin, "dark" } };

    for (const auto& c : skins)
    {
        SCOPED_TRACE (c.name);
        OpenEditor e (0, c.value);
        runLoopUntil ([] { return false; }, 150); // the window's first paint

        int pictures = 0, staleStores = 0;
        juce::StringArray wrong;
        const bool pageShown = runLoopUntil (
            [&]
            {
                const auto name = "opening-" + juce::String (c.name) + "-" + juce::String (pictures++) + ".png";
                const auto pixels = coloursIn (screenshot (name), kEditorArea);
                if (pixels.count (c.skin.text) > 0)
                    return true;
                // The panel may be caught half painted, its text a frame behind: still
                // mostly its surface. White, grey or black over the window are not.
                juce::int64 all = 0;
                for (const auto& [colour, count] : pixels)
                    all += count;
                // Bar one known frame: when the web view first takes the host's size,
                // WebKit paints the store it drew at the plug's own small size over the
                // whole view with the SOURCE operator, black beyond that store, until
                // its web process draws at the new size (10 to 40 ms, in about one
                // opening in five). Seen in one picture it passes; in two it is a fault.
                const bool staleStore = pixels.size() == 2 && pixels.count (c.skin.surface) > 0 && pixels.count ("#000000") > 0;
                if (staleStore && ++staleStores == 1)
                    std::cout << name << ": WebKit's first, smaller store over the view\n";
                else if (pixels.count (c.skin.surface) == 0 || pixels.at (c.skin.surface) * 10 < all * 9)
                {
                    juce::String seen;
                    for (const auto& [colour, count] : pixels)
                        seen << " " << colour << " x" << juce::String (count);
                    wrong.add (name + ":" + seen);
                }
                runLoopUntil ([] { return false; }, 30);
                return false;
            },
            kPageTimeoutMs);

        std::cout << c.name << ": " << pictures << " pictures until the page showed\n";
        EXPECT_TRUE (pageShown);
        EXPECT_GE (pictures, 3) << "too few pictures before the page to say anything";
        EXPECT_TRUE (wrong.isEmpty()) << "pictures with more than the surface " << c.skin.surface << ":\n  "
                                      << wrong.joinIntoString ("\n  ");
    }
}

//==============================================================================

TEST (StandaloneApp, OpensWithTheEditorAndStartsTheBrowserProcess)
{
    const juce::File app (VORNA_STANDALONE_PATH);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    const auto home = juce::File (VORNA_EDITOR_TEST_OUTPUT).getChildFile ("standalone-home");
    home.createDirectory();
    ChildProcess::Options options;
    options.environment = processes::currentEnvironment ({ ("HOME=" + home.getFullPathName()).toStdString() });
    ChildProcess standalone ({ app.getFullPathName().toStdString() }, options);
    ASSERT_TRUE (standalone.started());

    const bool browserStarted
        = runLoopUntil ([&] { return ! processes::childrenOf (standalone.pid(), processes::webViewHelperMarker).empty(); }, kPageTimeoutMs);
    EXPECT_TRUE (browserStarted);

    // A fresh home folder: the app opens with the default settings, in the dark skin.
    EXPECT_TRUE (
        screenShowsThePage ("standalone.png", juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea, kDarkText));

    EXPECT_TRUE (standalone.running()) << "the app is still running";
    standalone.signal (SIGINT); // the app quits on a keyboard break
    runLoopUntil ([&] { return ! standalone.running(); }, 20000);
}
