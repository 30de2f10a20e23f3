/*
 * Gives tests read-only views of a VornaProcessor's private audio state through pointers and
 * references to its members, so each reading shows the processor's current state rather than a
 * copy.
 */
#pragma once

#include "processor/PluginProcessor.h"

#include <array>

/** Read-only access to the processor's private audio state, for tests. */
struct VornaProcessorProbe
{
    /* Held by reference, so the processor must outlive the probe. */
    const VornaProcessor& processor;

    std::array<const std::vector<float>*, 4> workArrays() const
    {
        return { &processor.monoIn, &processor.detector, &processor.wetLeft, &processor.wetRight };
    }
    std::array<const kd::LinearRamp*, 3> ramps() const { return { &processor.widthRamp, &processor.dryGain, &processor.wetGain }; }
    double sampleRate() const { return processor.currentSampleRate; }
    const kd::Vorna& engine() const { return processor.engine; }
    const kd::TailControl& tail() const { return processor.tail; }
};
