// The whole processBlock as a host calls it: 48 kHz, stereo, block 512, one
// benchmark per tail mode. Reports nanoseconds per stereo frame.
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Each run builds a fresh processor, sets the tail mode from the argument (0, 1 or 2) and prepares
// it at 48 kHz with block 512.
void processBlockPerTailMode (benchmark::State& state)
{
    VornaProcessor processor;
    auto* mode = processor.apvts.getParameter ("tailMode");
    // The parameter expects a normalised value, so the plain mode index is converted first.
    mode->setValueNotifyingHost (mode->convertTo0to1 ((float)state.range (0)));
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    juce::AudioBuffer<float> input (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (c, i, random.nextFloat() - 0.5f);

    for (auto _ : state)
    {
        // processBlock overwrites the buffer in place, so the fixed noise is copied in before each
        // call and every iteration sees the same input.
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto frames = (double)state.iterations() * blockSize;
    // A rate of frames per 1e9 seconds, inverted, reads as nanoseconds per frame.
    state.counters["ns_per_frame"] = benchmark::Counter (frames / 1.0e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio per second of processing.
    state.counters["realtime_factor"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    state.SetLabel (mode->getCurrentValueAsText().toStdString());
}
} // namespace

BENCHMARK (processBlockPerTailMode)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // JUCE is initialised before any processor is built and stays so while all benchmarks run.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
