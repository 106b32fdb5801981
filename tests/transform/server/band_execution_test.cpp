// Band splitting and the thread hand-off of one execution, built with ThreadSanitizer: bands
// cover the output exactly once, each band corrects with a state of its own; the object lock as
// Execute and the property setters take it: a second execution and a property change on one
// object wait for a running execution, two objects run independently.
#include "transform/dxt/band_execution.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/transform/installer_profiles.h"
#include "tests/transform/server/std_lock.h"
#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"
#include "transform/work_band.h"

namespace {

class StdThreads : public TaskThreads {
  public:
    void* Start(void (*routine)(void*), void* argument) override {
        started++;
        return new std::thread(routine, argument);
    }
    void Join(void* thread) override {
        auto* t = static_cast<std::thread*>(thread);
        t->join();
        delete t;
    }
    std::atomic<int> started{0};
};

TEST(SplitIntoBands, CoverTheOutputOnceWithMatchingInputRows) {
    struct Case {
        int32_t rows;
        uint32_t maxBands, bands;
    } cases[] = {{100, 4, 4}, {101, 4, 4}, {3, 4, 3},   {1, 4, 1}, {0, 4, 1},
                 {100, 1, 1}, {100, 9, 4}, {100, 0, 1}, {7, 2, 2}};
    for (const Case& c : cases) {
        const PixelBounds input{3, 5, 13, 5 + c.rows}, output{20, 40, 30, 40 + c.rows};
        const WorkBands bands = SplitIntoBands(input, output, c.maxBands);
        ASSERT_EQ(bands.size(), c.bands) << c.rows << " " << c.maxBands;
        int32_t next = output.top;
        for (const WorkBand& b : bands) {
            EXPECT_EQ(b.OutputBnds.top, next);
            EXPECT_EQ(b.OutputBnds.left, 20);
            EXPECT_EQ(b.OutputBnds.right, 30);
            EXPECT_EQ(b.DoBnds.top - input.top, b.OutputBnds.top - output.top);
            EXPECT_EQ(b.DoBnds.Width(), b.OutputBnds.Width());
            EXPECT_EQ(b.DoBnds.Height(), b.OutputBnds.Height());
            EXPECT_LE(b.OutputBnds.Height(), c.rows / int32_t(c.bands) + 1);
            next = b.OutputBnds.bottom;
        }
        EXPECT_EQ(next, output.bottom);
    }
}

// One object's execution: a surface pair, the profile, and the work routine of a band that
// loads its own state from the profile bytes; the settings are read as Execute reads them.
struct Execution {
    MemorySurface* in;
    MemorySurface* out;
    const std::vector<uint8_t>* profile;
    std::atomic<uint64_t>* clock;  // shared sequence for ordering checks
    uint32_t maxBands = 4;
    std::chrono::milliseconds bandTime{5};  // how long each band runs at least
    std::atomic<bool> started{false};
    uint64_t firstStart = ~0ull, lastEnd = 0;
    // The thread each band ran on, by the band's first output row.
    std::map<int32_t, std::thread::id> ranOn;
    std::mutex times;

    Execution(MemorySurface* i, MemorySurface* o, const std::vector<uint8_t>* p,
              std::atomic<uint64_t>* c)
        : in(i), out(o), profile(p), clock(c) {}

    static int32_t Settings(void* context, ExecutionSettings* settings) {
        auto* e = static_cast<Execution*>(context);
        *settings = {e->in->bounds(), e->out->bounds(), e->maxBands};
        return 0;
    }

    static int32_t Band(void* context, const WorkBand& band, const int32_t* go) {
        auto* e = static_cast<Execution*>(context);
        const uint64_t start = e->clock->fetch_add(1);
        e->started = true;
        CorrectionState state;
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[e->profile->size()]);
        std::memcpy(bytes.get(), e->profile->data(), e->profile->size());
        const bool correct = LoadProfileFromBytes(&state, std::move(bytes), e->profile->size());
        SurfaceReadCursor reader(e->in, band.DoBnds);
        SurfaceReadWriteCursor writer(e->out, band.OutputBnds);
        CorrectBandRows(&reader, &writer, uint32_t(band.DoBnds.Width()),
                        uint32_t(band.DoBnds.Height()), go, false, e->out->format(), &state,
                        correct);
        ReleaseCorrectionTables(&state);
        std::this_thread::sleep_for(e->bandTime);
        const uint64_t end = e->clock->fetch_add(1);
        std::lock_guard<std::mutex> hold(e->times);
        if (start < e->firstStart) e->firstStart = start;
        if (end > e->lastEnd) e->lastEnd = end;
        e->ranOn[band.OutputBnds.top] = std::this_thread::get_id();
        return 0;
    }
};

void Fill(MemorySurface& s) {
    uint32_t x = 17;
    for (DXSAMPLE& p : s.pixels()) {
        x = x * 1664525u + 1013904223u;
        std::memcpy(&p, &x, 4);
        p = Premultiply(p);
    }
}

MemorySurface OneThreadResult(const MemorySurface& in, const std::vector<uint8_t>& profile) {
    MemorySurface input = in, out(in.width(), in.height(), DXPF_PMARGB32);
    std::atomic<uint64_t> clock{0};
    Execution e(&input, &out, &profile, &clock);
    EXPECT_EQ(
        RunBands(SplitIntoBands(input.bounds(), out.bounds(), 1), nullptr, Execution::Band, &e), 0);
    return out;
}

// Four bands run on four threads: the caller's, which takes the last band instead of waiting,
// and three started for the others.
TEST(RunBands, FourBandsOnFourThreadsGiveTheOneThreadResult) {
    const std::vector<uint8_t> profile = InstallerDefaultProfile(false);
    MemorySurface in(64, 50, DXPF_PMARGB32), out(64, 50, DXPF_PMARGB32);
    Fill(in);
    std::atomic<uint64_t> clock{0};
    Execution e(&in, &out, &profile, &clock);
    StdThreads threads;
    StdLock lock;
    EXPECT_EQ(
        ExecuteInBands(lock, nullptr, nullptr, &threads, Execution::Settings, Execution::Band, &e),
        0);
    EXPECT_EQ(threads.started.load(), 3);
    EXPECT_TRUE(out.pixels() == OneThreadResult(in, profile).pixels());
    const std::thread::id caller = std::this_thread::get_id();
    ASSERT_EQ(e.ranOn.size(), 4u);
    const std::set<std::thread::id> others = {e.ranOn[0], e.ranOn[12], e.ranOn[25]};
    EXPECT_EQ(e.ranOn[37], caller);
    EXPECT_EQ(others.size(), 3u);
    EXPECT_EQ(others.count(caller), 0u);

    // A single band runs on the caller's thread.
    StdThreads none;
    e.maxBands = 1;
    EXPECT_EQ(
        ExecuteInBands(lock, nullptr, nullptr, &none, Execution::Settings, Execution::Band, &e), 0);
    EXPECT_EQ(none.started.load(), 0);
}

TEST(RunBands, FirstFailureInBandOrderIsTheResultAndOtherBandsStillRun) {
    std::atomic<int> ran{0};
    struct Ctx {
        std::atomic<int>* ran;
    } ctx{&ran};
    const auto routine = [](void* c, const WorkBand& b, const int32_t*) -> int32_t {
        static_cast<Ctx*>(c)->ran->fetch_add(1);
        return b.OutputBnds.top >= 50 ? int32_t(0x80004005u - b.OutputBnds.top) : 0;
    };
    StdThreads threads;
    const auto bands = SplitIntoBands({0, 0, 1, 100}, {0, 0, 1, 100}, 4);
    EXPECT_EQ(RunBands(bands, &threads, routine, &ctx), int32_t(0x80004005u - 50));
    EXPECT_EQ(ran.load(), 4);
}

// A band whose routine throws, on the caller's thread or a started one, or a thread whose start
// throws: RunBands returns, never throws, and only once every band has ended; the thrower's
// failure code is the result, and a band whose thread could not start runs on the caller's.
TEST(RunBands, AnExceptionFailsItsOwnBandAndEveryThreadIsJoinedFirst) {
    class StartThrows : public StdThreads {
      public:
        int throwAt = -1;  // the Start call that throws, counted from 0
        void* Start(void (*routine)(void*), void* argument) override {
            if (calls++ == throwAt) throw std::system_error(EAGAIN, std::generic_category());
            return StdThreads::Start(routine, argument);
        }
        int calls = 0;
    };
    struct Ctx {
        int32_t throwingTop;  // the band that throws, by its first row
        bool outOfMemory;
        std::atomic<int> ended{0};
    };
    const auto routine = [](void* c, const WorkBand& b, const int32_t*) -> int32_t {
        Ctx* ctx = static_cast<Ctx*>(c);
        if (b.OutputBnds.top == ctx->throwingTop) {
            ctx->ended++;
            if (ctx->outOfMemory) throw std::bad_alloc();
            throw std::runtime_error("band");
        }
        // Long enough that the throwing band is done well before.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ctx->ended++;
        return 0;
    };
    const struct Case {
        const char* what;
        int32_t throwingTop;
        bool outOfMemory;
        int startThrowsAt;
        int32_t result;
        int started;
    } cases[] = {
        {"caller's band throws", 75, false, -1, int32_t(0x80004005u), 3},
        {"started band runs out of memory", 25, true, -1, int32_t(0x8007000Eu), 3},
        {"second start throws", -1, false, 1, 0, 2},
    };
    const auto bands = SplitIntoBands({0, 0, 1, 100}, {0, 0, 1, 100}, 4);
    for (const Case& c : cases) {
        Ctx ctx{c.throwingTop, c.outOfMemory};
        StartThrows threads;
        threads.throwAt = c.startThrowsAt;
        int32_t result = 1;
        try {
            result = RunBands(bands, &threads, routine, &ctx);
        } catch (...) {
            ADD_FAILURE() << c.what << ": an exception left RunBands";
        }
        EXPECT_EQ(ctx.ended.load(), 4) << c.what << ": returned before every band ended";
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(threads.started.load(), c.started) << c.what;
    }
}

// While one execution runs, a second execution and a threshold change on the same object wait
// for its last band to end; on another object (another lock) they do not have to.
TEST(ObjectLock, ASecondExecutionAndAPropertyChangeWaitForARunningExecution) {
    const std::vector<uint8_t> profile = InstallerDefaultProfile(false);
    MemorySurface in(32, 40, DXPF_PMARGB32);
    Fill(in);
    const MemorySurface expected = OneThreadResult(in, profile);
    for (bool sameObject : {true, false}) {
        MemorySurface outA(32, 40, DXPF_PMARGB32), outB(32, 40, DXPF_PMARGB32);
        std::atomic<uint64_t> clock{0};
        Execution a(&in, &outA, &profile, &clock), b(&in, &outB, &profile, &clock);
        a.bandTime = std::chrono::milliseconds(60);
        StdLock lockA, lockB;
        ObjectLock& other = sameObject ? static_cast<ObjectLock&>(lockA) : lockB;
        uint8_t threshold = 255;
        uint32_t generation = 1;
        uint64_t stored = 0;
        StdThreads threads;
        std::thread first([&] {
            ExecuteInBands(lockA, nullptr, nullptr, &threads, Execution::Settings, Execution::Band,
                           &a);
        });
        while (!a.started) std::this_thread::yield();
        std::thread second([&] {
            ExecuteInBands(other, nullptr, nullptr, &threads, Execution::Settings, Execution::Band,
                           &b);
        });
        std::thread change([&] {
            StoreSetting(other, &threshold, uint8_t(7), &generation);
            stored = clock.fetch_add(1);
        });
        first.join();
        second.join();
        change.join();
        EXPECT_TRUE(outA.pixels() == expected.pixels());
        EXPECT_TRUE(outB.pixels() == expected.pixels());
        EXPECT_EQ(threshold, 7);
        EXPECT_EQ(generation, 2u);
        if (!sameObject) continue;
        EXPECT_LT(a.lastEnd, b.firstStart) << "the second execution ran during the first";
        EXPECT_LT(a.lastEnd, stored) << "the threshold changed during the execution";
    }
}

}  // namespace
