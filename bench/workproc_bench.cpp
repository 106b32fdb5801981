// Throughput of the work routine's whole path through surfaces, as an execution runs it: each
// band locks its rows of the input and output surfaces, reads the display profile file and
// builds its own tables, unpacks, corrects and packs every row, and releases its state. One
// band on the caller's thread and four bands on four threads, against LittleCMS 2 converting
// the same image to the same profile in the same run:
//   workproc_bench [PROFILE.icm]
// Without an argument the profile is the installer's for its default monitor (matrix variant).
// First checks that both band counts give exactly the per-pixel reference; exits 1 otherwise.
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/transform/correction_digest.h"
#include "tests/transform/installer_profiles.h"
#include "transform/correction/correction.h"
#include "transform/dxt/band_execution.h"
#include "transform/correction/profile_reader.h"
#include "transform/work_band.h"

namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 4096;
constexpr double kPixels = double(kWidth) * kHeight;
constexpr int kRepetitions = 7;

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

class NoLock : public ObjectLock {
  public:
    void Lock() override {}
    void Unlock() override {}
};

struct Execution {
    MemorySurface* in;
    MemorySurface* out;
    const char* profilePath;
    uint32_t bands = 1;

    static int32_t Settings(void* context, ExecutionSettings* settings) {
        const Execution* e = static_cast<Execution*>(context);
        *settings = {e->in->bounds(), e->out->bounds(), e->bands};
        return 0;
    }

    // One band as the work routine handles it.
    static int32_t Band(void* context, const WorkBand& band, const int32_t* go) {
        const Execution* e = static_cast<Execution*>(context);
        SurfaceReadCursor reader(e->in, band.DoBnds);
        SurfaceReadWriteCursor writer(e->out, band.OutputBnds);
        CorrectionState state;
        const bool correct = LoadProfileFromFile(&state, e->profilePath);
        const bool done = CorrectBandRows(&reader, &writer, uint32_t(band.DoBnds.Width()),
                                          uint32_t(band.DoBnds.Height()), go, false,
                                          e->out->format(), &state, correct);
        ReleaseCorrectionTables(&state);
        return done ? 0 : -1;
    }
};

// Wall time of one run, in seconds.
double Time(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Mpix(double seconds) { return kPixels / seconds / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint8_t> profile;
    std::string path;
    if (argc > 1) {
        path = argv[1];
        std::ifstream f(path, std::ios::binary);
        profile.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        std::printf("profile: %s (%zu bytes)\n", argv[1], profile.size());
    } else {
        profile = InstallerDefaultProfile(false);
        path = "/tmp/workproc_bench_" + std::to_string(::getpid()) + ".icm";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(profile.data()), std::streamsize(profile.size()));
        std::printf("profile: the installer's default monitor, matrix variant (%zu bytes)\n",
                    profile.size());
    }
    CorrectionState reference;
    if (!LoadProfileFromFile(&reference, path.c_str())) {
        std::fprintf(stderr, "the profile does not load\n");
        return 2;
    }

    MemorySurface in(kWidth, kHeight, DXPF_PMARGB32), out(kWidth, kHeight, DXPF_PMARGB32);
    uint64_t x = 0x9E3779B97F4A7C15ull;  // fixed seed: xorshift64*, opaque samples
    for (DXSAMPLE& p : in.pixels()) {
        x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
        const uint64_t v = x * 0x2545F4914F6CDD1Dull;
        std::memcpy(&p, &v, 4);
        p.Alpha = 255;
    }
    std::printf("image: %ux%u, premultiplied ARGB32 surfaces, pseudo-random opaque pixels\n",
                kWidth, kHeight);

    std::vector<DXSAMPLE> expected = in.pixels();
    correction_digest::CorrectSamplesPixelByPixel(
        reference, reinterpret_cast<uint8_t*>(expected.data()), expected.size());
    ReleaseCorrectionTables(&reference);

    Execution e{&in, &out, path.c_str(), 1};
    StdThreads threads;
    NoLock lock;
    const auto execute = [&](uint32_t bands) {
        e.bands = bands;
        if (ExecuteInBands(lock, nullptr, nullptr, &threads, Execution::Settings, Execution::Band,
                           &e) != 0)
            std::fprintf(stderr, "a band failed\n");
    };
    for (uint32_t bands : {1u, 4u}) {
        std::fill(out.pixels().begin(), out.pixels().end(), DXSAMPLE{});
        execute(bands);
        const bool equal = out.pixels() == expected;
        std::printf("%u band(s): output equals the per-pixel reference: %s\n", bands,
                    equal ? "yes" : "NO");
        if (!equal) return 1;
    }

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE display = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHTRANSFORM transform =
        srgb && display
            ? cmsCreateTransform(srgb, TYPE_BGRA_8, display, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0)
            : nullptr;
    if (!transform) {
        std::fprintf(stderr, "LittleCMS cannot make the transform\n");
        return 2;
    }
    // The three in turns, best of the rounds each: a shared machine's load falls on all alike.
    double one = 1e30, four = 1e30, lcms = 1e30;
    for (int round = 0; round < kRepetitions; ++round) {
        one = std::min(one, Time([&] { execute(1); }));
        four = std::min(four, Time([&] { execute(4); }));
        lcms = std::min(lcms, Time([&] {
                            cmsDoTransform(transform, in.pixels().data(), out.pixels().data(),
                                           cmsUInt32Number(kPixels));
                        }));
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);
    if (argc <= 1) std::remove(path.c_str());

    std::printf("\n%-44s %9.1f Mpix/s\n", "work routine, one band (caller's thread)", Mpix(one));
    std::printf("%-44s %9.1f Mpix/s\n", "work routine, four bands on four threads", Mpix(four));
    std::printf("%-44s %9.1f Mpix/s\n", "LittleCMS 2, one thread", Mpix(lcms));
    std::printf("\none band vs lcms2: %.2fx\n", lcms / one);
    std::printf("four bands vs lcms2: %.2fx\n", lcms / four);
    return 0;
}
