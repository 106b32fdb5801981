#include <gtest/gtest.h>

#include <cstring>

#include "installer/monitor_model.h"

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Not symmetric, so that a transposed index shows.
const float kSample[9] = {2, 1, 0, 1, 3, 1, 0, 2, 4};
// Its inverse by hand: adjugate / 16, every element exact in single precision.
const float kSampleInverse[9] = {10.0f / 16, -4.0f / 16, 1.0f / 16,  -4.0f / 16, 8.0f / 16,
                                 -2.0f / 16, 2.0f / 16,  -4.0f / 16, 5.0f / 16};

void ExpectMatrixNear(const float* expected, const float* actual, float tolerance) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

TEST(MatrixOps, InverseOfKnownMatrix) {
    float inverse[9];
    InvertMatrix3x3(kSample, inverse);
    EXPECT_EQ(0, std::memcmp(kSampleInverse, inverse, sizeof inverse));
}

TEST(MatrixOps, InverseInPlaceMatchesSeparateDestination) {
    float separate[9];
    InvertMatrix3x3(kSample, separate);
    float inPlace[9];
    std::memcpy(inPlace, kSample, sizeof inPlace);
    InvertMatrix3x3(inPlace, inPlace);
    EXPECT_EQ(0, std::memcmp(separate, inPlace, sizeof inPlace));
}

TEST(MatrixOps, IdentityInvertsToIdentity) {
    float inverse[9];
    InvertMatrix3x3(kIdentity, inverse);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(kIdentity[i], inverse[i]) << "element " << i;  // -0 is 0
}

TEST(MatrixOps, ProductWithIdentityOnEitherSideIsTheOtherOperand) {
    float product[9];
    MultiplyMatrix3x3(kIdentity, kSample, product);
    EXPECT_EQ(0, std::memcmp(kSample, product, sizeof product));
    MultiplyMatrix3x3(kSample, kIdentity, product);
    EXPECT_EQ(0, std::memcmp(kSample, product, sizeof product));
}

TEST(MatrixOps, ProductIsRowTimesColumn) {
    float product[9];
    MultiplyMatrix3x3(kSample, kSampleInverse, product);
    ExpectMatrixNear(kIdentity, product, 1e-6f);
    const float b[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float expected[9] = {6, 9, 12, 20, 25, 30, 36, 42, 48};
    MultiplyMatrix3x3(kSample, b, product);
    EXPECT_EQ(0, std::memcmp(expected, product, sizeof product));
}

TEST(MatrixOps, MatrixTimesVector) {
    const float v[3] = {0.25f, -2.0f, 8.0f};
    float out[3];
    MultiplyMatrixVector3(kIdentity, v, out);
    EXPECT_EQ(0, std::memcmp(v, out, sizeof out));
    MultiplyMatrixVector3(kSample, v, out);
    EXPECT_FLOAT_EQ(2 * 0.25f - 2.0f, out[0]);
    EXPECT_FLOAT_EQ(0.25f - 6.0f + 8.0f, out[1]);
    EXPECT_FLOAT_EQ(-4.0f + 32.0f, out[2]);
}

}  // namespace
