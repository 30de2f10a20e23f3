/*
 * Draws an impulse-response picture offscreen. It has a title block, then three panels stacked on
 * one shared time axis: the stereo waveform, the energy-decay curve with its −5 to −35 dB fit, and
 * a log-frequency spectrogram. Each panel starts with drawPanelFrame, which fills it and lays
 * vertical grid lines at the tickStep spacing, so the grids line up across panels. TimeAxis
 * converts between seconds and pixel columns for every panel, and the time labels are drawn once,
 * under the bottom panel.
 */
#include "apps/render/IrPicture.h"

#include "apps/render/Sonogram.h"

#include <cmath>

namespace render
{
namespace
{
// The plug-in's own palette, so the picture sits next to the editor.
const juce::Colour background { 0xff111111 }, panel { 0xff181818 }, grid { 0xff2a2a2a }, text { 0xffcfcfcf }, dimText { 0xff8a8a8a },
    deepPink { 0xff993556 }, pink { 0xffd4537e }, lightPink { 0xffed93b1 }, palePink { 0xfff4c0d1 };

// Picture size and side margins in pixels; the left margin holds the dB and frequency labels drawn
// up to 44 px left of each panel.
constexpr int width = 1200, height = 980;
constexpr int left = 78, right = 28;
// The decay panel spans 0 dB at the top to −90 dB at the bottom. Spectrogram colours run from −100
// dB (black) up to 0 dB (white), over frequencies from 40 Hz to 20 kHz or the Nyquist frequency,
// whichever is lower.
constexpr float edcFloorDb = -90.0f;
constexpr float spectrumFloorDb = -100.0f;
constexpr double lowestHz = 40.0, highestHz = 20000.0;

struct TimeAxis
{
    juce::Rectangle<int> area;
    double seconds;

    // x clamps times outside 0…seconds to the panel edges; time is its inverse at the centre of a
    // pixel column. With the panel at x 78, 1094 wide and 3.5 s long, column 78 maps to about 1.6
    // ms.
    float x (double t) const { return static_cast<float> (area.getX() + area.getWidth() * juce::jlimit (0.0, 1.0, t / seconds)); }
    double time (int px) const { return (px - area.getX() + 0.5) / area.getWidth() * seconds; }
};

juce::Font font (float size, bool bold = false)
{
    return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
}

/** A tick spacing that gives roughly eight to fifteen ticks. */
double tickStep (double seconds)
{
    // For 3.5 s, a 0.2 s step would give 17.5 ticks, so 0.25 s (14 ticks) is chosen; spans above
    // 150 s fall through to 10 s.
    for (double step : { 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0 })
        if (seconds / step <= 15.0)
            return step;
    return 10.0;
}

void drawPanelFrame (juce::Graphics& g, const TimeAxis& axis, const juce::String& label)
{
    g.setColour (panel);
    g.fillRect (axis.area);
    g.setColour (grid);
    const auto step = tickStep (axis.seconds);
    // Lines start one step in and stop before the end, so the panel edges stay clear.
    for (double t = step; t < axis.seconds; t += step)
        g.drawVerticalLine (juce::roundToInt (axis.x (t)), static_cast<float> (axis.area.getY()),
                            static_cast<float> (axis.area.getBottom()));
    g.setColour (dimText);
    g.setFont (font (13.0f, true));
    g.drawText (label, axis.area.getX(), axis.area.getY() - 20, axis.area.getWidth(), 18, juce::Justification::centredLeft);
}

void drawTimeLabels (juce::Graphics& g, const TimeAxis& axis)
{
    g.setColour (dimText);
    g.setFont (font (12.0f));
    const auto step = tickStep (axis.seconds);
    // The small tolerance lets the last label appear when the summed steps land a hair above the
    // length. Trimming turns 0.50 into 0.5, 1.00 into 1 and 0.00 into 0.
    for (double t = 0.0; t <= axis.seconds + 1.0e-9; t += step)
        g.drawText (juce::String (t, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " s", juce::roundToInt (axis.x (t)) - 30,
                    axis.area.getBottom() + 4, 60, 16, juce::Justification::centred);
}

void drawWaveforms (juce::Graphics& g, const TimeAxis& axis, const juce::AudioBuffer<float>& response)
{
    drawPanelFrame (g, axis, "WAVEFORM  (left above, right below; scaled to the peak)");
    // One peak over all channels scales both lanes alike; the floor keeps a silent response from
    // dividing by zero.
    const auto peak = std::max (response.getMagnitude (0, response.getNumSamples()), 1.0e-9f);
    const auto channels = response.getNumChannels();
    const auto laneHeight = axis.area.getHeight() / std::max (1, channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto lane = axis.area.withY (axis.area.getY() + ch * laneHeight).withHeight (laneHeight);
        const auto centre = static_cast<float> (lane.getCentreY());
        const auto halfHeight = lane.getHeight() * 0.45f;
        g.setColour (grid);
        g.drawHorizontalLine (lane.getCentreY(), static_cast<float> (lane.getX()), static_cast<float> (lane.getRight()));
        g.setColour (ch == 0 ? lightPink : pink);

        const auto* samples = response.getReadPointer (ch);
        const auto n = response.getNumSamples();
        for (int px = lane.getX(); px < lane.getRight(); ++px)
        {
            // Min and max over the samples under this pixel column.
            const auto from = juce::jlimit (0, n, static_cast<int> ((px - lane.getX()) * static_cast<double> (n) / lane.getWidth()));
            // Each column covers n / width samples, so 168000 samples over 1094 columns gives
            // about 153. When there are fewer samples than columns, the lower bound of from + 1
            // still gives every column one sample.
            const auto to = juce::jlimit (from + 1, std::max (from + 1, n),
                                          static_cast<int> ((px + 1 - lane.getX()) * static_cast<double> (n) / lane.getWidth()));
            // Once the columns pass the last sample, the rest of the lane stays empty.
            if (from >= n)
                break;
            const auto range = juce::FloatVectorOperations::findMinAndMax (samples + from, std::min (to, n) - from);
            const auto top = centre - range.getEnd() / peak * halfHeight;
            const auto bottom = centre - range.getStart() / peak * halfHeight;
            // The line is at least one pixel tall, so near-silent stretches still show.
            g.drawVerticalLine (px, top, std::max (bottom, top + 1.0f));
        }
        g.setColour (dimText);
        g.setFont (font (12.0f, true));
        g.drawText (ch == 0 ? "L" : "R", lane.getX() - 24, lane.getCentreY() - 8, 18, 16, juce::Justification::centredRight);
    }

    g.setColour (dimText);
    g.setFont (font (12.0f));
    g.drawText ("peak " + juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS", axis.area.getRight() - 160,
                axis.area.getY() - 20, 160, 18, juce::Justification::centredRight);
}

void drawDecayCurve (juce::Graphics& g, const TimeAxis& axis, const DecayAnalysis& decay, double sampleRate, double settingSeconds)
{
    drawPanelFrame (g, axis, "ENERGY DECAY (dB)");
    const auto& area = axis.area;
    const auto y
        = [&] (double db) { return static_cast<float> (area.getY() + area.getHeight() * juce::jlimit (0.0, 1.0, db / edcFloorDb)); };

    g.setFont (font (12.0f));
    for (int db = 0; db >= static_cast<int> (edcFloorDb); db -= 10)
    {
        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (y (db)), static_cast<float> (area.getX()), static_cast<float> (area.getRight()));
        g.setColour (dimText);
        g.drawText (juce::String (db), area.getX() - 40, juce::roundToInt (y (db)) - 8, 34, 16, juce::Justification::centredRight);
    }

    juce::Path curve;
    const auto n = decay.curveDb.size();
    for (int px = area.getX(); px < area.getRight(); ++px)
    {
        // Each column shows the curve point at the time of its centre; the path stops where the
        // curve ends.
        const auto i = static_cast<size_t> (axis.time (px) * sampleRate);
        if (i >= n)
            break;
        const auto point = juce::Point<float> (static_cast<float> (px), y (decay.curveDb[i]));
        px == area.getX() ? curve.startNewSubPath (point) : curve.lineTo (point);
    }
    g.setColour (lightPink);
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    if (! decay.valid)
    {
        g.setColour (text);
        g.drawText ("no decay below -35 dB to measure", area.reduced (12), juce::Justification::topRight);
        return;
    }

    // The fit through the −5 and −35 dB points, carried on to −65 dB: 60 dB below the start of the fit.
    const auto t5 = decay.secondsAtMinus5, t65 = t5 + decay.decaySeconds;
    // Ending 60 dB below the fit's start, at t5 + decaySeconds, gives the same slope as the line
    // through the −5 and −35 dB points.
    const juce::Line<float> fit (axis.x (t5), y (-5.0), axis.x (t65), y (-65.0));
    const float dashes[] = { 6.0f, 5.0f };
    g.setColour (palePink);
    g.drawDashedLine (fit, dashes, 2, 1.5f);
    for (const auto& [t, db] : { std::pair { t5, -5.0 }, std::pair { decay.secondsAtMinus35, -35.0 } })
        g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ axis.x (t), y (db) }));

    // The measured time as a span: from the start of the fit to 60 dB below it.
    const auto spanY = y (-78.0);
    // Two arrows drawn in opposite directions over the same line make one double-headed span at
    // −78 dB.
    g.drawArrow ({ axis.x (t5), spanY, axis.x (t65), spanY }, 1.2f, 8.0f, 8.0f);
    g.drawArrow ({ axis.x (t65), spanY, axis.x (t5), spanY }, 1.2f, 8.0f, 8.0f);
    g.setFont (font (12.0f));
    g.drawText ("60 dB in " + juce::String (decay.decaySeconds, 2) + " s", juce::roundToInt (axis.x (t5)), juce::roundToInt (spanY) - 20,
                juce::roundToInt (axis.x (t65) - axis.x (t5)), 16, juce::Justification::centred);

    const auto markerX = axis.x (t65);
    g.setColour (text);
    g.drawDashedLine ({ markerX, static_cast<float> (area.getY()), markerX, static_cast<float> (area.getBottom()) }, dashes, 2, 1.0f);
    g.setFont (font (15.0f, true));
    const auto label = "T60 " + juce::String (decay.decaySeconds, 2) + " s  (setting " + juce::String (settingSeconds, 2) + " s)";
    const auto labelLeft
        = markerX + 220.0f < static_cast<float> (area.getRight()) ? juce::roundToInt (markerX) + 8 : juce::roundToInt (markerX) - 228;
    g.drawText (label, labelLeft, area.getY() + 8, 220, 20,
                labelLeft > markerX ? juce::Justification::centredLeft : juce::Justification::centredRight);
    g.setFont (font (12.0f));
    g.setColour (dimText);
    g.drawText ("fit from -5 to -35 dB, extrapolated to -60 dB", labelLeft, area.getY() + 28, 260, 16, juce::Justification::centredLeft);
}

juce::Colour heatColour (float db)
{
    // The gradient is built on first use and reused. Position 1 − db / −100 maps 0 dB to 1
    // (white), −100 dB to 0 (black) and −40 dB to 0.6, the deep pink stop; values past either end
    // clamp.
    static const juce::ColourGradient map = []
    {
        juce::ColourGradient m (juce::Colours::black, 0.0f, 0.0f, juce::Colours::white, 1.0f, 0.0f, false);
        m.addColour (0.35, juce::Colour (0xff3b0f24));
        m.addColour (0.6, deepPink);
        m.addColour (0.75, pink);
        m.addColour (0.9, lightPink);
        return m;
    }();
    return map.getColourAtPosition (juce::jlimit (0.0, 1.0, 1.0 - static_cast<double> (db / spectrumFloorDb)));
}

void drawSpectrogram (juce::Graphics& g, const TimeAxis& axis, const juce::AudioBuffer<float>& response, double sampleRate)
{
    drawPanelFrame (g, axis, "SPECTROGRAM  (channel average, dB below the loudest bin)");
    const auto& area = axis.area;
    constexpr int fftSize = 2048; // 43 ms at 48 kHz: fine enough in time and frequency for a tail
    // About one hop per pixel column, never below 32 samples: 168000 samples over 1094 columns
    // gives a hop of 153.
    const auto hop = std::max (32, response.getNumSamples() / area.getWidth());
    const auto spectrogram = computeSpectrogram (response, sampleRate, fftSize, hop);
    const auto topHz = std::min (highestHz, sampleRate / 2.0);
    const auto hzAt = [&] (double fractionFromBottom) { return lowestHz * std::pow (topHz / lowestHz, fractionFromBottom); };

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
    for (int px = 0; px < area.getWidth(); ++px)
    {
        // Each pixel column takes the spectrogram column nearest its time, clamped to the last
        // one.
        const auto column = std::min (spectrogram.columnsDb.size() - 1,
                                      static_cast<size_t> (std::lround (axis.time (area.getX() + px) / spectrogram.secondsPerColumn)));
        for (int py = 0; py < area.getHeight(); ++py)
        {
            // Rows are spaced logarithmically from the bottom: with a 20 kHz top, halfway up is 40
            // × √500 ≈ 894 Hz.
            const auto hz = hzAt (1.0 - (py + 0.5) / area.getHeight());
            picture.setPixelAt (px, py, heatColour (spectrogram.levelDb (column, hz)));
        }
    }
    g.drawImageAt (picture, area.getX(), area.getY());

    g.setFont (font (12.0f));
    for (double hz : { 100.0, 300.0, 1000.0, 3000.0, 10000.0 })
    {
        // Gridlines above the top frequency are skipped, such as 10 kHz when the rate is 16 kHz.
        if (hz > topHz)
            continue;
        // This inverts hzAt, so each gridline sits on the row of its frequency.
        const auto py = area.getBottom() - static_cast<float> (std::log (hz / lowestHz) / std::log (topHz / lowestHz)) * area.getHeight();
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.drawHorizontalLine (juce::roundToInt (py), static_cast<float> (area.getX()), static_cast<float> (area.getRight()));
        g.setColour (dimText);
        g.drawText (hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + "k" : juce::String (hz, 0), area.getX() - 44, juce::roundToInt (py) - 8,
                    38, 16, juce::Justification::centredRight);
    }
}
} // namespace

juce::Image drawPicture (const PictureContent& content)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (text);
    g.setFont (font (24.0f, true));
    g.drawText (content.title, left, 14, width - left - right, 30, juce::Justification::centredLeft);
    g.setColour (dimText);
    g.setFont (font (15.0f));
    g.drawText (content.subtitle, left, 46, width - left - right, 20, juce::Justification::centredLeft);
    // The headline T60 appears only when the analysis is valid.
    if (content.decay.valid)
    {
        g.setColour (lightPink);
        g.setFont (font (28.0f, true));
        g.drawText ("T60 " + juce::String (content.decay.decaySeconds, 2) + " s", width - right - 300, 14, 300, 36,
                    juce::Justification::centredRight);
    }

    const auto seconds = content.response.getNumSamples() / content.sampleRate;
    const auto plotWidth = width - left - right;
    // The panels stack with 50 px gaps that hold the label drawn above each one; the time labels
    // go under the spectrum, the bottom panel.
    const TimeAxis waveform { { left, 110, plotWidth, 220 }, seconds };
    const TimeAxis energy { { left, 380, plotWidth, 260 }, seconds };
    const TimeAxis spectrum { { left, 690, plotWidth, 250 }, seconds };

    drawWaveforms (g, waveform, content.response);
    drawDecayCurve (g, energy, content.decay, content.sampleRate, content.decaySettingSeconds);
    drawSpectrogram (g, spectrum, content.response, content.sampleRate);
    drawTimeLabels (g, spectrum);
    return image;
}

} // namespace render
