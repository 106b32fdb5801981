// The row path against the work routine's per-pixel loop, over all 2^24 colours, for every
// instruction set this processor has and for profiles that reach every clamp.
#include "transform/correction/row_correction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/transform/correction_digest.h"
#include "tests/transform/expected_kernel.h"
#include "tests/transform/installer_profiles.h"
#include "tests/transform/profile_bytes.h"
#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"

namespace {

using correction_digest::AllColours;
using correction_digest::CorrectSamplesPixelByPixel;

bool Load(const std::vector<uint8_t>& bytes, CorrectionState* state) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return LoadProfileFromBytes(state, std::move(copy), bytes.size());
}

// Index of the first sample where two buffers differ, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i / 4);
    }
    return -1;
}

// A state with the given matrix and device tables that do not keep level 255 at 255.
void MakeHandMadeState(const double* matrix, CorrectionState* state) {
    ASSERT_TRUE(BuildSrgbDecodeTable(state));
    std::memcpy(state->CorrectionMatrix, matrix, sizeof state->CorrectionMatrix);
    for (int c = 0; c < 3; ++c) {
        state->InverseTrcTable[c].reset(new uint16_t[256]);
        for (int i = 0; i < 256; ++i) state->InverseTrcTable[c][i] = uint16_t((i * (c + 3)) % 256);
    }
    state->ready = true;
    PrepareRowCorrection(state);
}

void ExpectRowPathsMatchReference(const CorrectionState& state) {
    std::vector<uint8_t> reference = AllColours();
    CorrectSamplesPixelByPixel(state, reference.data(), reference.size() / 4);
    const struct {
        RowKernel kernel;
        const char* name;
    } kernels[] = {{RowKernel::Scalar, "scalar"},
                   {RowKernel::Sse2, "SSE2"},
                   {RowKernel::Avx2, "AVX2"},
                   {RowKernel::Avx512, "AVX-512"}};
    int run = 0;
    for (const auto& k : kernels) {
        if (!IsRowKernelAvailable(k.kernel)) continue;
        std::vector<uint8_t> row = AllColours();
        ASSERT_TRUE(CorrectSampleRowWith(&state, k.kernel, row.data(), row.size() / 4));
        EXPECT_EQ(FirstDifference(row, reference), -1) << k.name;
        ++run;
    }
    EXPECT_GE(run, 1);
    std::vector<uint8_t> row = AllColours();
    EXPECT_EQ(CorrectSampleRow(&state, row.data(), row.size() / 4), 1);
    EXPECT_EQ(FirstDifference(row, reference), -1) << "default";
}

#if defined(__i386__) || defined(__x86_64__)
TEST(RowCorrection, TheKernelOfThisProcessor) {
    const RowKernel expected = ExpectedKernelHere();
    EXPECT_EQ(int(ChosenRowKernel()), int(expected));
    const ProcessorFeatures f = ReadProcessorFeatures();
    EXPECT_EQ(int(ChooseRowKernel(f, true)), int(expected));
    EXPECT_TRUE(SseRegistersUsable());
    EXPECT_TRUE(IsRowKernelAvailable(RowKernel::Scalar));
    EXPECT_EQ(IsRowKernelAvailable(RowKernel::Sse2), f.sse2);
    EXPECT_EQ(IsRowKernelAvailable(RowKernel::Avx2), f.avx2);
    EXPECT_EQ(IsRowKernelAvailable(RowKernel::Avx512), f.avx512);
    std::printf("row kernels here: scalar%s%s%s\n", f.sse2 ? ", SSE2" : "", f.avx2 ? ", AVX2" : "",
                f.avx512 ? ", AVX-512" : "");
}
#endif

TEST(RowCorrection, TheChoiceByProcessorAndSystem) {
    struct Case {
        ProcessorFeatures f;  // sse, sse2, avx2, avx512
        bool systemSavesXmm;
        RowKernel expected;
    } cases[] = {
        {{true, true, true, true}, true, RowKernel::Avx512},
        {{true, true, true, false}, true, RowKernel::Avx2},
        {{true, true, false, false}, true, RowKernel::Sse2},
        {{true, false, false, false}, true, RowKernel::Scalar},  // a Pentium III
        {{false, false, false, false}, true, RowKernel::Scalar},
        // Windows 95 or NT 4.0, or 98 without SSE enabled: the plain path, whatever the processor.
        {{true, true, true, true}, false, RowKernel::Scalar},
        {{true, true, false, false}, false, RowKernel::Scalar},
    };
#if defined(__i386__) || defined(__x86_64__)
    for (const Case& c : cases) {
        EXPECT_EQ(int(ChooseRowKernel(c.f, c.systemSavesXmm)), int(c.expected))
            << c.f.sse << c.f.sse2 << c.f.avx2 << c.f.avx512 << " saved " << c.systemSavesXmm;
    }
#else
    for (const Case& c : cases) {
        EXPECT_EQ(int(ChooseRowKernel(c.f, c.systemSavesXmm)), int(RowKernel::Scalar));
    }
#endif
}

TEST(RowCorrection, MatchesThePerPixelLoopOnTheInstallersProfile) {
    CorrectionState state;
    ASSERT_TRUE(Load(InstallerDefaultProfile(false), &state));
    ExpectRowPathsMatchReference(state);
}

TEST(RowCorrection, MatchesThePerPixelLoopWhereEverySumClamps) {
    // Nearly parallel colorants give a correction matrix in the tens of thousands.
    using namespace profile_bytes;
    Colorants c;
    for (int i = 0; i < 3; ++i) c.g[i] = c.r[i] + (i == 2 ? 1.0 / 65536 : 0.0);
    CorrectionState state;
    ASSERT_TRUE(Load(MatrixShaper(c, GammaSamples(1.0), GammaSamples(2.2), {300}).Build(), &state));
    ExpectRowPathsMatchReference(state);
}

// Sums that fall exactly on integers, below 0 and above 255, a matrix with huge entries, one
// whose sums round differently in another order, infinite products whose sums are NaN, and
// sums on both sides of the integer limit of the truncation. One test each, so that a run can
// share them out (the x87 build under an emulated i386 takes most of a minute for one).
struct HandMadeMatrix {
    const char* name;
    double k[9];
};
const HandMadeMatrix kHandMadeMatrices[] = {
    {"IntegersAndBothClamps", {0.5, 0.25, 0.25, -1, 2, 0, 1, 1, 1}},
    {"HugeEntries", {1e300, -1e300, 0, 0, 0, 1e-300, -3, 0.1, 0.7}},
    {"TheOrderOfTheSums", {0x1p53, 1, -0x1p53, 1, -0x1p53, 0x1p53, -0x1p53, 0x1p53, 1}},
    {"InfiniteProductsNaNSums", {1e308, -1e308, 0, -1e308, 1e308, 1e308, 0, 0, 1e308}},
    // Products just below 2^29, sums up to 1.6e9: the largest that need no cap before the
    // truncation; and products from 2^29, whose sums pass 2^31.
    {"LargestSumsWithoutCap",
     {0x1p21, 0x1p21, 0x1p21, -0x1p21, -0x1p21, -0x1p21, 0x1p21, -0x1p21, 0x1p21}},
    {"SumsPastTheIntegerLimit",
     {0x1p23, 0x1p23, 0x1p23, -0x1p23, -0x1p23, -0x1p23, 0x1p23, 0x1p23, -1}},
};

class HandMadeMatrices : public testing::TestWithParam<HandMadeMatrix> {};

TEST_P(HandMadeMatrices, RowPathsMatchThePerPixelLoop) {
    CorrectionState state;
    MakeHandMadeState(GetParam().k, &state);
    ASSERT_NE(state.rowTables, nullptr);
    ExpectRowPathsMatchReference(state);
}

INSTANTIATE_TEST_SUITE_P(RowCorrection, HandMadeMatrices, testing::ValuesIn(kHandMadeMatrices),
                         [](const testing::TestParamInfo<HandMadeMatrix>& info) {
                             return std::string(info.param.name);
                         });

TEST(RowCorrection, EveryWidthAndPureWhiteAnywhere) {
    // Rows are corrected in chunks of four and more samples: every width from 0 up to past two
    // chunks, pure white and its neighbours at every place, and nothing beyond the width written;
    // with device tables that keep level 255 at 255 (as the reader's always do) and without.
    CorrectionState states[2];
    ASSERT_TRUE(Load(InstallerDefaultProfile(false), &states[0]));
    const double matrix[9] = {0.5, 0.25, 0.25, -1, 2, 0, 1, 1, 1};
    MakeHandMadeState(matrix, &states[1]);
    const size_t count = 300;
    std::vector<uint8_t> samples(4 * count);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = &samples[4 * i];
        const uint32_t v = static_cast<uint32_t>(i * 2654435761u);
        std::memcpy(p, &v, 4);
        if (i % 5 == 1) p[0] = p[1] = p[2] = 255;  // pure white, alpha varies
        if (i % 11 == 3) p[0] = p[1] = 255, p[2] = 254;
        if (i % 13 == 4) p[0] = 254, p[1] = p[2] = 255;
    }
    for (const CorrectionState& state : states) {
        for (const RowKernel kernel :
             {RowKernel::Scalar, RowKernel::Sse2, RowKernel::Avx2, RowKernel::Avx512}) {
            if (!IsRowKernelAvailable(kernel)) continue;
            for (size_t width = 0; width <= count; ++width) {
                std::vector<uint8_t> expected = samples;
                CorrectSamplesPixelByPixel(state, expected.data(), width);
                std::vector<uint8_t> row = samples;
                ASSERT_TRUE(CorrectSampleRowWith(&state, kernel, row.data(), width));
                ASSERT_EQ(FirstDifference(row, expected), -1)
                    << "state " << (&state - states) << ", kernel " << int(kernel) << ", width "
                    << width;
            }
        }
    }
}

#ifndef _WIN32
// Native only: here the Windows build runs under Wine on an emulated i386, where a test program
// that starts threads is brought down by Wine itself (qemu reports SIGSEGV) after its threads end.
TEST(RowCorrection, FourBandsOnFourThreadsEachWithItsOwnState) {
    // The transform's execution model: every band loads its own state from the same profile
    // bytes and corrects its rows; the result is the one-thread result.
    const std::vector<uint8_t> profile = InstallerDefaultProfile(false);
    const size_t width = 1000, height = 64;
    std::vector<uint8_t> image(4 * width * height);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    std::vector<uint8_t> expected = image;
    {
        CorrectionState state;
        ASSERT_TRUE(Load(profile, &state));
        CorrectSamplesPixelByPixel(state, expected.data(), width * height);
    }
    std::vector<std::thread> bands;
    std::vector<int> ready(4, 0);
    for (int b = 0; b < 4; ++b) {
        bands.emplace_back([&, b] {
            CorrectionState own;
            ready[b] = Load(profile, &own);
            for (size_t y = height * b / 4; y < height * (b + 1) / 4; ++y) {
                CorrectSampleRow(&own, &image[4 * width * y], width);
            }
            ReleaseCorrectionTables(&own);
        });
    }
    for (auto& t : bands) t.join();
    EXPECT_EQ(ready, std::vector<int>(4, 1));
    EXPECT_EQ(FirstDifference(image, expected), -1);
}
#endif

TEST(RowCorrection, NotReadyOrWithoutRowTables) {
    CorrectionState state;
    std::vector<uint8_t> row = {1, 2, 3, 4, 250, 251, 252, 253};
    const std::vector<uint8_t> original = row;
    EXPECT_EQ(CorrectSampleRow(&state, row.data(), 2), 0);
    EXPECT_EQ(row, original);

    // Ready but no row tables (as when they could not be allocated): pixel by pixel.
    ASSERT_TRUE(Load(InstallerDefaultProfile(true), &state));
    state.rowTables.reset();
    std::vector<uint8_t> reference = original;
    CorrectSamplesPixelByPixel(state, reference.data(), 2);
    EXPECT_EQ(CorrectSampleRow(&state, row.data(), 2), 1);
    EXPECT_EQ(row, reference);
    EXPECT_NE(row, original);
    EXPECT_EQ(row[3], 4);  // alpha
    EXPECT_EQ(row[7], 253);
}

}  // namespace
