/*
 * computeSpectrogram slides a Hann window along the average of all channels, one frame every
 * hopSamples, transforms each frame with the local radix-2 fft and keeps the power of bins 0 to
 * fftSize/2 in dB. Only after every column is stored does it shift all values so the loudest bin
 * of the whole signal reads 0 dB. levelDb later reads one column at any frequency by interpolating
 * linearly between the two nearest bins. fftSize must be a power of two, because fft only handles
 * that case.
 */
#include "apps/render/Sonogram.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace render
{
namespace
{
/** In-place iterative radix-2 FFT; the size is a power of two. Small and slow
    enough for a picture; the shared code carries no FFT of its own. */
void fft (std::vector<std::complex<double>>& data)
{
    const auto n = data.size();
    // Bit-reversal reorder: j holds i with its bits reversed, advanced by carrying from the top
    // bit down. Swapping only when i < j exchanges each pair once.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // Butterfly stages of length 2, 4, up to n; w steps through the twiddle factors
    // exp(-2πik/length).
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = -2.0 * juce::MathConstants<double>::pi / static_cast<double> (length);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}
} // namespace

float Spectrogram::levelDb (size_t column, double hz) const
{
    const auto& bins = columnsDb[column];
    // For example, 1000 Hz with fftSize 1024 at 48000 Hz falls at bin 21.33, which reads a third
    // of the way from bin 21 to bin 22. Positions past the last bin are clamped to it.
    const auto position = juce::jlimit (0.0, static_cast<double> (bins.size() - 1), hz * fftSize / sampleRate);
    const auto below = static_cast<size_t> (position);
    // Clamped so that a position on the last bin reads that bin twice and never past the end.
    const auto above = std::min (below + 1, bins.size() - 1);
    const auto fraction = static_cast<float> (position - static_cast<double> (below));
    return bins[below] + (bins[above] - bins[below]) * fraction;
}

Spectrogram computeSpectrogram (const juce::AudioBuffer<float>& signal, double sampleRate, int fftSize, int hopSamples)
{
    Spectrogram result;
    result.fftSize = fftSize;
    result.sampleRate = sampleRate;
    // For example, a hop of 512 at 48 kHz gives about 0.0107 s per column.
    result.secondsPerColumn = hopSamples / sampleRate;

    const auto length = signal.getNumSamples();
    const auto channels = signal.getNumChannels();
    // With real input, the bins above fftSize/2 mirror the lower ones, so they are dropped.
    const auto bins = static_cast<size_t> (fftSize / 2 + 1);
    std::vector<double> window (static_cast<size_t> (fftSize));
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * static_cast<double> (i) / fftSize);

    // Stands in for log10(0), which would be minus infinity for a bin with zero power.
    constexpr double silenceDb = -300.0;
    double loudest = silenceDb;
    std::vector<std::complex<double>> frame (static_cast<size_t> (fftSize));
    for (int centre = 0; centre < length; centre += hopSamples)
    {
        for (int i = 0; i < fftSize; ++i)
        {
            // Each frame is centred on sample `centre`. Samples outside the signal count as zero,
            // so the first frame is half zeros.
            const auto at = centre - fftSize / 2 + i;
            double x = 0.0;
            if (at >= 0 && at < length)
                for (int ch = 0; ch < channels; ++ch)
                    x += signal.getSample (ch, at);
            frame[static_cast<size_t> (i)] = { x / std::max (1, channels) * window[static_cast<size_t> (i)], 0.0 };
        }
        fft (frame);

        std::vector<float> column (bins);
        for (size_t k = 0; k < bins; ++k)
        {
            const auto power = std::norm (frame[k]);
            const auto db = power > 0.0 ? 10.0 * std::log10 (power) : silenceDb;
            loudest = std::max (loudest, db);
            column[k] = static_cast<float> (db);
        }
        result.columnsDb.push_back (std::move (column));
    }

    // The loudest value is known only once every column is done. If every bin was silent, loudest
    // stays at -300 and all values become 0.
    for (auto& column : result.columnsDb)
        for (auto& db : column)
            db -= static_cast<float> (loudest);
    return result;
}

} // namespace render
