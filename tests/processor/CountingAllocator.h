#pragma once

// Counts heap allocations made on threads that ask for it. Linking
// CountingAllocator.cpp replaces the global allocation functions of the whole
// binary, so it goes only into a test executable of its own.
namespace countingallocator
{

/** False in sanitizer builds, which own the allocation functions: then
    nothing is counted and stop() returns 0. */
bool available();

/** Starts counting this thread's allocations from zero. */
void start();

/** Stops counting on this thread and returns how many allocations it made. */
int stop();

/** Counts one allocation; true when counted (the counters are live). */
bool selfTest();

} // namespace countingallocator
