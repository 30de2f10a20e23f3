// The "?" button end to end on Linux: the editor with its own outlets, the
// manual installed where `make install` puts it, and what the system is asked
// to open. A private HOME keeps the real user's folders out of it; a stand-in
// xdg-open first on PATH records the request instead of starting a viewer.
#include "editor/MakerSite.h"
#include "editor/WebUiEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace
{
//==============================================================================
/** Sets an environment variable for the lifetime of the object. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const juce::String& value)
        : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String (juce::CharPointer_UTF8 (old));

        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

/** The states of this process's children ("R", "S", "Z" for one that exited and
    was never reaped, ...). */
juce::StringArray childStates()
{
    juce::StringArray states;
    for (const auto& child : processes::all())
        if (const auto state = child.parent == getpid() ? processes::state (child.pid) : 0)
            states.add (juce::String::charToString (state));
    return states;
}

juce::File systemWideManual()
{
    return juce::File ("/opt/Application Support/KELDMARE/Documentation/VORNA User Manual.pdf");
}

//==============================================================================
class ManualOnLinux : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bin.createDirectory());
        const auto opener = bin.getChildFile ("xdg-open");
        // Writes the whole request, then renames it into place: a reader sees all or nothing.
        ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" > " + (record.getFullPathName() + ".part").quoted ('\'')
                                                 + " && mv " + (record.getFullPathName() + ".part").quoted ('\'') + " "
                                                 + record.getFullPathName().quoted ('\'') + "\n",
                                             false, false, "\n"));
        ASSERT_TRUE (opener.setExecutePermission (true));
    }

    /** Presses "?" in a fresh editor and returns what the system was asked to open. */
    juce::String pressHelp()
    {
        ScopedEnvironment privateHome ("HOME", home.getFullPathName());
        ScopedEnvironment standInFirst ("PATH",
                                        bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));

        VornaProcessor processor;
        WebUiEditor editor (processor);
        editor.stopTimer();

        auto* payload = new juce::DynamicObject();
        payload->setProperty ("bind", "help.manual");
        payload->setProperty ("value", 1);
        editor.handlePageEvent (juce::var (payload));

        // The opener runs in a child process; wait for its record, not for a time.
        for (int i = 0; i < 3000 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (10);

        return record.loadFileAsString().trimEnd();
    }

    /** Where `make install` puts the manual for this (private) user. */
    juce::File usersManual() const
    {
        return home.getChildFile (".config/Application Support/KELDMARE/Documentation/VORNA User Manual.pdf");
    }

    juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vorna-manual-test", {}) };
    juce::File home { root.getChildFile ("home") };
    juce::File bin { root.getChildFile ("bin") };
    juce::File record { root.getChildFile ("opened.txt") };

    void TearDown() override { root.deleteRecursively(); }
};

TEST_F (ManualOnLinux, WithTheManualInstalledForTheUserTheHelpButtonOpensThatFile)
{
    if (systemWideManual().existsAsFile())
        GTEST_SKIP() << "a system-wide manual in /opt is opened first on this machine";

    ASSERT_TRUE (usersManual().getParentDirectory().createDirectory());
    ASSERT_TRUE (usersManual().replaceWithText ("%PDF-1.4\n"));

    EXPECT_EQ (pressHelp(), usersManual().getFullPathName());
}

TEST_F (ManualOnLinux, WithNoManualInstalledTheHelpButtonOpensTheMakersSite)
{
    if (systemWideManual().existsAsFile())
        GTEST_SKIP() << "a system-wide manual in /opt is opened first on this machine";

    ASSERT_TRUE (home.createDirectory());

    EXPECT_EQ (pressHelp(), MakerSite::url().toString (true));
}

// Every press starts a shell for the system's opener; the host (whose process the
// plug-in runs in) reaps only children of its own, so none may be left to it.
TEST_F (ManualOnLinux, PressingHelpAgainAndAgainLeavesNoProcessBehind)
{
    ASSERT_TRUE (home.createDirectory());
    for (int press = 0; press < 3; ++press)
    {
        record.deleteFile();
        EXPECT_EQ (pressHelp(), MakerSite::url().toString (true));
    }

    // Once every child that still runs has finished, none may be left unreaped.
    const auto stillRunning = []
    {
        auto states = childStates();
        states.removeString ("Z");
        return ! states.isEmpty();
    };
    for (int i = 0; i < 500 && stillRunning(); ++i)
        juce::Thread::sleep (10);
    EXPECT_FALSE (childStates().contains ("Z"))
        << "children of this process exited and were left unreaped: " << childStates().joinIntoString (" ");
}

} // namespace
