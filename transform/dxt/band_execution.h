// How one execution of a transform is placed, split into work bands and handed to threads: up
// to four bands at once, one of them on the caller's thread and the others on threads of their
// own; all of it under the object lock, which property setters take too. Portable: no Windows
// header; the Win32 base (dxt_base.cpp) runs its Execute through ExecuteInBands with CreateThread
// and the object's critical section, the native tests with std::thread and a mutex.
#pragma once

#include <cstdint>

#include "transform/com/object_lock.h"
#include "transform/dxt/memory_surface.h"

constexpr uint32_t kMaxImageBands = 4;

// One band: the rows it reads from the input and the matching rows of the output (same size).
struct WorkBand {
    PixelBounds DoBnds;
    PixelBounds OutputBnds;
};

// Starts routine(argument) on a thread of its own; Join waits for it and lets the thread go.
class TaskThreads {
  public:
    virtual ~TaskThreads() = default;
    // Null when no thread could be started: the caller then runs the routine itself.
    virtual void* Start(void (*routine)(void*), void* argument) = 0;
    virtual void Join(void* thread) = 0;
};

// The work routine of one band: a result code (negative: failure) and a continue flag that
// stays non-zero while the execution is to go on.
using BandRoutine = int32_t (*)(void* context, const WorkBand& band, const int32_t* continueFlag);

// The bands of one execution, held without allocating (an execution cannot run out of memory
// before its bands do).
struct WorkBands {
    WorkBand band[kMaxImageBands];
    uint32_t count = 0;

    uint32_t size() const { return count; }
    const WorkBand& operator[](uint32_t i) const { return band[i]; }
    const WorkBand* begin() const { return band; }
    const WorkBand* end() const { return band + count; }
};

// Horizontal bands of equal height (within a row) covering output exactly once, each with the
// input rows at the same offset from input's top-left corner; input and output have the same
// size. min(maxBands, kMaxImageBands, rows) bands, at least one (an empty output gives one
// empty band).
WorkBands SplitIntoBands(const PixelBounds& input, const PixelBounds& output, uint32_t maxBands);

// Runs every band: a single band on the caller's thread; of several, the last on the caller's
// thread and each other one on a thread of its own (one that cannot be started, or whose Start
// throws, runs on the caller's thread too). A band whose routine throws fails with
// E_OUTOFMEMORY (0x8007000E) for std::bad_alloc, else E_FAIL (0x80004005). Returns once every
// started thread is joined, with the first failure in band order, else 0.
int32_t RunBands(const WorkBands& bands, TaskThreads* threads, BandRoutine routine, void* context);

// A point in pixels.
struct PixelPoint {
    int32_t x = 0, y = 0;
};

// What an execution reads of its object under the object lock: the bounds of its input and its
// output, and how many bands it may use.
struct ExecutionSettings {
    PixelBounds input, output;
    uint32_t maxBands = 1;
};
// Fills the settings; a negative result (no surfaces, bounds that cannot be read) ends the
// execution with it.
using SettingsRoutine = int32_t (*)(void* context, ExecutionSettings* settings);

// Execute's core: under the object lock for its whole run, reads the settings, places the clip
// (input pixels; null: the whole input; cut to the input) with its corner at placement in the
// output (null: 0,0), what falls outside the output cut from both, splits it into bands and runs
// them. A clip that leaves nothing to draw (empty, outside the input, or placed wholly outside
// the output) is refused with E_INVALIDARG (0x80070057) before any band runs.
int32_t ExecuteInBands(ObjectLock& lock, const PixelBounds* clip, const PixelPoint* placement,
                       TaskThreads* threads, SettingsRoutine settings, BandRoutine routine,
                       void* context);
