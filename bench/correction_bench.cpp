// Throughput of the colour correction, measured in one run against LittleCMS 2 and memcpy on the
// same 4096x4096 image of pseudo-random BGRA pixels and the same display profile:
//   correction_bench [PROFILE.icm]
// Without an argument the profile is the installer's for its default monitor (matrix variant).
// First checks that the row path's output equals the work routine's per-pixel loop on the whole
// image; exits 1 if it does not. The contenders take turns, a slice of the image each per round,
// and each keeps its best round: a machine shared with other work then slows them alike.
// Last, the time to load a profile and build its tables, for profiles of every curve form.
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
constexpr int kBands = 4;
constexpr int kSliceRows = 256;
constexpr int kRounds = 48;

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

bool LoadState(const std::vector<uint8_t>& profile, CorrectionState* state) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[profile.size()]);
    std::memcpy(bytes.get(), profile.data(), profile.size());
    return LoadProfileFromBytes(state, std::move(bytes), profile.size());
}

double Seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Rows y0..y1 as the work routine handles them: unpack into the row buffer, correct, write back.
template <typename Correct>
void CorrectRows(const uint8_t* in, uint8_t* out, int y0, int y1, const Correct& correct) {
    std::vector<uint8_t> row(4 * size_t(kWidth));
    for (int y = y0; y < y1; ++y) {
        const size_t at = 4 * size_t(kWidth) * y;
        std::memcpy(row.data(), in + at, row.size());
        correct(row.data());
        std::memcpy(out + at, row.data(), row.size());
    }
}

// One contender: run(y0, y1) handles rows y0..y1 (or, when whole, the whole image every round).
struct Contender {
    const char* name;
    std::function<void(int, int)> run;
    bool whole = false;
    double best = 1e30;  // seconds per pixel
};

void RunRounds(std::vector<Contender>& contenders) {
    for (int round = 0; round < kRounds; ++round) {
        const int y0 = (round * kSliceRows) % kHeight;
        for (Contender& c : contenders) {
            const int from = c.whole ? 0 : y0, to = c.whole ? kHeight : y0 + kSliceRows;
            const double pixels = double(kWidth) * (to - from);
            c.best = std::min(c.best, Seconds([&] { c.run(from, to); }) / pixels);
        }
    }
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
    CorrectRows(image.data(), reference.data(), 0, kHeight, perPixel);
    CorrectRows(image.data(), out.data(), 0, kHeight, rowPath);
    const bool equal = out == reference;
    std::printf("row path equals the per-pixel reference on all %zu pixels: %s\n", kPixels,
                equal ? "yes" : "NO");
    if (!equal) return 1;
    for (RowKernel kernel :
         {RowKernel::Scalar, RowKernel::Sse2, RowKernel::Avx2, RowKernel::Avx512}) {
        if (!IsRowKernelAvailable(kernel)) continue;
        CorrectRows(image.data(), out.data(), 0, kHeight,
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

    // 3. The contenders, in turns.
    const size_t rowBytes = 4 * size_t(kWidth);
    std::vector<Contender> contenders;
    contenders.push_back({"correction, one thread (row path)", [&](int y0, int y1) {
                              CorrectRows(image.data(), out.data(), y0, y1, rowPath);
                          }});
    contenders.push_back({"correction, four bands on four threads",
                          [&](int, int) {
                              std::vector<std::thread> threads;
                              for (int b = 0; b < kBands; ++b) {
                                  threads.emplace_back([&, b] {
                                      CorrectionState own;
                                      if (!LoadState(profile, &own)) return;
                                      CorrectRows(image.data(), out.data(), kHeight * b / kBands,
                                                  kHeight * (b + 1) / kBands, [&](uint8_t* row) {
                                                      CorrectSampleRow(&own, row, kWidth);
                                                  });
                                      ReleaseCorrectionTables(&own);
                                  });
                              }
                              for (auto& t : threads) t.join();
                          },
                          true});
    contenders.push_back({"LittleCMS 2, one thread", [&](int y0, int y1) {
                              cmsDoTransform(transform, image.data() + rowBytes * y0,
                                             out.data() + rowBytes * y0,
                                             cmsUInt32Number(size_t(kWidth) * (y1 - y0)));
                          }});
    contenders.push_back({"memcpy", [&](int y0, int y1) {
                              std::memcpy(out.data() + rowBytes * y0, image.data() + rowBytes * y0,
                                          rowBytes * (y1 - y0));
                          }});
    contenders.push_back({"(per-pixel loop, one thread)", [&](int y0, int y1) {
                              CorrectRows(image.data(), out.data(), y0, y1, perPixel);
                          }});
    const std::pair<RowKernel, const char*> kernels[] = {
        {RowKernel::Scalar, "(row path, scalar only)"},
        {RowKernel::Sse2, "(row path, SSE2 only)"},
        {RowKernel::Avx2, "(row path, AVX2)"},
        {RowKernel::Avx512, "(row path, AVX-512)"}};
    for (const auto& k : kernels) {
        if (!IsRowKernelAvailable(k.first)) continue;
        const RowKernel kernel = k.first;
        contenders.push_back({k.second, [&, kernel](int y0, int y1) {
                                  CorrectRows(image.data(), out.data(), y0, y1, [&](uint8_t* row) {
                                      CorrectSampleRowWith(&state, kernel, row, kWidth);
                                  });
                              }});
    }
    RunRounds(contenders);
    cmsDeleteTransform(transform);
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);

    std::printf("\n");
    for (const Contender& c : contenders) {
        std::printf("%-40s %9.1f Mpix/s\n", c.name, 1e-6 / c.best);
    }
    const double lcms = contenders[2].best;
    std::printf("\n%-40s %6.2fx\n", "correction vs lcms2", lcms / contenders[0].best);
    std::printf("%-40s %6.2fx\n", "four bands vs lcms2", lcms / contenders[1].best);
    std::printf("%-40s %6.2fx\n", "correction vs memcpy", contenders[3].best / contenders[0].best);
    for (size_t i = 4; i < contenders.size(); ++i) {
        std::printf("%-40s %6.2fx\n", (std::string(contenders[i].name) + " vs lcms2").c_str(),
                    lcms / contenders[i].best);
    }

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
