// Throughput of the work routine's whole path through surfaces, as an execution runs it: each
// band locks its rows of the input and output surfaces, reads the display profile file and
// builds its own tables, unpacks, corrects and packs every row, and releases its state. One
// band on the caller's thread and four bands as an execution hands them to threads, against the
// row path without surfaces and LittleCMS 2 converting the same image to the same profile; all of
// them on the whole image in every round, in turns. Four bands' speed-up over one is printed taken
// apart, with what this machine gives four bands for the same work with its rows in the cache and
// for the row copies alone (bench_rounds.h):
//   workproc_bench [PROFILE.icm]
// Without an argument the profile is the installer's for its default monitor (matrix variant).
// First checks that both band counts and the row path give exactly the per-pixel reference;
// exits 1 otherwise.
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_rounds.h"
#include "tests/transform/correction_digest.h"
#include "tests/transform/installer_profiles.h"
#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"
#include "transform/dxt/band_execution.h"
#include "transform/work_band.h"

namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 4096;
constexpr double kPixels = double(kWidth) * kHeight;
constexpr int kRounds = 16;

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
    bench::BandTimes* times;

    static int32_t Settings(void* context, ExecutionSettings* settings) {
        const Execution* e = static_cast<Execution*>(context);
        *settings = {e->in->bounds(), e->out->bounds(), e->bands};
        return 0;
    }

    // One band as the work routine handles it; it adds its processor time to times.
    static int32_t Band(void* context, const WorkBand& band, const int32_t* go) {
        const Execution* e = static_cast<Execution*>(context);
        const double start = bench::ThreadSeconds();
        SurfaceReadCursor reader(e->in, band.DoBnds);
        SurfaceReadWriteCursor writer(e->out, band.OutputBnds);
        CorrectionState state;
        const bool correct = LoadProfileFromFile(&state, e->profilePath);
        const bool done = CorrectBandRows(&reader, &writer, uint32_t(band.DoBnds.Width()),
                                          uint32_t(band.DoBnds.Height()), go, false,
                                          e->out->format(), &state, correct);
        ReleaseCorrectionTables(&state);
        e->times->Add(bench::ThreadSeconds() - start);
        return done ? 0 : -1;
    }
};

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

    bench::BandTimes none;
    Execution e{&in, &out, path.c_str(), 1, &none};
    bench::StdThreads threads;
    NoLock lock;
    const auto execute = [&](uint32_t bands, bench::BandTimes* times) {
        e.bands = bands;
        e.times = times;
        if (ExecuteInBands(lock, nullptr, nullptr, &threads, Execution::Settings, Execution::Band,
                           &e) != 0)
            std::fprintf(stderr, "a band failed\n");
    };
    for (uint32_t bands : {1u, 4u}) {
        std::fill(out.pixels().begin(), out.pixels().end(), DXSAMPLE{});
        bench::BandTimes times;
        execute(bands, &times);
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
    const auto* inBytes = reinterpret_cast<const uint8_t*>(in.pixels().data());
    auto* outBytes = reinterpret_cast<uint8_t*>(out.pixels().data());
    const std::string one = "work routine, one band (caller's thread)";
    const std::string four = "work routine, four bands";
    const std::string rowPath = "row path, one thread, no surfaces";
    const std::string lcmsName = "LittleCMS 2, one thread";
    std::vector<bench::Contender> contenders = {
        {one, [&](bench::BandTimes* times) { execute(1, times); }},
        {four, [&](bench::BandTimes* times) { execute(4, times); }},
    };
    bench::AddRowPath(contenders, rowPath, 1, profile, inBytes, outBytes, kWidth, kHeight);
    contenders.push_back({lcmsName, [&](bench::BandTimes*) {
                              cmsDoTransform(transform, inBytes, outBytes,
                                             cmsUInt32Number(kPixels));
                          }});
    bench::AddMachinePairs(contenders, profile, inBytes, outBytes, kWidth, kHeight);
    std::fill(out.pixels().begin(), out.pixels().end(), DXSAMPLE{});
    bench::BandTimes rowPathTimes;
    bench::Named(contenders, rowPath).run(&rowPathTimes);
    std::printf("%s: output equals the per-pixel reference: %s\n", rowPath.c_str(),
                out.pixels() == expected ? "yes" : "NO");
    if (out.pixels() != expected) return 1;
    const std::string loadBefore = bench::LoadAverage();
    bench::RunRounds(contenders, kRounds);
    const std::string loadAfter = bench::LoadAverage();
    cmsDeleteTransform(transform);
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);
    if (argc <= 1) std::remove(path.c_str());

    std::printf("\n");
    for (const bench::Contender& c : contenders)
        std::printf("%-44s %9.1f Mpix/s\n", c.name.c_str(), kPixels / c.best / 1e6);
    std::printf("\n");
    bench::PrintRatio(contenders, "one band vs lcms2", one, lcmsName);
    bench::PrintRatio(contenders, "four bands vs lcms2", four, lcmsName);
    bench::PrintRatio(contenders, "one band vs the row path", one, rowPath);
    std::printf("\n");
    bench::PrintSpeedUps(contenders, "four bands vs one band", four, one, loadBefore, loadAfter);
    return 0;
}
