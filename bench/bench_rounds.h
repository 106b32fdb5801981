// What the two benchmarks share. Contenders take turns, round after round; every contender
// handles the same rows, the whole image, in every round, and keeps its best round, so that a
// shared machine's load falls on all alike and none runs from a cache that another one has just
// filled. Bands are handed to threads as an execution hands them (SplitIntoBands, RunBands), and
// each band's processor time is taken, so that four bands' speed-up over one can be taken apart:
// the processor time they spend per pixel (more when four share the memory, or a core), how
// evenly they share the work, and how long they wait for a processor (the threads' start, the
// machine's other load). Two pairs of contenders show what the machine gives four bands in the
// same run: the same work with its rows in the cache, and the row copies alone.
#pragma once

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"
#include "transform/correction/row_correction.h"
#include "transform/dxt/band_execution.h"

namespace bench {

// Processor time of the calling thread, in seconds.
inline double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The processor time of each band of one run; bands add theirs from their own threads.
class BandTimes {
  public:
    void Add(double seconds) {
        const uint32_t at = count_.fetch_add(1);
        if (at < kMaxImageBands) seconds_[at] = seconds;
    }
    uint32_t Count() const { return std::min(count_.load(), kMaxImageBands); }
    double Sum() const {
        double sum = 0;
        for (uint32_t i = 0; i < Count(); ++i) sum += seconds_[i];
        return sum;
    }
    double Longest() const {
        double longest = 0;
        for (uint32_t i = 0; i < Count(); ++i) longest = std::max(longest, seconds_[i]);
        return longest;
    }

  private:
    double seconds_[kMaxImageBands] = {};
    std::atomic<uint32_t> count_{0};
};

struct Contender {
    std::string name;
    // The whole image, once; contenders that run in bands add each band's processor time.
    std::function<void(BandTimes*)> run;
    // The best round: its wall time, and its bands' processor time, summed and the longest.
    double best = 1e30;
    double bandSum = 0, bandLongest = 0;
    uint32_t bands = 0;
};

inline double Seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void RunRounds(std::vector<Contender>& contenders, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (Contender& c : contenders) {
            BandTimes times;
            const double wall = Seconds([&] { c.run(&times); });
            if (wall >= c.best) continue;
            c.best = wall;
            c.bandSum = times.Sum();
            c.bandLongest = times.Longest();
            c.bands = times.Count();
        }
    }
}

inline const Contender& Named(const std::vector<Contender>& contenders, const std::string& name) {
    for (const Contender& c : contenders)
        if (c.name == name) return c;
    std::fprintf(stderr, "no contender named %s\n", name.c_str());
    std::exit(2);
}

// How fast a is against b: b's best time over a's.
inline void PrintRatio(const std::vector<Contender>& contenders, const std::string& label,
                       const std::string& a, const std::string& b) {
    std::printf("%-52s %6.2fx\n", label.c_str(),
                Named(contenders, b).best / Named(contenders, a).best);
}

// Several bands against one band on the same rows, taken apart into factors whose product is the
// speed-up: the count of bands, the processor time per pixel (one band's over the bands' sum),
// the balance (the bands' sum over the count times the longest band), the longest band's share
// of the wall time on a processor, over the one band's share of its own.
inline void PrintSpeedUp(const std::vector<Contender>& contenders, const std::string& label,
                         const std::string& several, const std::string& one) {
    const Contender& n = Named(contenders, several);
    const Contender& o = Named(contenders, one);
    std::printf("%-52s %6.2fx = %u x %.2f x %.2f x %.2f / %.2f\n", label.c_str(), o.best / n.best,
                n.bands, o.bandSum / n.bandSum, n.bandSum / (n.bands * n.bandLongest),
                n.bandLongest / n.best, o.bandSum / o.best);
}

inline void PrintSpeedUpLegend() {
    std::printf(
        "(speed-up = bands x processor time per pixel, one band's over the bands' x balance of\n"
        " the bands x the longest band's share of the wall time on a processor / one band's)\n");
}

// The machine's load average (1, 5 and 15 minutes), as the system reports it.
inline std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return f ? one + " " + five + " " + fifteen : "unknown";
}

class StdThreads : public TaskThreads {
  public:
    void* Start(void (*routine)(void*), void* argument) override {
        return new std::thread(routine, argument);
    }
    void Join(void* thread) override {
        auto* t = static_cast<std::thread*>(thread);
        t->join();
        delete t;
    }
};

// rows(y0, y1) for each band of an image of that many rows, handed to threads as an execution
// hands its bands; each band adds its processor time to times.
inline void InBands(uint32_t bands, int32_t height, BandTimes* times,
                    const std::function<void(int, int)>& rows) {
    struct Context {
        BandTimes* times;
        const std::function<void(int, int)>* rows;
    } context{times, &rows};
    const PixelBounds all{0, 0, 1, height};
    StdThreads threads;
    RunBands(
        SplitIntoBands(all, all, bands), &threads,
        [](void* argument, const WorkBand& band, const int32_t*) {
            const Context* c = static_cast<const Context*>(argument);
            const double start = ThreadSeconds();
            (*c->rows)(band.DoBnds.top, band.DoBnds.bottom);
            c->times->Add(ThreadSeconds() - start);
            return int32_t(0);
        },
        &context);
}

// Rows y0..y1 of 32-bit samples as the work routine handles them: unpack into a row buffer,
// correct, write back.
template <typename Correct>
void CorrectRows(const uint8_t* in, uint8_t* out, size_t width, int y0, int y1,
                 const Correct& correct) {
    const size_t rowBytes = 4 * width;
    std::unique_ptr<uint8_t[]> row(new uint8_t[rowBytes]);
    for (int y = y0; y < y1; ++y) {
        std::memcpy(row.get(), in + rowBytes * y, rowBytes);
        correct(row.get());
        std::memcpy(out + rowBytes * y, row.get(), rowBytes);
    }
}

inline bool LoadState(const std::vector<uint8_t>& profile, CorrectionState* state) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[profile.size()]);
    std::memcpy(bytes.get(), profile.data(), profile.size());
    return LoadProfileFromBytes(state, std::move(bytes), profile.size());
}

// The row path over the image's rows in one band on the caller's thread, or in four bands as an
// execution runs them, each band with a correction state of its own.
inline void AddRowPath(std::vector<Contender>& contenders, const std::string& name, uint32_t bands,
                       const std::vector<uint8_t>& profile, const uint8_t* in, uint8_t* out,
                       size_t width, int32_t height) {
    contenders.push_back({name, [=, &profile](BandTimes* times) {
                              InBands(bands, height, times, [&](int y0, int y1) {
                                  CorrectionState state;
                                  if (!LoadState(profile, &state)) return;
                                  CorrectRows(in, out, width, y0, y1, [&](uint8_t* row) {
                                      CorrectSampleRow(&state, row, width);
                                  });
                                  ReleaseCorrectionTables(&state);
                              });
                          }});
}

const char* const kComputeOne = "(rows in the cache, one band)";
const char* const kComputeFour = "(rows in the cache, four bands)";
const char* const kCopiesOne = "(row copies only, one band)";
const char* const kCopiesFour = "(row copies only, four bands)";

// The two pairs that show what the machine gives four bands, in one band and in four: "rows in
// the cache" does the row path's work (copy in, correct, copy out) on as many rows as the image
// has, but each band on its own first four rows over and over, so that it makes no memory
// traffic; "row copies only" makes the row path's two copies of every row of the image (input to
// row buffer, row buffer to output) and corrects nothing.
inline void AddMachinePairs(std::vector<Contender>& contenders, const std::vector<uint8_t>& profile,
                            const uint8_t* in, uint8_t* out, size_t width, int32_t height) {
    for (uint32_t bands : {1u, 4u}) {
        contenders.push_back(
            {bands == 1 ? kComputeOne : kComputeFour, [=, &profile](BandTimes* times) {
                 InBands(bands, height, times, [&](int y0, int y1) {
                     CorrectionState state;
                     if (!LoadState(profile, &state)) return;
                     for (int y = y0; y < y1; y += 4) {
                         CorrectRows(in, out, width, y0, y0 + std::min(4, y1 - y),
                                     [&](uint8_t* row) { CorrectSampleRow(&state, row, width); });
                     }
                     ReleaseCorrectionTables(&state);
                 });
             }});
        contenders.push_back({bands == 1 ? kCopiesOne : kCopiesFour, [=](BandTimes* times) {
                                  InBands(bands, height, times, [&](int y0, int y1) {
                                      CorrectRows(in, out, width, y0, y1, [](uint8_t*) {});
                                  });
                              }});
    }
}

// The speed-up of the real pair, then of the machine's two pairs, and the load around the rounds.
inline void PrintSpeedUps(const std::vector<Contender>& contenders, const std::string& label,
                          const std::string& several, const std::string& one,
                          const std::string& loadBefore, const std::string& loadAfter) {
    PrintSpeedUpLegend();
    PrintSpeedUp(contenders, label, several, one);
    PrintSpeedUp(contenders, "  the same work with its rows in the cache", kComputeFour,
                 kComputeOne);
    PrintSpeedUp(contenders, "  the row copies alone", kCopiesFour, kCopiesOne);
    std::printf("load average before and after the rounds: %s, %s\n", loadBefore.c_str(),
                loadAfter.c_str());
}

}  // namespace bench
