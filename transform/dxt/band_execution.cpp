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
        // The last band runs on the caller's thread, which is running already and would only
        // wait: every thread that has to be made and woken first starts its band late (0.1 to
        // several ms each on a shared virtual machine).
        for (size_t i = 0; i + 1 < runs.size(); ++i)
            runs[i].thread = threads->Start(RunOne, &runs[i]);
        for (BandRun& run : runs)
            if (!run.thread) RunOne(&run);
        for (BandRun& run : runs)
            if (run.thread) threads->Join(run.thread);
    }
    for (const BandRun& run : runs)
        if (run.result < 0) return run.result;
    return 0;
}

int32_t ExecuteInBands(ObjectLock& lock, const PixelBounds& input, const PixelBounds& output,
                       uint32_t maxBands, TaskThreads* threads, BandRoutine routine,
                       void* context) {
    ObjectLockHolder hold(lock);
    return RunBands(SplitIntoBands(input, output, maxBands), threads, routine, context);
}
