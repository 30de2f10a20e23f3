// The editor on desktops of every scale a user's session announces, and at
// the scale a host gives it: each case starts its own X desktop (Xvfb, openbox,
// xsettingsd), opens the real VST3 or LV2 in a JUCE host or the Standalone app,
// and looks at the web view's window: its size in pixels must be the panel's
// 1024 x 512 times the scale, and a picture of it must show the whole panel.
// The pictures are kept under $VORNA_ARTEFACTS.
//
// Where the desktop's scale comes from (GDK_SCALE over XSETTINGS, a scale the
// user changes while the editor is open), the editor must agree with GTK:
// a plain GTK program on the same desktop (GtkScaleProbe) says what GTK does.
//
// LV2EditorOpening opens the LV2 editor VORNA_LV2_OPENINGS times in a row (a
// few by default; `make editor-soak` asks for a hundred).
#include "XDesktop.h"

#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
using xdesktop::Picture;
using xdesktop::Rect;
using xdesktop::Settings;

constexpr int panelWidth = 1024, panelHeight = 512; // the page's logical size
constexpr int screenWidth = 3840, screenHeight = 2160;
constexpr int panelLimitMs = 60000; // WebKit's first start on a loaded machine
constexpr int settleMs = 500;
using processes::webViewHelperMarker;

enum class Format
{
    vst3,
    lv2,
    standalone
};

struct Opening
{
    const char* name;
    Format format;
    Settings desktop;
    float hostScale; // 0: the host sends only the desktop's
    double expectedScale; // physical pixels per pixel of the panel
};

// Desktops as GNOME announces them: 96 dpi per 100 %, and its integer window
// scale. At 150 % only the font resolution says so, and JUCE's own scale is 1.
const Settings at100 { 96, 1, {} };
const Settings at150 { 144, 1, {} };
const Settings at200 { 192, 2, {} };
const Settings gdkScale2 { {}, {}, { "GDK_SCALE=2" } };
const Settings gdkDpiScale150 { {}, {}, { "GDK_DPI_SCALE=1.5" } };
// GDK_SCALE, once set, is the whole window scale for GTK: it reads the leading
// whole number (none or 0 is 1) and no longer listens to XSETTINGS.
const Settings gdkScale1At200 { 192, 2, { "GDK_SCALE=1" } };
const Settings gdkScale2Point5At100 { 96, 1, { "GDK_SCALE=2.5" } };
const Settings gdkScale0Point5At200 { 192, 2, { "GDK_SCALE=0.5" } };

const Opening openings[] = {
    { "VST3At100", Format::vst3, at100, 0.0f, 1.0 },
    { "LV2At100", Format::lv2, at100, 0.0f, 1.0 },
    { "StandaloneAt100", Format::standalone, at100, 0.0f, 1.0 },
    { "VST3At150", Format::vst3, at150, 0.0f, 1.0 },
    { "LV2At150", Format::lv2, at150, 0.0f, 1.0 },
    { "StandaloneAt150", Format::standalone, at150, 0.0f, 1.0 },
    { "VST3At200", Format::vst3, at200, 0.0f, 2.0 },
    { "LV2At200", Format::lv2, at200, 0.0f, 2.0 },
    { "StandaloneAt200", Format::standalone, at200, 0.0f, 2.0 },
    // GDK_SCALE scales JUCE's windows as it does GTK's.
    { "VST3WithGdkScale2", Format::vst3, gdkScale2, 0.0f, 2.0 },
    { "LV2WithGdkScale2", Format::lv2, gdkScale2, 0.0f, 2.0 },
    { "StandaloneWithGdkScale2", Format::standalone, gdkScale2, 0.0f, 2.0 },
    { "StandaloneWithGdkDpiScale150", Format::standalone, gdkDpiScale150, 0.0f, 1.0 },
    { "VST3WithGdkScale1At200", Format::vst3, gdkScale1At200, 0.0f, 1.0 },
    { "LV2WithGdkScale1At200", Format::lv2, gdkScale1At200, 0.0f, 1.0 },
    { "StandaloneWithGdkScale1At200", Format::standalone, gdkScale1At200, 0.0f, 1.0 },
    { "VST3WithGdkScale2Point5At100", Format::vst3, gdkScale2Point5At100, 0.0f, 2.0 },
    { "LV2WithGdkScale0Point5At200", Format::lv2, gdkScale0Point5At200, 0.0f, 1.0 },
    // The host's own scale, on top of the desktop's.
    { "VST3WithHostScale150", Format::vst3, at100, 1.5f, 1.5 },
    { "LV2WithHostScale150", Format::lv2, at100, 1.5f, 1.5 },
    { "VST3WithHostScale2At150", Format::vst3, at150, 2.0f, 2.0 },
    { "LV2WithHostScale2At150", Format::lv2, at150, 2.0f, 2.0 },
    // A host that keeps its plug-ins at 1x on a 2x desktop (half the JUCE
    // host's own 2x): the page's device scale is above its own scale.
    { "VST3KeptAt1xAt200", Format::vst3, at200, 0.5f, 1.0 },
    { "LV2KeptAt1xAt200", Format::lv2, at200, 0.5f, 1.0 },
};

std::string hostFormatName (Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

std::string openingName (const ::testing::TestParamInfo<Opening>& info)
{
    return info.param.name;
}

std::filesystem::path artefacts()
{
    const auto* fromEnvironment = std::getenv ("VORNA_ARTEFACTS");
    const std::filesystem::path folder = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : VORNA_HOST_TEST_OUTPUT;
    std::filesystem::create_directories (folder / "scaled-editor");
    return folder / "scaled-editor";
}

std::vector<std::string> command (Format format, float hostScale)
{
    if (format == Format::standalone)
        return { VORNA_STANDALONE_PATH };

    std::vector<std::string> host { VORNA_EDITOR_HOST_PATH };
    if (hostScale > 0.0f)
        host.insert (host.end(), { "--scale", std::to_string (hostScale) });
    if (format == Format::vst3)
        host.insert (host.end(), { "VST3", VORNA_VST3_PATH });
    else
        host.insert (host.end(), { "LV2", VORNA_LV2_PATH });
    return host;
}

//==============================================================================
/** Where, in the panel's own 1024 x 512, something of the panel shows: light
    text or the accent colour, so many pixels of it at 100 %. */
struct Landmark
{
    const char* name;
    Rect area;
    bool accent;
    int pixelsAt100;
};

const Landmark landmarks[] = {
    { "the nameplate", { 20, 10, 84, 24 }, false, 200 },
    { "the help button", { 980, 112, 28, 28 }, false, 4 },
    { "the SKIN button", { 902, 468, 56, 34 }, false, 15 },
    { "the MIX knob", { 490, 452, 56, 56 }, true, 20 },
};

/** Where, between two labels, nothing shows: labels drawn too large for the
    panel run into each other there. */
struct Gap
{
    const char* name;
    Rect area;
};

const Gap gaps[] = {
    { "the space between PRE-DELAY and DECAY", { 271, 337, 6, 12 } },
    { "the space between AMOUNT and RELEASE", { 821, 338, 13, 12 } },
};

bool light (const std::uint8_t* p)
{
    return p[0] > 110 && p[1] > 110 && p[2] > 110;
}
bool accent (const std::uint8_t* p)
{
    return p[0] > 150 && p[0] - p[1] > 60;
}

/** What keeps the picture from showing the whole panel at the scale; empty
    when it does. */
std::string whatIsMissing (const Picture& picture, double scale)
{
    std::ostringstream missing;
    const auto expectedWidth = static_cast<int> (std::lround (panelWidth * scale));
    const auto expectedHeight = static_cast<int> (std::lround (panelHeight * scale));
    if (std::abs (picture.width - expectedWidth) > 1 || std::abs (picture.height - expectedHeight) > 1)
        missing << "the window is " << picture.width << " x " << picture.height << ", not " << expectedWidth << " x " << expectedHeight
                << "; ";
    if (picture.width < 16 || picture.height < 16)
        return missing.str();

    // The panel's surface at its four corners (a cropped page shows the tail
    // display or a knob there, a small one the grey of the window behind it).
    constexpr int inset = 4;
    for (const auto& [x, y] : { std::pair { inset, inset },
                                { picture.width - 1 - inset, inset },
                                { inset, picture.height - 1 - inset },
                                { picture.width - 1 - inset, picture.height - 1 - inset } })
    {
        const auto* p = picture.at (x, y);
        if (std::abs (p[0] - 45) > 8 || std::abs (p[1] - 45) > 8 || std::abs (p[2] - 45) > 8)
            missing << "the corner at " << x << "," << y << " is rgb(" << int (p[0]) << "," << int (p[1]) << "," << int (p[2]) << "); ";
    }

    const auto xScale = static_cast<double> (picture.width) / panelWidth;
    const auto yScale = static_cast<double> (picture.height) / panelHeight;
    const auto countIn = [&] (const Rect& area, bool (*matches) (const std::uint8_t*))
    {
        const auto x0 = static_cast<int> (area.x * xScale), y0 = static_cast<int> (area.y * yScale);
        const auto x1 = std::min (picture.width, static_cast<int> ((area.x + area.width) * xScale));
        const auto y1 = std::min (picture.height, static_cast<int> ((area.y + area.height) * yScale));
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += matches (picture.at (x, y)) ? 1 : 0;
        return count;
    };
    for (const auto& landmark : landmarks)
        if (const auto count = countIn (landmark.area, landmark.accent ? accent : light); count < landmark.pixelsAt100)
            missing << landmark.name << " does not show (" << count << " pixels); ";
    for (const auto& gap : gaps)
        if (const auto count = countIn (gap.area, light); count > 2)
            missing << gap.name << " holds text (" << count << " pixels): the labels are too large; ";
    return missing.str();
}

//==============================================================================
/** A plain GTK program on a desktop: the window scale GTK takes there. */
struct GtkYardstick
{
    GtkYardstick (const xdesktop::Desktop& desktop, const std::string& work)
        : log (work + "/gtk-scale-probe.log")
        , program (desktop.start ({ VORNA_GTK_SCALE_PROBE_PATH }, log))
    {
    }

    /** The last scale it printed, once it printed one; 0 when it never did. */
    int scale() const
    {
        for (int tries = 0; tries < 100; ++tries)
        {
            std::ifstream in (log);
            std::string word;
            int last = 0, value = 0;
            while (in >> word)
                if (word == "scale" && in >> value)
                    last = value;
            if (last > 0)
                return last;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return 0;
    }

    /** Waits until it prints the scale. */
    bool reaches (int wanted) const
    {
        for (int tries = 0; tries < 50; ++tries, std::this_thread::sleep_for (std::chrono::milliseconds (100)))
            if (scale() == wanted)
                return true;
        return false;
    }

    std::string log;
    std::unique_ptr<processes::ChildProcess> program;
};

//==============================================================================
/** One program with the editor open on a desktop of its own. */
struct EditorOnDesktop
{
    EditorOnDesktop (const std::string& caseName, const Settings& settings, Format format, float hostScale)
        : name (caseName)
        , work ((std::filesystem::path (VORNA_HOST_TEST_OUTPUT) / "desktops" / caseName).string())
        , desktop (screenWidth, screenHeight, settings, work)
    {
        if (desktop.error().empty())
            program = desktop.start (command (format, hostScale), work + "/program.log");
    }

    /** Waits until the web view's window shows the whole panel at the scale
        and keeps its picture; returns what was wrong with the last look if it
        never did. */
    std::string waitForThePanel (double scale, const std::string& pictureName)
    {
        if (! desktop.error().empty())
            return desktop.error();

        std::string wrong = "the web view's helper never started";
        Picture picture;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (panelLimitMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
            if (! program->running())
                return "the program ended; see " + work + "/program.log";

            const auto helpers = processes::childrenOf (program->pid(), webViewHelperMarker);
            if (helpers.empty())
                continue;
            const auto window = desktop.largestWindowOf (helpers.front());
            if (! window)
            {
                wrong = "the web view has no window on screen";
                continue;
            }
            picture = desktop.grab (*window);
            // A window that reaches past the screen cannot be grabbed; its size says why.
            if (picture.rgb.empty())
                wrong = "the window is " + std::to_string (window->width) + " x " + std::to_string (window->height)
                    + " and could not be grabbed; ";
            else
                wrong = whatIsMissing (picture, scale);
            if (wrong.empty())
                break;
        }
        picture.save ((artefacts() / (pictureName + ".png")).string());
        if (! wrong.empty())
            desktop.describeWindows ((artefacts() / (pictureName + "-windows.txt")).string());
        return wrong;
    }

    std::string name, work;
    xdesktop::Desktop desktop;
    std::unique_ptr<processes::ChildProcess> program;
};

class TheEditor : public ::testing::TestWithParam<Opening>
{
};

} // namespace

TEST_P (TheEditor, ShowsTheWholePanelAtTheDesktopsOrTheHostsScale)
{
    const auto& opening = GetParam();
    EditorOnDesktop editor (opening.name, opening.desktop, opening.format, opening.hostScale);
    const auto wrong = editor.waitForThePanel (opening.expectedScale, opening.name);
    EXPECT_EQ (wrong, "") << "picture: " << (artefacts() / opening.name).string() << ".png";

    // Where only the desktop speaks, its scale is the one GTK takes there (GTK's is
    // whole: a 150 % desktop says so only through its font resolution).
    if (opening.hostScale == 0.0f && editor.desktop.error().empty())
    {
        EXPECT_EQ (GtkYardstick (editor.desktop, editor.work).scale(), static_cast<int> (opening.expectedScale))
            << "a GTK program on the same desktop";
    }
}

INSTANTIATE_TEST_SUITE_P (Openings, TheEditor, ::testing::ValuesIn (openings), openingName);

//==============================================================================
// A host that changes its scale while the editor is open: the window and the
// page follow, both ways and to a fractional scale.
class AHostsNewScale : public ::testing::TestWithParam<Format>
{
};

TEST_P (AHostsNewScale, RedrawsTheWholePanelAtTheNewSize)
{
    const auto formatName = hostFormatName (GetParam());
    EditorOnDesktop editor ("Rescaled" + formatName, at100, GetParam(), 0.0f);
    ASSERT_EQ (editor.waitForThePanel (1.0, "Rescaled" + formatName + "-1"), "");

    for (const auto scale : { 2.0, 1.5, 1.0 })
    {
        SCOPED_TRACE ("host scale " + std::to_string (scale));
        editor.program->write ("scale " + std::to_string (scale) + "\n");
        const auto pictureName = "Rescaled" + formatName + "-then-" + std::to_string (scale).substr (0, 3);
        EXPECT_EQ (editor.waitForThePanel (scale, pictureName), "") << "picture: " << pictureName << ".png";
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, AHostsNewScale, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& param) { return hostFormatName (param.param); });

// On a 2x desktop, a host going from 1x to 2x and back: the web view's device
// scale goes down to the page's and up again to the desktop's.
TEST (AHostOnA200PercentDesktop, RedrawsTheWholePanelAsItsScaleCrossesTheDesktops)
{
    EditorOnDesktop editor ("RescaledOn200", at200, Format::vst3, 0.5f);
    ASSERT_EQ (editor.waitForThePanel (1.0, "RescaledOn200-1"), "");

    for (const auto& [hostScale, scale] : { std::pair { 1.0, 2.0 }, { 0.5, 1.0 } })
    {
        SCOPED_TRACE ("host scale " + std::to_string (hostScale));
        editor.program->write ("scale " + std::to_string (hostScale) + "\n");
        const auto pictureName = "RescaledOn200-then-" + std::to_string (scale).substr (0, 3);
        EXPECT_EQ (editor.waitForThePanel (scale, pictureName), "") << "picture: " << pictureName << ".png";
    }
}

//==============================================================================
// The user changes the desktop's scale (XSETTINGS) with the editor open: the
// editor follows as GTK programs do, both ways.
class ADesktopsNewScale : public ::testing::TestWithParam<Format>
{
};

TEST_P (ADesktopsNewScale, IsFollowedWhileTheEditorIsOpen)
{
    const auto formatName = hostFormatName (GetParam());
    EditorOnDesktop editor ("DesktopRescaled" + formatName, at100, GetParam(), 0.0f);
    ASSERT_EQ (editor.waitForThePanel (1.0, "DesktopRescaled" + formatName + "-1"), "");
    const GtkYardstick gtk (editor.desktop, editor.work);
    ASSERT_EQ (gtk.scale(), 1);

    for (const auto& [settings, scale] : { std::pair { at200, 2 }, { at100, 1 } })
    {
        SCOPED_TRACE ("desktop scale " + std::to_string (scale));
        ASSERT_TRUE (editor.desktop.announce (settings));
        EXPECT_TRUE (gtk.reaches (scale)) << "GTK's own scale stays " << gtk.scale();
        const auto pictureName = "DesktopRescaled" + formatName + "-then-" + std::to_string (scale);
        EXPECT_EQ (editor.waitForThePanel (scale, pictureName), "") << "picture: " << pictureName << ".png";
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, ADesktopsNewScale, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& param) { return hostFormatName (param.param); });

// JUCE's own host, at a new desktop scale, stretches the LV2 editor's window
// before it sends the new ui:scaleFactor. The editor cannot be resized: it
// keeps its size and then takes the scale, rather than taking the stretched
// size and scaling that again.
TEST (AnLV2HostStretchingTheWindowBeforeItsNewScale, LeavesThePanelItsOwnSize)
{
    EditorOnDesktop editor ("StretchedLV2", at100, Format::lv2, 0.0f);
    ASSERT_EQ (editor.waitForThePanel (1.0, "StretchedLV2-1"), "");

    // The plug-in's window holds the web view's, which holds the helper's.
    const auto helpers = processes::childrenOf (editor.program->pid(), webViewHelperMarker);
    ASSERT_FALSE (helpers.empty());
    ASSERT_TRUE (editor.desktop.resizeAncestorOf (helpers.front(), 2, 2 * panelWidth, 2 * panelHeight));
    std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
    editor.program->write ("scale 2\n");
    EXPECT_EQ (editor.waitForThePanel (2.0, "StretchedLV2-then-2"), "") << "picture: StretchedLV2-then-2.png";
}

//==============================================================================
TEST (LV2EditorOpening, ShowsTheWholePanelEveryTime)
{
    const auto* fromEnvironment = std::getenv ("VORNA_LV2_OPENINGS");
    const int count = fromEnvironment != nullptr ? std::max (1, std::atoi (fromEnvironment)) : 3;

    int failures = 0;
    for (int i = 1; i <= count; ++i)
    {
        const auto name = "LV2Opening" + std::to_string (i);
        EditorOnDesktop editor (name, at100, Format::lv2, 0.0f);
        const auto wrong = editor.waitForThePanel (1.0, name);
        if (! wrong.empty())
        {
            ++failures;
            ADD_FAILURE() << "opening " << i << ": " << wrong;
        }
        else
        {
            std::filesystem::remove (artefacts() / (name + ".png")); // only failures are worth keeping
        }
    }
    std::cout << count << " openings, " << failures << " failed\n";
}
