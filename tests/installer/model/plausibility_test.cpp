#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "installer/monitor_model.h"

namespace {

struct Calibration {
    float values[kCalibrationCount];
};

// Channel c responds as scale * (c1 V + c2 V^2 + c3 V^3).
void SetChannel(Calibration& cal, int c, float scale, float c1, float c2, float c3) {
    cal.values[4 * c] = 0.06f;
    cal.values[4 * c + 1] = scale * c1;
    cal.values[4 * c + 2] = scale * c2;
    cal.values[4 * c + 3] = scale * c3;
}

// A straight response per channel whose full-drive value is about `share`.
Calibration Linear(const float* shares) {
    Calibration cal;
    for (int c = 0; c < 3; ++c) SetChannel(cal, c, shares[c] / 0.7f, 1, 0, 0);
    return cal;
}

void Shares(const float* chroma, float* s) {
    float m[9];
    float w[3];
    ComputeWhiteShares(chroma, m, w, s);
}

TEST(Plausibility, DefaultsPassWithTheWorkedFigures) {
    CMonitorModel model;
    EXPECT_TRUE(model.IsCalibrationPlausible(DefaultCalibration, DefaultChromaticity));
    float s[3];
    Shares(DefaultChromaticity, s);
    float q[3];
    ComputeLuminanceShares(DefaultCalibration, q);
    float white[2];
    PredictWhite(DefaultChromaticity, q, white);
    const float tolerance = 0.00005f;
    EXPECT_NEAR(0.1900f, s[0], tolerance);
    EXPECT_NEAR(0.7238f, s[1], tolerance);
    EXPECT_NEAR(0.0862f, s[2], tolerance);
    EXPECT_NEAR(0.1877f, q[0], tolerance);
    EXPECT_NEAR(0.7207f, q[1], tolerance);
    EXPECT_NEAR(0.0915f, q[2], tolerance);
    EXPECT_NEAR(0.2796f, white[0], tolerance);
    EXPECT_NEAR(0.3120f, white[1], tolerance);
}

TEST(Plausibility, ChannelWithoutResponseFails) {
    CMonitorModel model;
    for (int c = 0; c < 3; ++c) {
        Calibration cal;
        std::memcpy(cal.values, DefaultCalibration, sizeof cal.values);
        SetChannel(cal, c, 1, 0, 0, 0);
        EXPECT_FALSE(model.IsCalibrationPlausible(cal.values, DefaultChromaticity))
            << "channel " << c;
    }
}

// Blue's share of the white is just above 0.015, so a blue luminance share near 0 lies about
// 0.015 from it, and both sit in the range where single precision resolves 0.015 exactly.
const float kSmallBlueShare[kChromaticityCount] = {0.64f, 0.33f, 0.30f,   0.60f,
                                                   0.20f, 0.20f, 0.4417f, 0.4702f};

TEST(Plausibility, ShareExactlyAtTheToleranceFromItsTargetPasses) {
    float s[3];
    Shares(kSmallBlueShare, s);
    ASSERT_GT(s[2], 0.015f);
    ASSERT_LT(s[2], 0.015625f);
    // Red and green take the luminance blue gives up; blue walks up from just beyond the
    // tolerance to the first share whose distance is no longer above it.
    const float shares[3] = {s[0] + 0.0075f, s[1] + 0.0075f, s[2] - 0.015f - 4e-9f};
    Calibration cal = Linear(shares);
    float q[3];
    ComputeLuminanceShares(cal.values, q);
    ASSERT_GT(std::fabs(q[2] - s[2]), 0.015f);
    Calibration beyond = cal;
    for (int step = 0; step < 100000 && std::fabs(q[2] - s[2]) > 0.015f; ++step) {
        beyond = cal;
        cal.values[9] = std::nextafter(cal.values[9], 1.0f);
        ComputeLuminanceShares(cal.values, q);
    }
    ASSERT_EQ(0.015f, std::fabs(q[2] - s[2]));
    float beyondQ[3];
    ComputeLuminanceShares(beyond.values, beyondQ);
    ASSERT_GT(std::fabs(beyondQ[2] - s[2]), 0.015f);

    CMonitorModel model;
    EXPECT_TRUE(model.IsCalibrationPlausible(cal.values, kSmallBlueShare));
    EXPECT_FALSE(model.IsCalibrationPlausible(beyond.values, kSmallBlueShare));
}

TEST(Plausibility, WhiteFarFromThePredictedOneFails) {
    // Every share within 0.014 of its target, but blue's low share moves the white by more.
    float s[3];
    Shares(DefaultChromaticity, s);
    const float shares[3] = {s[0] + 0.007f, s[1] + 0.007f, s[2] - 0.014f};
    const Calibration cal = Linear(shares);
    float q[3];
    ComputeLuminanceShares(cal.values, q);
    for (int c = 0; c < 3; ++c) ASSERT_LE(std::fabs(q[c] - s[c]), 0.0141f);
    float white[2];
    PredictWhite(DefaultChromaticity, q, white);
    ASSERT_GT(std::fabs(white[1] - DefaultChromaticity[7]), 0.015f);

    CMonitorModel model;
    EXPECT_FALSE(model.IsCalibrationPlausible(cal.values, DefaultChromaticity));
    // The same chromaticities with shares on target pass.
    EXPECT_TRUE(model.IsCalibrationPlausible(Linear(s).values, DefaultChromaticity));
}

// Rising test: responses whose full-drive values split as the default white requires.
struct RisingCase {
    const char* what;
    // Shape of red, of green and blue: V coefficient, V^3 coefficient.
    float red1, red3, others1, others3;
    bool plausible;
};

TEST(Plausibility, RisingResponse) {
    const RisingCase cases[] = {
        // 0.75 V - V^3 peaks at V = 0.5 (code 182) and falls over the codes above it.
        {"red falls over the upper codes while green and blue rise", 0.75f, -1, 1, 0, true},
        {"all three fall over the upper codes", 0.75f, -1, 0.75f, -1, false},
        // -V + 10 V^3 is below 0 until V = 0.316 (code 115): at code 50 none is above 0.
        {"all three at or below 0 at code 50", -1, 10, -1, 10, false},
        {"red below 0 at code 50 while the others rise", -1, 10, 1, 0, true},
    };
    {
        // The first case relies on 0.75 V - V^3 falling between the sampled codes 240 and 250.
        Calibration shape;
        SetChannel(shape, 0, 1, 0.75f, 0, -1);
        ASSERT_LT(ChannelResponse(shape.values, 0, static_cast<float>(0.7 * 250 / 255)),
                  ChannelResponse(shape.values, 0, static_cast<float>(0.7 * 240 / 255)));
    }
    float s[3];
    Shares(DefaultChromaticity, s);
    CMonitorModel model;
    for (const RisingCase& rc : cases) {
        Calibration cal;
        const float full[3] = {rc.red1 * 0.7f + rc.red3 * 0.343f,
                               rc.others1 * 0.7f + rc.others3 * 0.343f,
                               rc.others1 * 0.7f + rc.others3 * 0.343f};
        SetChannel(cal, 0, s[0] / full[0], rc.red1, 0, rc.red3);
        SetChannel(cal, 1, s[1] / full[1], rc.others1, 0, rc.others3);
        SetChannel(cal, 2, s[2] / full[2], rc.others1, 0, rc.others3);
        EXPECT_EQ(rc.plausible, model.IsCalibrationPlausible(cal.values, DefaultChromaticity))
            << rc.what;
    }
}

TEST(Plausibility, NonFiniteQuantitiesAreRejected) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int chromaIndex;  // -1: keep the default chromaticities
        float chromaValue;
        int calIndex;  // -1: keep the default calibration
        float calValue;
    };
    const Case cases[] = {
        {"red y of 0", 1, 0.0f, -1, 0},   {"blue y of 0", 5, 0.0f, -1, 0},
        {"white y of 0", 7, 0.0f, -1, 0}, {"infinite red c1", -1, 0, 1, inf},
        {"NaN green c3", -1, 0, 7, nan},
    };
    CMonitorModel model;
    for (const Case& c : cases) {
        float chroma[kChromaticityCount];
        float cal[kCalibrationCount];
        std::memcpy(chroma, DefaultChromaticity, sizeof chroma);
        std::memcpy(cal, DefaultCalibration, sizeof cal);
        if (c.chromaIndex >= 0) chroma[c.chromaIndex] = c.chromaValue;
        if (c.calIndex >= 0) cal[c.calIndex] = c.calValue;
        EXPECT_FALSE(model.IsCalibrationPlausible(cal, chroma)) << c.what;
    }
}

TEST(Plausibility, TwoPrimariesAtOnePointAreRejected) {
    // M is singular: its inverse, and so every share, is not finite.
    const int pairs[][2] = {{0, 1}, {0, 2}, {1, 2}};
    CMonitorModel model;
    for (const auto& pair : pairs) {
        float chroma[kChromaticityCount];
        std::memcpy(chroma, DefaultChromaticity, sizeof chroma);
        chroma[2 * pair[1]] = chroma[2 * pair[0]];
        chroma[2 * pair[1] + 1] = chroma[2 * pair[0] + 1];
        EXPECT_FALSE(model.IsCalibrationPlausible(DefaultCalibration, chroma))
            << "primaries " << pair[0] << " and " << pair[1];
    }
}

// A white on the line between red and green: blue's share of it is exactly 0, the shares and the
// predicted white agree, yet the adapted matrix is singular and the model would hold NaN.
TEST(Plausibility, WhiteBetweenTwoPrimariesIsRejected) {
    const float chroma[kChromaticityCount] = {0.5f, 0.25f, 0.25f, 0.5f, 0.125f, 0.0625f, 0.4375f, 0.3125f};
    float s[3];
    Shares(chroma, s);
    ASSERT_EQ(0.0f, s[2]);
    const float shares[3] = {s[0], s[1], 0.001f};
    const Calibration cal = Linear(shares);
    CMonitorModel model;
    EXPECT_FALSE(model.IsCalibrationPlausible(cal.values, chroma));
    model.BuildMonitorModel(cal.values, chroma);
    EXPECT_FALSE(std::isfinite(model.m_afColorant[0]));  // what the rejection keeps out of a profile
}

}  // namespace
