// The decode table, the matrices and the per-pixel correction.
#include "transform/correction/correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "transform/correction/correction_constants.h"
#include "transform/correction/exact_power.h"

namespace {

TEST(SrgbDecodeTable, Codes0To12DecodeToLevel0And13ToLevel1) {
    CorrectionState state;
    ASSERT_TRUE(BuildSrgbDecodeTable(&state));
    const double* d = state.SrgbDecodeTable.get();
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(static_cast<int>(d[i]), 0) << i;
    EXPECT_EQ(static_cast<int>(d[13]), 1);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[255], 255.0);
    // The linear segment ends at code 10 (threshold 0.03928, not 0.04045), kept with its fraction.
    EXPECT_EQ(d[10], 10 / 255.0 / 12.92 * 255.0);
    EXPECT_NEAR(d[11], 0.853366619794286, 1e-15);  // ((11/255 + 0.055) / 1.055)^2.4 * 255
    EXPECT_NEAR(d[128], 55.04442752904431, 1e-13);
    for (int i = 1; i < 256; ++i) EXPECT_LT(d[i - 1], d[i]) << i;
}

TEST(SrgbDecodeTable, EveryEntryIsTheDecodeFormula) {
    // The table is kept ready-made; here it is computed from the formula once more.
    CorrectionState state;
    ASSERT_TRUE(BuildSrgbDecodeTable(&state));
    for (int i = 0; i < 256; ++i) {
        double v = i / 255.0;
        v = v <= 0.03928 ? v / 12.92 : exact::Pow((v + 0.055) / 1.055, 2.4);
        v = v * 255.0;
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        EXPECT_EQ(state.SrgbDecodeTable[i], v) << i;
    }
}

TEST(CorrectionConstants, AreTheValuesTheyStandFor) {
    using namespace correction_constants;
    for (int i = 1; i < 256; ++i) {
        const exact::LogValue log = exact::Log(i / 255.0);
        EXPECT_EQ(kLevelLog[i].hi, log.hi) << i;
        EXPECT_EQ(kLevelLog[i].lo, log.lo) << i;
    }
    for (int j = 0; j < 32; ++j) EXPECT_EQ(kExp2Fraction[j], exact::Pow(2.0, j / 32.0)) << j;
}

TEST(Matrix3d, InverseByTheAdjugate) {
    // Determinant 1, integer inverse: every element and its sign land in their place.
    const double a[9] = {1, 2, 3, 0, 1, 4, 5, 6, 0};
    const double expected[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
    double b[9];
    ASSERT_TRUE(InvertMatrix3d(a, b));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b[i], expected[i]) << i;

    double product[9];
    MultiplyMatrix3d(a, b, product);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(product[i], i % 4 == 0 ? 1.0 : 0.0) << i;
}

TEST(Matrix3d, SingularLeavesTheDestinationUntouched) {
    const double zero[9] = {};
    const double rankTwo[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    for (const double* a : {zero, rankTwo}) {
        double b[9];
        std::fill(b, b + 9, 7.0);
        EXPECT_FALSE(InvertMatrix3d(a, b));
        for (double v : b) EXPECT_EQ(v, 7.0);
    }
}

TEST(Matrix3d, ProductIsRowsTimesColumns) {
    const double a[9] = {1, 2, 0, 0, 1, 0, 0, 0, 1};
    const double b[9] = {1, 0, 0, 3, 1, 0, 0, 0, 1};
    const double expected[9] = {7, 2, 0, 3, 1, 0, 0, 0, 1};
    double c[9];
    MultiplyMatrix3d(a, b, c);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c[i], expected[i]) << i;
}

TEST(CorrectionMatrix, IsTheInverseDisplayMatrixTimesSrgb) {
    CorrectionState state;
    const double display[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    std::memcpy(state.DisplayMatrix, display, sizeof display);
    ASSERT_TRUE(BuildCorrectionMatrix(&state));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(state.CorrectionMatrix[i], 0.5 * SrgbToXyzD50[i]) << i;
        EXPECT_EQ(state.workingMatrix[i], state.CorrectionMatrix[i]) << i;
    }
}

TEST(CorrectionMatrix, ZeroDisplayMatrixFails) {
    CorrectionState state;
    EXPECT_FALSE(BuildCorrectionMatrix(&state));
    for (double v : state.CorrectionMatrix) EXPECT_EQ(v, 0.0);
}

// A ready state with a chosen matrix and inverse tables: red as is, green reversed, blue halved.
void MakeReady(CorrectionState* state, const double (&k)[9]) {
    ASSERT_TRUE(BuildSrgbDecodeTable(state));
    std::memcpy(state->CorrectionMatrix, k, sizeof k);
    for (auto& table : state->InverseTrcTable) table.reset(new uint16_t[256]);
    for (int i = 0; i < 256; ++i) {
        state->InverseTrcTable[kChannelRed][i] = static_cast<uint16_t>(i);
        state->InverseTrcTable[kChannelGreen][i] = static_cast<uint16_t>(255 - i);
        state->InverseTrcTable[kChannelBlue][i] = static_cast<uint16_t>(i / 2);
    }
    state->ready = true;
}

TEST(CorrectPixels, CorrectsEachTripleInPlaceAndLeavesWhite) {
    // Display red from sRGB blue and the reverse; levels of codes 10, 20, 30 are 0, 1, 3 and
    // of 40, 50, 60 are 5, 8, 11.
    CorrectionState state;
    MakeReady(&state, {0, 0, 1, 0, 1, 0, 1, 0, 0});
    uint8_t pixels[9] = {10, 20, 30, 255, 255, 255, 40, 50, 60};
    EXPECT_EQ(CorrectPixels(&state, pixels, 3), 1);
    const uint8_t expected[9] = {3, 254, 0, 255, 255, 255, 11, 247, 2};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pixels[i], expected[i]) << i;
}

TEST(CorrectPixels, SumsAreTruncatedAndClampedBeforeTheTables) {
    // red = 2R (above 255 caps), green = -R (below 0 gives 0), blue = (R + G) / 2 truncated.
    CorrectionState state;
    MakeReady(&state, {2, 0, 0, -1, 0, 0, 0.5, 0.5, 0});
    struct Case {
        uint8_t in[3], out[3];
    } cases[] = {
        {{200, 100, 0}, {255, 255 - 0, 89 / 2}},  // levels 147, 32: 294, -147, 89.5
        {{254, 255, 255}, {255, 255, 253 / 2}},   // not white: levels 252, 255, 255
        {{0, 0, 0}, {0, 255, 0}},
        {{13, 12, 0}, {2, 255, 0}},  // levels 1, 0: 2, -1, 0.5
    };
    for (const Case& c : cases) {
        uint8_t p[3] = {c.in[0], c.in[1], c.in[2]};
        CorrectPixels(&state, p, 1);
        EXPECT_EQ(p[0], c.out[0]) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
        EXPECT_EQ(p[1], c.out[1]) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
        EXPECT_EQ(p[2], c.out[2]) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
}

TEST(CorrectPixels, ProductsAreAddedRedGreenBlueInThatOrder) {
    // Red output from {2^53, 1, -2^53}: with the levels R = B = 1, (2^53 + G) - 2^53 depends on
    // the rounding of the first sum; any other order gives G itself. Codes 13, 22 and 29
    // decode to the levels 1, 2 and 3.
    CorrectionState state;
    MakeReady(&state, {0x1p53, 1, -0x1p53, 0, 1, 0, 0, 0, 1});
    struct Case {
        uint8_t green;
        uint8_t red;
    } cases[] = {
        {13, 0},  // 2^53 + 1 rounds to 2^53 (a tie, to even)
        {22, 2},  // 2^53 + 2 is exact
        {29, 4},  // 2^53 + 3 rounds to 2^53 + 4 (a tie, to even)
    };
    for (const Case& c : cases) {
        uint8_t p[3] = {13, c.green, 13};
        CorrectPixels(&state, p, 1);
        EXPECT_EQ(p[0], c.red) << int(c.green);
    }
}

TEST(CorrectPixels, NotReadyTouchesNothing) {
    CorrectionState state;
    MakeReady(&state, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    state.ready = false;
    uint8_t p[6] = {10, 20, 30, 40, 50, 60};
    EXPECT_EQ(CorrectPixels(&state, p, 2), 0);
    const uint8_t same[6] = {10, 20, 30, 40, 50, 60};
    EXPECT_EQ(std::memcmp(p, same, 6), 0);

    CorrectionState empty;
    EXPECT_EQ(CorrectPixels(&empty, p, 2), 0);
}

TEST(ReleaseCorrectionTables, EmptiesAnyStateAndCanBeRepeated) {
    CorrectionState empty;
    ReleaseCorrectionTables(&empty);
    ReleaseCorrectionTables(&empty);
    EXPECT_FALSE(empty.ready);

    CorrectionState state;
    MakeReady(&state, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    state.profileBytes.reset(new uint8_t[4]);
    state.profileLength = 4;
    ReleaseCorrectionTables(&state);
    EXPECT_FALSE(state.ready);
    EXPECT_EQ(state.profileBytes, nullptr);
    EXPECT_EQ(state.profileLength, 0u);
    for (const auto& table : state.InverseTrcTable) EXPECT_EQ(table, nullptr);
    EXPECT_EQ(state.SrgbDecodeTable, nullptr);
    ReleaseCorrectionTables(&state);
}

}  // namespace
