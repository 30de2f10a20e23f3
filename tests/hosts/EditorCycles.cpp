// A host that opens and closes the plug-in's editor again and again, as a user
// does all day, timing each stage on its message thread: the editor benchmark
// and the editor life-cycle tests run it.
//
//     vorna_editor_host cycles VST3|LV2 <plug-in path> [options]
//
//     --cycles N         load, open, close and unload N times (default 1)
//     --until STAGE      what the editor shows before it is closed: "open" (close
//                        at once), "window" (the web view's window is embedded) or
//                        "page" (the panel is painted); default "page"
//     --hold-ms M        then keep it open M more milliseconds (default 0)
//     --automate         meanwhile set every parameter once a block from the
//                        message thread, as a host's automation does
//     --idle-seconds S   then measure the CPU used by this host and every process
//                        under it (the web view's helper, WebKit's) over S seconds,
//                        and the memory of the processes under it
//     --no-editor        load and unload only: the unload time without an editor;
//                        with --idle-seconds, the CPU the host itself costs while
//                        the plug-in sits loaded
//     --unshown          make the editor and never show it, as a host that makes a
//                        plug-in's view when it loads it does (Carla's VST3 path);
//                        hold it --hold-ms, then print what runs under the host
//     --open-file PATH   first open PATH without close-on-exec and keep it open,
//                        as hosts do with files, sockets and pipes of their own
//     --instances N      with --unshown or --no-editor: N plug-ins loaded side by
//                        side, each with its editor (default 1); prints
//                        "instances N children C helpers H memory M host R": the
//                        processes under the host, the web view helpers among
//                        them, their proportional memory and the host's own (MB)
//
// Each cycle prints one line of milliseconds:
//     cycle 3 load 21.0 create 4.1 window 512.3 page 988.0 close 1.2 unload 9.5 stall 14.0 cpu 2.1 memory 221.0 zombies 0
// "window" and "page" count from the start of "create"; "stall" is the longest
// the message thread went without running a 1 ms timer while the editor was
// open, less the time this host spent looking at the screen for the stages;
// "cpu" is percent of one core and "memory" the proportional set size in MB of
// the processes under the host (both with --idle-seconds); "zombies" counts the
// host's children that exited unreaped, half a second after the unload. A stage that never
// came prints "-". As the web view's window and the page arrive, "# window" and
// "# page" are printed at once, for a test that acts on them. Exits 1 when the
// plug-in or its editor could not be made, or a wanted stage did not come
// within a minute; 0 otherwise.
#include "PluginLoader.h"
#include "ScreenProbe.h"
#include "tests/support/Processes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace juce::detail
{
// JUCE's Linux message loop runs one message at a time through this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kStageTimeoutMs = 60000;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Runs the message loop until done() or the timeout; false on timeout. Waits for
    each message as a host's event loop does (a polling loop would cost more CPU than
    the editor it measures), so something must keep posting messages: the editor's
    own timer does, and a StallMeter while one is open. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = nowMs() + timeoutMs;
    while (! done())
    {
        if (nowMs() > deadline)
            return false;
        juce::detail::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
}

void pumpFor (int ms)
{
    const auto end = nowMs() + ms;
    pumpUntil ([end] { return nowMs() >= end; }, ms + 1000);
}

/** pumpFor where nothing else may post a message: without an open editor, a
    timer of its own keeps the loop turning. */
void pumpQuietFor (int ms)
{
    struct Ticker final : juce::Timer
    {
        void timerCallback() override { }
    } ticker;
    ticker.startTimer (10);
    pumpFor (ms);
}

/** Clock ticks of CPU used by this process and every process under it. */
long long cpuTicksOfTree (pid_t top)
{
    auto total = processes::cpuTicks (top);
    for (const auto pid : processes::descendantsOf (top))
        total += processes::cpuTicks (pid);
    return total;
}

/** Megabytes of proportional memory of every process under this one: what an
    open editor costs besides its host (the web view's helper and WebKit's). */
double childrenMegabytes()
{
    long long kb = 0;
    for (const auto pid : processes::descendantsOf (getpid()))
        kb += processes::pssKb (pid);
    return static_cast<double> (kb) / 1024.0;
}

/** Percent of one core used by this host and every process under it over the
    given seconds, and the proportional memory of those under it. */
std::pair<double, double> idleCost (int seconds)
{
    const auto ticks = cpuTicksOfTree (getpid());
    const auto from = nowMs();
    pumpFor (seconds * 1000);
    const auto elapsed = (nowMs() - from) / 1000.0;
    const auto cpu
        = 100.0 * static_cast<double> (cpuTicksOfTree (getpid()) - ticks) / static_cast<double> (sysconf (_SC_CLK_TCK)) / elapsed;
    return { cpu, childrenMegabytes() };
}

/** The longest gap between the ticks of a 1 ms timer: how long the message
    thread was kept from running, to within a millisecond (a slower timer would
    add up to its own period to every figure). */
struct StallMeter final : juce::Timer
{
    double last = 0.0, longest = 0.0, probing = 0.0;
    void begin()
    {
        last = nowMs();
        longest = 0.0;
        probing = 0.0;
        startTimer (1);
    }
    void timerCallback() override
    {
        const auto now = nowMs();
        longest = std::max (longest, now - last - probing);
        last = now;
        probing = 0.0;
    }
    double end()
    {
        timerCallback();
        stopTimer();
        return longest;
    }
    /** Runs one of this host's own looks at the screen, whose time is not the
        editor's: grabbing the panel's pixels from the X server takes several ms. */
    template <typename Look>
    auto leftOut (Look&& look)
    {
        const auto from = nowMs();
        const auto result = look();
        probing += nowMs() - from;
        return result;
    }
};

/** Sets every parameter of the plug-in once a block, from the message thread. */
struct Automation final : juce::Timer
{
    explicit Automation (juce::AudioProcessor& p)
        : plugin (p)
    {
    }

    void timerCallback() override
    {
        ++turn;
        for (auto* parameter : plugin.getParameters())
            parameter->setValue (0.5f + 0.4f * std::sin (0.05f * static_cast<float> (turn + 7 * parameter->getParameterIndex())));
    }

    juce::AudioProcessor& plugin;
    int turn = 0;
};

struct Options
{
    PluginFormatCase format {};
    int cycles = 1;
    juce::String until = "page";
    int holdMs = 0;
    bool automate = false;
    int idleSeconds = 0;
    bool editor = true;
    bool unshown = false;
    int instances = 1;
    juce::String openFile;
};

std::optional<Options> parse (int argc, char** argv)
{
    if (argc < 3)
        return std::nullopt;
    Options options;
    options.format = { argv[1], argv[2] };
    for (int i = 3; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto hasValue = i + 1 < argc;
        if (arg == "--cycles" && hasValue)
            options.cycles = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--until" && hasValue)
            options.until = argv[++i];
        else if (arg == "--hold-ms" && hasValue)
            options.holdMs = std::max (0, juce::String (argv[++i]).getIntValue());
        else if (arg == "--idle-seconds" && hasValue)
            options.idleSeconds = std::max (0, juce::String (argv[++i]).getIntValue());
        else if (arg == "--automate")
            options.automate = true;
        else if (arg == "--no-editor")
            options.editor = false;
        else if (arg == "--unshown")
            options.unshown = true;
        else if (arg == "--open-file" && hasValue)
            options.openFile = argv[++i];
        else if (arg == "--instances" && hasValue)
            options.instances = std::max (1, juce::String (argv[++i]).getIntValue());
        else
            return std::nullopt;
    }
    if (options.until != "open" && options.until != "window" && options.until != "page")
        return std::nullopt;
    return options;
}

juce::String ms (std::optional<double> value)
{
    return value ? juce::String (*value, 1) : juce::String ("-");
}

/** Children of this host that have exited and were never reaped. */
int zombieChildren()
{
    int count = 0;
    for (const auto pid : processes::descendantsOf (getpid()))
        count += processes::state (pid) == 'Z' ? 1 : 0;
    return count;
}

/** N plug-ins side by side, each with an editor that is made and never shown (or
    none), held a while: what runs under the host then, and what it costs. */
bool runSideBySide (const Options& options)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
    for (int i = 0; i < options.instances; ++i)
    {
        juce::String error;
        auto plugin = loadPlugin (options.format, kSampleRate, kBlockSize, error);
        if (plugin == nullptr)
        {
            std::cerr << "could not load " << options.format.path << ": " << error << "\n";
            return false;
        }
        plugin->prepareToPlay (kSampleRate, kBlockSize);
        if (options.unshown)
        {
            editors.emplace_back (plugin->createEditorIfNeeded());
            if (editors.back() == nullptr)
            {
                std::cerr << "the plug-in made no editor\n";
                return false;
            }
        }
        plugins.push_back (std::move (plugin));
    }
    pumpQuietFor (options.holdMs);

    const auto children = processes::descendantsOf (getpid());
    const auto helpers = processes::childrenOf (getpid(), processes::webViewHelperMarker).size();
    std::cout << "instances " << options.instances << " children " << children.size() << " helpers " << helpers << " memory "
              << ms (childrenMegabytes()) << " host " << ms (static_cast<double> (processes::pssKb (getpid())) / 1024.0) << std::endl;

    editors.clear(); // before their plug-ins, as hosts do
    plugins.clear();
    return true;
}

/** One load, open, close and unload; false when something wanted never came. */
bool runCycle (int index, const Options& options, const ScreenProbe& screen)
{
    std::optional<double> load, create, window, page, close, unload, stall, cpu, memory;

    auto started = nowMs();
    juce::String error;
    auto plugin = loadPlugin (options.format, kSampleRate, kBlockSize, error);
    load = nowMs() - started;
    if (plugin == nullptr)
    {
        std::cerr << "could not load " << options.format.path << ": " << error << "\n";
        return false;
    }
    plugin->prepareToPlay (kSampleRate, kBlockSize);

    auto ok = true;
    if (options.editor)
    {
        StallMeter stalls;
        juce::DocumentWindow host ("VORNA editor cycles", juce::Colours::black, 0);
        host.setUsingNativeTitleBar (false);
        host.setTitleBarHeight (0);

        started = nowMs();
        auto* editor = plugin->createEditorIfNeeded();
        if (editor == nullptr)
        {
            std::cerr << "the plug-in made no editor\n";
            return false;
        }
        host.setContentNonOwned (editor, true);
        host.setTopLeftPosition (0, 0);
        host.setVisible (true);
        create = nowMs() - started;
        stalls.begin();

        const auto windowId = reinterpret_cast<unsigned long> (host.getWindowHandle());
        const auto area = editor->getScreenBounds();
        const auto wanted = options.until == "page" ? 2 : options.until == "window" ? 1 : 0;
        pumpUntil (
            [&]
            {
                if (! window && stalls.leftOut ([&] { return screen.hasEmbeddedWindow (windowId); }))
                {
                    window = nowMs() - started;
                    std::cout << "# window" << std::endl;
                }
                if (window && ! page && wanted >= 2
                    && stalls.leftOut ([&] { return screen.showsPanel (area.getX(), area.getY(), area.getWidth(), area.getHeight()); }))
                {
                    page = nowMs() - started;
                    std::cout << "# page" << std::endl;
                }
                return (wanted < 1 || window) && (wanted < 2 || page);
            },
            wanted > 0 ? kStageTimeoutMs : 0);
        ok = (wanted < 1 || window) && (wanted < 2 || page);

        Automation automation (*plugin);
        if (options.automate)
            automation.startTimer (juce::roundToInt (1000.0 * kBlockSize / kSampleRate));
        pumpFor (options.holdMs);
        automation.stopTimer();
        stall = stalls.end();

        if (options.idleSeconds > 0)
        {
            // Without the stall meter's ticks: only the editor and what it started count.
            pumpFor (1000); // let the page settle after its first paint
            std::tie (cpu, memory) = idleCost (options.idleSeconds);
        }

        started = nowMs();
        host.clearContentComponent();
        delete editor;
        close = nowMs() - started;
    }
    else if (options.idleSeconds > 0)
    {
        std::tie (cpu, memory) = idleCost (options.idleSeconds); // what the host costs with no editor
    }

    started = nowMs();
    plugin.reset();
    unload = nowMs() - started;

    // The helper of an editor that went with its plug-in must not stay a zombie of
    // this host: a host reaps only the children it started itself.
    pumpQuietFor (500);
    const auto zombies = zombieChildren();

    std::cout << "cycle " << index << " load " << ms (load) << " create " << ms (create) << " window " << ms (window) << " page "
              << ms (page) << " close " << ms (close) << " unload " << ms (unload) << " stall " << ms (stall) << " cpu " << ms (cpu)
              << " memory " << ms (memory) << " zombies " << zombies << std::endl;
    return ok;
}
} // namespace

/** argv[0] is "cycles"; the host's main has made JUCE ready for windows. */
int runEditorCycles (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    if (! options)
    {
        std::cerr << "usage: vorna_editor_host cycles VST3|LV2 <plug-in path> [--cycles N] [--until open|window|page]\n"
                     "                               [--hold-ms M] [--automate] [--idle-seconds S] [--no-editor]\n"
                     "                               [--unshown] [--instances N] [--open-file PATH]\n";
        return 2;
    }
    const ScreenProbe screen;
    if (! screen.isOpen())
    {
        std::cerr << "no X display\n";
        return 1;
    }

    // Left open until the host exits.
    if (options->openFile.isNotEmpty() && open (options->openFile.toRawUTF8(), O_RDONLY) < 0)
    {
        std::cerr << "could not open " << options->openFile << "\n";
        return 1;
    }

    if (options->unshown || (! options->editor && options->instances > 1))
        return runSideBySide (*options) ? 0 : 1;

    auto ok = true;
    for (int i = 1; i <= options->cycles; ++i)
        ok = runCycle (i, *options, screen) && ok;
    return ok ? 0 : 1;
}
