#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace render
{

/** Where the tool talks: results on `out`, warnings, errors and the progress
    bar on `err`. Tests pass string streams. */
struct Console
{
    std::ostream& out;
    std::ostream& err;
    bool progressBar = false; // only worth drawing on a terminal

    void print (const juce::String& line) const { out << line << '\n'; }
    void warn (const juce::String& line) const { err << "vorna-render: warning: " << line << '\n'; }
    void note (const juce::String& line) const { err << "vorna-render: " << line << '\n'; }
    void fail (const juce::String& line) const { err << "vorna-render: error: " << line << '\n'; }
};

/** A one-line bar redrawn in place on the error stream, at most once a percent. */
class ProgressBar
{
public:
    ProgressBar (const Console& consoleToUse, bool enabled)
        : console (consoleToUse)
        , active (enabled && consoleToUse.progressBar)
    {
    }

    void update (double fraction)
    {
        const auto percent = juce::jlimit (0, 100, static_cast<int> (fraction * 100.0));
        if (! active || percent == lastPercent)
            return;
        lastPercent = percent;
        constexpr int width = 40;
        const auto filled = percent * width / 100;
        console.err << "\r  [" << std::string (static_cast<size_t> (filled), '#') << std::string (static_cast<size_t> (width - filled), ' ')
                    << "] " << percent << "%" << std::flush;
    }

    ~ProgressBar()
    {
        if (active && lastPercent >= 0)
            console.err << "\r" << std::string (60, ' ') << "\r" << std::flush;
    }

private:
    const Console& console;
    bool active;
    int lastPercent = -1;
};

} // namespace render
