#include "transform/dxt/band_execution.h"

#include <algorithm>
#include <new>

namespace {

struct BandRun {
    const WorkBand* band;
    BandRoutine routine;
    void* context;
    int32_t continueFlag;
    int32_t result;
    void* thread;
};

// E_INVALIDARG.
constexpr int32_t kNothingToDraw = int32_t(0x80070057);
// What a band that ends in an exception gives: E_OUTOFMEMORY for a failed allocation, else
// E_FAIL.
constexpr int32_t kBandOutOfMemory = int32_t(0x8007000E);
constexpr int32_t kBandFailed = int32_t(0x80004005);

// Where the clip lands in the output: the clip's part inside the input (from) and its place in
// the output (to), what falls outside the output cut from both. In 64 bits, so that no bounds or
// placement overflow; false when nothing is left.
bool PlaceClip(const PixelBounds& input, const PixelBounds& output, const PixelBounds* clip,
               const PixelPoint* placement, PixelBounds* from, PixelBounds* to) {
    const PixelBounds c = clip ? *clip : input;
    const int64_t left = std::max(c.left, input.left), top = std::max(c.top, input.top);
    const int64_t right = std::min(c.right, input.right), bottom = std::min(c.bottom, input.bottom);
    if (left >= right || top >= bottom) return false;
    const int64_t dx = (placement ? placement->x : 0) - left;
    const int64_t dy = (placement ? placement->y : 0) - top;
    const int64_t toLeft = std::max(left + dx, int64_t(output.left));
    const int64_t toTop = std::max(top + dy, int64_t(output.top));
    const int64_t toRight = std::min(right + dx, int64_t(output.right));
    const int64_t toBottom = std::min(bottom + dy, int64_t(output.bottom));
    if (toLeft >= toRight || toTop >= toBottom) return false;
    // Inside the output, and less the offset inside the input: both fit in 32 bits.
    *to = {int32_t(toLeft), int32_t(toTop), int32_t(toRight), int32_t(toBottom)};
    *from = {int32_t(toLeft - dx), int32_t(toTop - dy), int32_t(toRight - dx),
             int32_t(toBottom - dy)};
    return true;
}

// No exception leaves a band: on a started thread it would end the process, and on the
// caller's thread it would leave RunBands before the other bands' threads are joined, while they
// still use its frame.
void RunOne(void* argument) noexcept {
    BandRun* run = static_cast<BandRun*>(argument);
    try {
        run->result = run->routine(run->context, *run->band, &run->continueFlag);
    } catch (const std::bad_alloc&) {
        run->result = kBandOutOfMemory;
    } catch (...) {
        run->result = kBandFailed;
    }
}

// A thread that cannot be started, for whatever reason, leaves its band to the caller.
void* StartBand(TaskThreads* threads, BandRun* run) noexcept {
    try {
        return threads->Start(RunOne, run);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

WorkBands SplitIntoBands(const PixelBounds& input, const PixelBounds& output, uint32_t maxBands) {
    const int64_t rows = output.Height();
    uint32_t count = maxBands < kMaxImageBands ? maxBands : kMaxImageBands;
    if (int64_t(count) > rows) count = uint32_t(rows);
    if (count == 0) count = 1;
    WorkBands bands;
    bands.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t from = rows * i / count, to = rows * (i + 1) / count;
        bands.band[i].OutputBnds = {output.left, int32_t(output.top + from), output.right,
                                    int32_t(output.top + to)};
        bands.band[i].DoBnds = {input.left, int32_t(input.top + from),
                                int32_t(input.left + output.Width()), int32_t(input.top + to)};
    }
    return bands;
}

int32_t RunBands(const WorkBands& bands, TaskThreads* threads, BandRoutine routine, void* context) {
    BandRun runs[kMaxImageBands];
    const uint32_t count = bands.size();
    for (uint32_t i = 0; i < count; ++i) runs[i] = {&bands[i], routine, context, 1, 0, nullptr};
    if (count == 1 || !threads) {
        for (uint32_t i = 0; i < count; ++i) RunOne(&runs[i]);
    } else {
        // The last band runs on the caller's thread, which is running already and would only
        // wait: every thread that has to be made and woken first starts its band late (0.1 to
        // several ms each on a shared virtual machine).
        for (uint32_t i = 0; i + 1 < count; ++i) runs[i].thread = StartBand(threads, &runs[i]);
        for (uint32_t i = 0; i < count; ++i)
            if (!runs[i].thread) RunOne(&runs[i]);
        for (uint32_t i = 0; i < count; ++i)
            if (runs[i].thread) threads->Join(runs[i].thread);
    }
    for (uint32_t i = 0; i < count; ++i)
        if (runs[i].result < 0) return runs[i].result;
    return 0;
}

int32_t ExecuteInBands(ObjectLock& lock, const PixelBounds* clip, const PixelPoint* placement,
                       TaskThreads* threads, SettingsRoutine settings, BandRoutine routine,
                       void* context) {
    ObjectLockHolder hold(lock);
    ExecutionSettings read;
    const int32_t result = settings(context, &read);
    if (result < 0) return result;
    PixelBounds from, to;
    if (!PlaceClip(read.input, read.output, clip, placement, &from, &to)) return kNothingToDraw;
    return RunBands(SplitIntoBands(from, to, read.maxBands), threads, routine, context);
}
