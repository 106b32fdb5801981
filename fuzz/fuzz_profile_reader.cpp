// The profile reader from raw bytes through the tables, then a row of pixels corrected by every
// row kernel this processor has and, for comparison, pixel by pixel: any difference, any code
// outside 0..255 or any out-of-bounds access is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"
#include "transform/correction/row_correction.h"

namespace {

// 80 samples: a few fixed colours (white and its neighbours among them), then pseudo-random
// ones seeded from the input, so that the wide kernel's 64-sample blocks and the tail both run.
constexpr size_t kSamples = 80;

void FillSamples(const uint8_t* data, size_t size, uint8_t* samples) {
    static const uint8_t fixed[][4] = {
        {0, 0, 0, 0},       {255, 255, 255, 255}, {255, 255, 254, 7}, {254, 255, 255, 9},
        {128, 128, 128, 3}, {0, 0, 255, 255},     {0, 255, 0, 1},     {255, 0, 0, 2},
        {12, 12, 12, 12},   {13, 13, 13, 13},     {10, 11, 12, 200},  {255, 255, 255, 0},
    };
    std::memcpy(samples, fixed, sizeof fixed);
    uint32_t x = 2166136261u;
    for (size_t i = 0; i < size; ++i) x = (x ^ data[i]) * 16777619u;
    for (size_t i = sizeof fixed; i < 4 * kSamples; ++i) {
        x = x * 1664525u + 1013904223u;
        samples[i] = static_cast<uint8_t>(x >> 24);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    CorrectionState state;
    const bool ok = LoadProfileFromBytes(&state, std::move(bytes), size);
    if (ok != state.ready) std::abort();
    if (ok) {
        for (const auto& table : state.InverseTrcTable) {
            for (int i = 0; i < 256; ++i) {
                if (table[i] > 255) std::abort();
            }
        }
        uint8_t reference[4 * kSamples];
        FillSamples(data, size, reference);
        uint8_t original[4 * kSamples];
        std::memcpy(original, reference, sizeof original);
        for (size_t x = 0; x < kSamples; ++x) {
            uint8_t* p = reference + 4 * x;
            const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
            uint8_t rgb[3] = {p[2], p[1], p[0]};
            if (CorrectPixels(&state, rgb, 1) != 1) std::abort();
            p[2] = rgb[0], p[1] = rgb[1], p[0] = rgb[2];
            if (white && std::memcmp(p, original + 4 * x, 4) != 0) std::abort();
        }
        for (RowKernel k :
             {RowKernel::Scalar, RowKernel::Sse2, RowKernel::Avx2, RowKernel::Avx512}) {
            uint8_t row[4 * kSamples];
            std::memcpy(row, original, sizeof row);
            if (!CorrectSampleRowWith(&state, k, row, kSamples)) continue;
            if (std::memcmp(row, reference, sizeof row) != 0) std::abort();
        }
        uint8_t row[4 * kSamples];
        std::memcpy(row, original, sizeof row);
        CorrectSampleRow(&state, row, kSamples);
        if (std::memcmp(row, reference, sizeof row) != 0) std::abort();
    }
    ReleaseCorrectionTables(&state);
    ReleaseCorrectionTables(&state);
    return 0;
}
