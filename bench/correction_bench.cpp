// Throughput of the colour correction, measured in one run against LittleCMS 2 and memcpy on the
// same 4096x4096 image of pseudo-random BGRA pixels and the same display profile:
//   correction_bench [PROFILE.icm]
// Without an argument the profile is the installer's for its default monitor (matrix variant).
// First checks that the row path's output equals the work routine's per-pixel loop on the whole
// image, and that one thread and four bands give it too; exits 1 if they do not. The contenders
// take turns, each handling the whole image in every round, and each keeps its best round; four
// bands' speed-up over one thread is printed taken apart, with what this machine gives four bands
// for the same work with its rows in the cache and for the row copies alone (bench_rounds.h).
// Last, the time to load a profile and build its tables, for profiles of every curve form.
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_rounds.h"
#include "tests/transform/correction_digest.h"
#include "tests/transform/installer_profiles.h"
#include "tests/transform/profile_bytes.h"
#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"
#include "transform/correction/row_correction.h"

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 4096;
constexpr size_t kPixels = size_t(kWidth) * kHeight;
constexpr int kRounds = 12;

using bench::Contender;
using bench::CorrectRows;
using bench::LoadState;
using bench::Seconds;

std::vector<uint8_t> RandomImage() {
    std::vector<uint8_t> image(4 * kPixels);
    uint64_t x = 0x9E3779B97F4A7C15ull;  // fixed seed: xorshift64*
    for (size_t i = 0; i < image.size(); i += 8) {
        x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
        const uint64_t v = x * 0x2545F4914F6CDD1Dull;
        std::memcpy(&image[i], &v, 8);
    }
    return image;
}

// Profiles whose loading costs the most: every curve form, and three 50-entry fitted curves.
std::vector<std::pair<const char*, std::vector<uint8_t>>> LoadProfiles() {
    using namespace profile_bytes;
    const Colorants typical;
    return {
        {"installer, matrix variant (256-entry curves)", InstallerDefaultProfile(false)},
        {"installer, table variant", InstallerDefaultProfile(true)},
        {"one-entry gamma curves", MatrixShaper(typical, {563}, {614}, {0}).Build()},
        {"three 50-entry fitted curves",
         MatrixShaper(typical, GammaSamples(2.2, 50), GammaSamples(1.9, 50), GammaSamples(2.45, 50))
             .Build()},
        {"three 50-entry curves, all at the top",
         MatrixShaper(typical, std::vector<uint16_t>(50, 65535), std::vector<uint16_t>(50, 65535),
                      std::vector<uint16_t>(50, 65535))
             .Build()},
        {"three 2-entry curves", MatrixShaper(typical, {0, 0}, {0, 65535}, {65535, 65535}).Build()},
    };
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<uint8_t> profile;
    if (argc > 1) {
        std::ifstream f(argv[1], std::ios::binary);
        profile.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        std::printf("profile: %s (%zu bytes)\n", argv[1], profile.size());
    } else {
        profile = InstallerDefaultProfile(false);
        std::printf("profile: the installer's default monitor, matrix variant (%zu bytes)\n",
                    profile.size());
    }
    CorrectionState state;
    if (!LoadState(profile, &state)) {
        std::fprintf(stderr, "the profile does not load\n");
        return 2;
    }
    const std::vector<uint8_t> image = RandomImage();
    std::vector<uint8_t> out(image.size()), reference(image.size());
    std::printf("image: %dx%d BGRA, pseudo-random, fixed seed\n", kWidth, kHeight);

    // 1. Equality with the straightforward per-pixel loop, on every pixel of the image.
    const auto perPixel = [&](uint8_t* row) {
        correction_digest::CorrectSamplesPixelByPixel(state, row, kWidth);
    };
    const auto rowPath = [&](uint8_t* row) { CorrectSampleRow(&state, row, kWidth); };
    CorrectRows(image.data(), reference.data(), kWidth, 0, kHeight, perPixel);
    CorrectRows(image.data(), out.data(), kWidth, 0, kHeight, rowPath);
    const bool equal = out == reference;
    std::printf("row path equals the per-pixel reference on all %zu pixels: %s\n", kPixels,
                equal ? "yes" : "NO");
    if (!equal) return 1;
    for (RowKernel kernel :
         {RowKernel::Scalar, RowKernel::Sse2, RowKernel::Avx2, RowKernel::Avx512}) {
        if (!IsRowKernelAvailable(kernel)) continue;
        CorrectRows(image.data(), out.data(), kWidth, 0, kHeight,
                    [&](uint8_t* row) { CorrectSampleRowWith(&state, kernel, row, kWidth); });
        if (out != reference) {
            std::printf("row kernel %d differs from the per-pixel reference\n", int(kernel));
            return 1;
        }
    }

    // 2. LittleCMS 2: sRGB to the same profile, BGRA in and out, default flags.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE display = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    if (!srgb || !display) {
        std::fprintf(stderr, "LittleCMS cannot open the profiles\n");
        return 2;
    }
    cmsHTRANSFORM transform =
        cmsCreateTransform(srgb, TYPE_BGRA_8, display, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    if (!transform) {
        std::fprintf(stderr, "LittleCMS cannot make the transform\n");
        return 2;
    }

    // 3. The contenders, in turns, every one on the whole image in every round.
    const std::string lcmsName = "LittleCMS 2, one thread";
    const std::string one = "correction, one thread (row path)";
    const std::string four = "correction, four bands on four threads";
    std::vector<Contender> contenders;
    bench::AddRowPath(contenders, one, 1, profile, image.data(), out.data(), kWidth, kHeight);
    bench::AddRowPath(contenders, four, 4, profile, image.data(), out.data(), kWidth, kHeight);
    contenders.push_back({lcmsName, [&](bench::BandTimes*) {
                              cmsDoTransform(transform, image.data(), out.data(),
                                             cmsUInt32Number(kPixels));
                          }});
    contenders.push_back({"memcpy", [&](bench::BandTimes*) {
                              std::memcpy(out.data(), image.data(), image.size());
                          }});
    contenders.push_back({"(per-pixel loop, one thread)", [&](bench::BandTimes*) {
                              CorrectRows(image.data(), out.data(), kWidth, 0, kHeight, perPixel);
                          }});
    const std::pair<RowKernel, const char*> kernels[] = {
        {RowKernel::Scalar, "(row path, scalar only)"},
        {RowKernel::Sse2, "(row path, SSE2 only)"},
        {RowKernel::Avx2, "(row path, AVX2)"},
        {RowKernel::Avx512, "(row path, AVX-512)"}};
    for (const auto& k : kernels) {
        if (!IsRowKernelAvailable(k.first)) continue;
        const RowKernel kernel = k.first;
        contenders.push_back({k.second, [&, kernel](bench::BandTimes*) {
                                  CorrectRows(image.data(), out.data(), kWidth, 0, kHeight,
                                              [&](uint8_t* row) {
                                                  CorrectSampleRowWith(&state, kernel, row, kWidth);
                                              });
                              }});
    }
    bench::AddMachinePairs(contenders, profile, image.data(), out.data(), kWidth, kHeight);
    for (const std::string& name : {one, four}) {
        std::fill(out.begin(), out.end(), 0);
        bench::BandTimes times;
        bench::Named(contenders, name).run(&times);
        std::printf("%s equals the per-pixel reference: %s\n", name.c_str(),
                    out == reference ? "yes" : "NO");
        if (out != reference) return 1;
    }
    const std::string loadBefore = bench::LoadAverage();
    bench::RunRounds(contenders, kRounds);
    const std::string loadAfter = bench::LoadAverage();
    cmsDeleteTransform(transform);
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);

    std::printf("\n");
    for (const Contender& c : contenders) {
        std::printf("%-40s %9.1f Mpix/s\n", c.name.c_str(), 1e-6 * kPixels / c.best);
    }
    std::printf("\n");
    bench::PrintRatio(contenders, "correction vs lcms2", one, lcmsName);
    bench::PrintRatio(contenders, "four bands vs lcms2", four, lcmsName);
    bench::PrintRatio(contenders, "correction vs memcpy", one, "memcpy");
    for (const Contender& c : contenders) {
        if (c.name.find("(row path") == 0 || c.name.find("(per-pixel") == 0)
            bench::PrintRatio(contenders, c.name + " vs lcms2", c.name, lcmsName);
    }
    std::printf("\n");
    bench::PrintSpeedUps(contenders, "four bands vs one thread (row path)", four, one, loadBefore,
                         loadAfter);

    // 4. Loading a profile and building its tables, as every call of the work routine does.
    std::printf("\nprofile load and table building (best of 20):\n");
    double worst = 0;
    for (const auto& p : LoadProfiles()) {
        double best = 1e30;
        for (int i = 0; i < 20; ++i) {
            CorrectionState own;
            bool loaded = false;
            best = std::min(best, Seconds([&] { loaded = LoadState(p.second, &own); }));
            if (!loaded) {
                std::fprintf(stderr, "%s does not load\n", p.first);
                return 2;
            }
        }
        worst = std::max(worst, best);
        std::printf("  %-48s %8.1f us\n", p.first, best * 1e6);
    }
    std::printf("%-50s %8.1f us\n", "profile load and table building, worst", worst * 1e6);
    ReleaseCorrectionTables(&state);
    return 0;
}
