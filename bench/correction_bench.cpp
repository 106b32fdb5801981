// Throughput of the colour correction, measured in one run against LittleCMS 2 and memcpy on the
// same 4096x4096 image of pseudo-random BGRA pixels and the same display profile:
//   correction_bench [PROFILE.icm]
// Without an argument the profile is the installer's for its default monitor (matrix variant).
// First checks that the row path's output equals the work routine's per-pixel loop on the whole
// image; exits 1 if it does not.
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
#include <thread>
#include <vector>

#include "tests/transform/correction_digest.h"
#include "tests/transform/installer_profiles.h"
#include "transform/correction.h"
#include "transform/profile_reader.h"
#include "transform/row_correction.h"

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 4096;
constexpr size_t kPixels = size_t(kWidth) * kHeight;
constexpr int kBands = 4;
constexpr int kRepetitions = 7;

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

// Best wall time of the repetitions, in seconds.
double Best(const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < kRepetitions; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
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

double Mpix(double seconds) { return kPixels / seconds / 1e6; }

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

    // 2. Single thread, as the work routine corrects its rows.
    const double single = Best([&] { CorrectRows(image.data(), out.data(), 0, kHeight, rowPath); });
    const double plain = Best([&] { CorrectRows(image.data(), out.data(), 0, kHeight, perPixel); });

    // 3. Four bands on four threads, each loading its own state from the profile bytes.
    const double bands = Best([&] {
        std::vector<std::thread> threads;
        for (int b = 0; b < kBands; ++b) {
            threads.emplace_back([&, b] {
                CorrectionState own;
                if (!LoadState(profile, &own)) return;
                CorrectRows(image.data(), out.data(), kHeight * b / kBands,
                            kHeight * (b + 1) / kBands,
                            [&](uint8_t* row) { CorrectSampleRow(&own, row, kWidth); });
                ReleaseCorrectionTables(&own);
            });
        }
        for (auto& t : threads) t.join();
    });

    // 4. LittleCMS 2: sRGB to the same profile, BGRA in and out, default flags.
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
    const double lcms = Best(
        [&] { cmsDoTransform(transform, image.data(), out.data(), cmsUInt32Number(kPixels)); });
    cmsDeleteTransform(transform);
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);

    // 5. memcpy of the same buffer.
    const double copy = Best([&] { std::memcpy(out.data(), image.data(), image.size()); });

    std::printf("\n%-40s %9.1f Mpix/s\n", "correction, one thread (row path)", Mpix(single));
    std::printf("%-40s %9.1f Mpix/s\n", "correction, four bands on four threads", Mpix(bands));
    std::printf("%-40s %9.1f Mpix/s\n", "LittleCMS 2, one thread", Mpix(lcms));
    std::printf("%-40s %9.1f Mpix/s\n", "memcpy", Mpix(copy));
    std::printf("%-40s %9.1f Mpix/s\n", "(per-pixel loop, one thread)", Mpix(plain));
    for (const auto& k : {std::make_pair(RowKernel::Scalar, "(row path, scalar only)"),
                          std::make_pair(RowKernel::Sse2, "(row path, SSE2 only)"),
                          std::make_pair(RowKernel::Avx2, "(row path, AVX2)"),
                          std::make_pair(RowKernel::Avx512, "(row path, AVX-512)")}) {
        if (!IsRowKernelAvailable(k.first)) continue;
        const double t = Best([&] {
            CorrectRows(image.data(), out.data(), 0, kHeight,
                        [&](uint8_t* row) { CorrectSampleRowWith(&state, k.first, row, kWidth); });
        });
        std::printf("%-40s %9.1f Mpix/s\n", k.second, Mpix(t));
    }
    std::printf("\ncorrection vs lcms2: %.2fx\n", lcms / single);
    std::printf("four bands vs lcms2: %.2fx\n", lcms / bands);
    std::printf("correction vs memcpy: %.2fx\n", copy / single);
    std::printf("(per-pixel loop vs lcms2: %.2fx)\n", lcms / plain);
    ReleaseCorrectionTables(&state);
    return 0;
}
