#include "transform/dxt/band_execution.h"

namespace {

struct BandRun {
    const WorkBand* band;
    BandRoutine routine;
    void* context;
    int32_t continueFlag;
    int32_t result;
    void* thread;
};

void RunOne(void* argument) {
    BandRun* run = static_cast<BandRun*>(argument);
    run->result = run->routine(run->context, *run->band, &run->continueFlag);
}

}  // namespace

std::vector<WorkBand> SplitIntoBands(const PixelBounds& input, const PixelBounds& output,
                                     uint32_t maxBands) {
    const int64_t rows = output.Height();
    uint32_t count = maxBands < kMaxImageBands ? maxBands : kMaxImageBands;
    if (int64_t(count) > rows) count = uint32_t(rows);
    if (count == 0) count = 1;
    std::vector<WorkBand> bands(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t from = int32_t(rows * i / count), to = int32_t(rows * (i + 1) / count);
        bands[i].OutputBnds = {output.left, output.top + from, output.right, output.top + to};
        bands[i].DoBnds = {input.left, input.top + from, input.left + output.Width(),
                           input.top + to};
    }
    return bands;
}

int32_t RunBands(const std::vector<WorkBand>& bands, TaskThreads* threads, BandRoutine routine,
                 void* context) {
    std::vector<BandRun> runs(bands.size());
    for (size_t i = 0; i < bands.size(); ++i)
        runs[i] = {&bands[i], routine, context, 1, 0, nullptr};
    if (runs.size() == 1 || !threads) {
        for (BandRun& run : runs) RunOne(&run);
    } else {
        for (BandRun& run : runs) run.thread = threads->Start(RunOne, &run);
        for (BandRun& run : runs)
            if (!run.thread) RunOne(&run);
        for (BandRun& run : runs)
            if (run.thread) threads->Join(run.thread);
    }
    for (const BandRun& run : runs)
        if (run.result < 0) return run.result;
    return 0;
}

int32_t ExecuteInBands(ObjectLock& lock, const PixelBounds* clip, const PixelPoint* placement,
                       TaskThreads* threads, SettingsRoutine settings, BandRoutine routine,
                       void* context) {
    ObjectLockHolder hold(lock);
    ExecutionSettings read;
    const int32_t result = settings(context, &read);
    if (result < 0) return result;
    const PixelBounds& in = read.input;
    const PixelBounds& out = read.output;
    PixelBounds from = clip ? *clip : in;
    if (from.left < in.left) from.left = in.left;
    if (from.top < in.top) from.top = in.top;
    if (from.right > in.right) from.right = in.right;
    if (from.bottom > in.bottom) from.bottom = in.bottom;
    const int32_t dx = (placement ? placement->x : 0) - from.left;
    const int32_t dy = (placement ? placement->y : 0) - from.top;
    PixelBounds to = {from.left + dx, from.top + dy, from.right + dx, from.bottom + dy};
    if (to.left < out.left) to.left = out.left;
    if (to.top < out.top) to.top = out.top;
    if (to.right > out.right) to.right = out.right;
    if (to.bottom > out.bottom) to.bottom = out.bottom;
    if (to.right < to.left) to.right = to.left;
    if (to.bottom < to.top) to.bottom = to.top;
    from = {to.left - dx, to.top - dy, to.right - dx, to.bottom - dy};
    return RunBands(SplitIntoBands(from, to, read.maxBands), threads, routine, context);
}
