// How one execution of a transform is split into work bands and handed to threads: up to four
// bands at once, one of them on the caller's thread and the others on threads of their own.
// Portable: no Windows header; threads and the object lock come through the two small interfaces
// below, whose Win32 versions use CreateThread and a critical section (dxt_threads_win32.h).
#pragma once

#include <cstdint>
#include <vector>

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

// The object lock that Setup, Execute and the property setters hold.
class ObjectLock {
  public:
    virtual ~ObjectLock() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class ObjectLockHolder {
  public:
    explicit ObjectLockHolder(ObjectLock& lock) : lock_(lock) { lock_.Lock(); }
    ~ObjectLockHolder() { lock_.Unlock(); }
    ObjectLockHolder(const ObjectLockHolder&) = delete;
    ObjectLockHolder& operator=(const ObjectLockHolder&) = delete;

  private:
    ObjectLock& lock_;
};

// The work routine of one band: a result code (negative: failure) and a continue flag that
// stays non-zero while the execution is to go on.
using BandRoutine = int32_t (*)(void* context, const WorkBand& band, const int32_t* continueFlag);

// Horizontal bands of equal height (within a row) covering output exactly once, each with the
// input rows at the same offset from input's top-left corner; input and output have the same
// size. min(maxBands, kMaxImageBands, rows) bands, at least one (an empty output gives one
// empty band).
std::vector<WorkBand> SplitIntoBands(const PixelBounds& input, const PixelBounds& output,
                                     uint32_t maxBands);

// Runs every band: a single band on the caller's thread; of several, the last on the caller's
// thread and each other one on a thread of its own (one that cannot be started runs on the
// caller's thread too). The result is the first failure in band order, else 0.
int32_t RunBands(const std::vector<WorkBand>& bands, TaskThreads* threads, BandRoutine routine,
                 void* context);

// Execute's core: under the object lock, split and run.
int32_t ExecuteInBands(ObjectLock& lock, const PixelBounds& input, const PixelBounds& output,
                       uint32_t maxBands, TaskThreads* threads, BandRoutine routine, void* context);
