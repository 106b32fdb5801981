// What the two benchmarks share. Contenders take turns, round after round, and every contender
// handles the same rows, the whole image, in every round; each keeps its best round, so that a
// shared machine's load falls on all alike and none of them runs from a cache that another one
// has just filled. Bands are handed to threads as an execution hands them (SplitIntoBands,
// RunBands). Two pairs of contenders tell how much of four bands' speed-up this machine can
// give at all, measured in the same run: the correction without memory traffic, and the work
// routine's memory traffic without the correction.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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

struct Contender {
    std::string name;
    std::function<void()> run;  // the whole image, once
    double best = 1e30;         // seconds
};

inline double Seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void RunRounds(std::vector<Contender>& contenders, int rounds) {
    for (int round = 0; round < rounds; ++round)
        for (Contender& c : contenders) c.best = std::min(c.best, Seconds(c.run));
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
// hands its bands.
inline void InBands(uint32_t bands, int32_t height, const std::function<void(int, int)>& rows) {
    const PixelBounds all{0, 0, 1, height};
    StdThreads threads;
    RunBands(
        SplitIntoBands(all, all, bands), &threads,
        [](void* context, const WorkBand& band, const int32_t*) {
            (*static_cast<const std::function<void(int, int)>*>(context))(band.DoBnds.top,
                                                                          band.DoBnds.bottom);
            return int32_t(0);
        },
        const_cast<std::function<void(int, int)>*>(&rows));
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

// The row path over the image's rows in one thread, or in four bands on four threads with a
// correction state of each band's own.
inline void AddRowPath(std::vector<Contender>& contenders, const std::string& name, uint32_t bands,
                       const std::vector<uint8_t>& profile, const uint8_t* in, uint8_t* out,
                       size_t width, int32_t height) {
    contenders.push_back({name, [=, &profile] {
                              InBands(bands, height, [&](int y0, int y1) {
                                  CorrectionState state;
                                  if (!LoadState(profile, &state)) return;
                                  CorrectRows(in, out, width, y0, y1, [&](uint8_t* row) {
                                      CorrectSampleRow(&state, row, width);
                                  });
                                  ReleaseCorrectionTables(&state);
                              });
                          }});
}

// The two pairs that show what the machine gives four bands, in one thread and in four bands:
// "compute only" does the row path's work on as many rows as the image has (copy in, correct,
// copy out) but between four rows of each band's own that stay in the cache, so that it makes
// no memory traffic; "memory only" makes the row path's two copies of every row of the image
// (input to row buffer, row buffer to output) and corrects nothing.
inline void AddCeilings(std::vector<Contender>& contenders, const std::vector<uint8_t>& profile,
                        const uint8_t* in, uint8_t* out, size_t width, int32_t height) {
    for (uint32_t bands : {1u, 4u}) {
        const std::string where = bands == 1 ? ", one thread)" : ", four bands)";
        contenders.push_back(
            {"(compute only" + where, [=, &profile] {
                 InBands(bands, height, [&](int y0, int y1) {
                     CorrectionState state;
                     if (!LoadState(profile, &state)) return;
                     const int ownRows = std::min(4, y1 - y0);
                     const std::vector<uint8_t> ownIn(in + 4 * width * y0,
                                                      in + 4 * width * (y0 + ownRows));
                     std::vector<uint8_t> ownOut(ownIn.size());
                     for (int y = y0; y < y1; y += ownRows) {
                         const int rows = std::min(ownRows, y1 - y);
                         CorrectRows(ownIn.data(), ownOut.data(), width, 0, rows,
                                     [&](uint8_t* row) { CorrectSampleRow(&state, row, width); });
                     }
                     ReleaseCorrectionTables(&state);
                 });
             }});
        contenders.push_back({"(memory only" + where, [=] {
                                  InBands(bands, height, [&](int y0, int y1) {
                                      CorrectRows(in, out, width, y0, y1, [](uint8_t*) {});
                                  });
                              }});
    }
}

inline void PrintCeilings(const std::vector<Contender>& contenders) {
    std::printf("what this machine gives four bands, in the same run:\n");
    PrintRatio(contenders, "  compute only: processors (rows in the cache)",
               "(compute only, four bands)", "(compute only, one thread)");
    PrintRatio(contenders, "  memory only: the row copies' memory traffic",
               "(memory only, four bands)", "(memory only, one thread)");
}

}  // namespace bench
