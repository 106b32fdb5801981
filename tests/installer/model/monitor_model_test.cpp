#include "installer/monitor_model.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The worked figures are given to four decimals.
constexpr float kFourDecimals = 0.00005f;

void ExpectNear(std::initializer_list<float> expected, const float* actual, float tolerance,
                const char* what) {
    int i = 0;
    for (float value : expected) {
        EXPECT_NEAR(value, actual[i], tolerance) << what << " element " << i;
        ++i;
    }
}

TEST(MonitorModel, DefaultsGiveTheWorkedSteps) {
    ModelSteps steps;
    ComputeModelSteps(DefaultChromaticity, &steps);
    ExpectNear({1.9474f, 0.4587f, 2.1846f, 1, 1, 1, 0.1486f, 0.2277f, 12.2000f}, steps.m,
               kFourDecimals, "M");
    ExpectNear({0.8903f, 1, 1.2445f}, steps.w, kFourDecimals, "W");
    ExpectNear({0.1900f, 0.7238f, 0.0862f}, steps.s, kFourDecimals, "S");
    ExpectNear({0.3700f, 0.3320f, 0.1883f, 0.1900f, 0.7238f, 0.0862f, 0.0282f, 0.1648f, 1.0515f},
               steps.native, kFourDecimals, "P");
    ExpectNear({0.3906f, 0.3562f, 0.1465f, 0.1986f, 0.7239f, 0.0730f, 0.0207f, 0.1318f, 0.7902f},
               steps.a, kFourDecimals, "A");
    ExpectNear({1.2900f, 0.9415f, 0.8534f}, steps.v, kFourDecimals, "v");
    EXPECT_NEAR(0.9331f, steps.scale, kFourDecimals);
}

TEST(MonitorModel, DefaultsGiveTheWorkedFields) {
    CMonitorModel model;
    model.BuildMonitorModel(DefaultCalibration, DefaultChromaticity);
    ExpectNear({0.3700f, 0.3320f, 0.1883f, 0.1900f, 0.7238f, 0.0862f, 0.0282f, 0.1648f, 1.0515f},
               model.m_afNative, kFourDecimals, "native");
    ExpectNear({0.3645f, 0.3324f, 0.1367f, 0.1854f, 0.6755f, 0.0681f, 0.0193f, 0.1230f, 0.7373f},
               model.m_afColorant, kFourDecimals, "colorant");
    EXPECT_EQ(0, std::memcmp(model.m_afColorant, model.m_afAdapted, sizeof model.m_afAdapted));
    // The monitor's own white, neither adapted nor scaled; the colorants do not add up to D50.
    ExpectNear({0.8903f, 1, 1.2445f}, model.m_afWhite, kFourDecimals, "white");
    const float* c = model.m_afColorant;
    const float rowSums[3] = {c[0] + c[1] + c[2], c[3] + c[4] + c[5], c[6] + c[7] + c[8]};
    ExpectNear({0.8336f, 0.9289f, 0.8796f}, rowSums, 2 * kFourDecimals, "colorant sums");
    EXPECT_EQ(0, std::memcmp(DefaultCalibration, model.m_afCalib, sizeof model.m_afCalib));
}

TEST(MonitorModel, ToneTableOfTheDefaults) {
    CMonitorModel model;
    model.BuildMonitorModel(DefaultCalibration, DefaultChromaticity);
    EXPECT_EQ(&model.m_afTrc[0][0], model.m_pTrc);
    struct Row {
        int code;
        float red, green, blue, tolerance;
    };
    const Row rows[] = {
        {0, 0.0f, 0.0f, 0.0f, 0.0f},
        {1, 24.81f, 11.12f, 7.38f, 0.05f},  // green is 11.1147 exactly: 11.12 holds to 0.1
        {128, 15313.9f, 15226.7f, 14893.7f, 0.05f},
        {255, 65535.0f, 65535.0f, 65535.0f, 0.01f},  // single precision may leave it just below
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(row.red, model.m_afTrc[row.code][2], row.tolerance) << "code " << row.code;
        EXPECT_NEAR(row.green, model.m_afTrc[row.code][1], row.tolerance) << "code " << row.code;
        EXPECT_NEAR(row.blue, model.m_afTrc[row.code][0], row.tolerance) << "code " << row.code;
    }
}

TEST(MonitorModel, ToneTableFloorsNegativesAndKeepsOvershoot) {
    float cal[kCalibrationCount];
    std::memcpy(cal, DefaultCalibration, sizeof cal);
    // Red: -V + 10 V^3 is negative below V = 0.316 (code 115).
    cal[1] = -1.0f, cal[2] = 0.0f, cal[3] = 10.0f;
    // Blue: 10 V - 10 V^3 peaks at V = 0.577 (code 210), above its value at V = 0.7.
    cal[9] = 10.0f, cal[10] = 0.0f, cal[11] = -10.0f;
    CMonitorModel model;
    model.BuildMonitorModel(cal, DefaultChromaticity);
    for (int code = 1; code < 115; ++code) EXPECT_EQ(0.0f, model.m_afTrc[code][2]) << code;
    EXPECT_GT(model.m_afTrc[120][2], 0.0f);
    EXPECT_GT(model.m_afTrc[210][0], 65535.0f);
    EXPECT_NEAR(65535.0f, model.m_afTrc[255][0], 0.01f);
}

TEST(MonitorModel, EveryCallReplacesTheWholeModel) {
    float cal[kCalibrationCount];
    std::memcpy(cal, DefaultCalibration, sizeof cal);
    cal[1] = -1.0f;
    const float chroma[kChromaticityCount] = {0.64f, 0.33f, 0.30f,   0.60f,
                                              0.15f, 0.06f, 0.3127f, 0.329f};
    CMonitorModel reused;
    reused.BuildMonitorModel(cal, chroma);
    reused.BuildMonitorModel(DefaultCalibration, DefaultChromaticity);
    CMonitorModel fresh;
    fresh.BuildMonitorModel(DefaultCalibration, DefaultChromaticity);
    EXPECT_EQ(0, std::memcmp(fresh.m_afTrc, reused.m_afTrc, sizeof fresh.m_afTrc));
    EXPECT_EQ(0, std::memcmp(fresh.m_afColorant, reused.m_afColorant, sizeof fresh.m_afColorant));
    EXPECT_EQ(0, std::memcmp(fresh.m_afWhite, reused.m_afWhite, sizeof fresh.m_afWhite));
    EXPECT_EQ(0, std::memcmp(fresh.m_afCalib, reused.m_afCalib, sizeof fresh.m_afCalib));
    EXPECT_EQ(0, std::memcmp(fresh.m_afAdapted, reused.m_afAdapted, sizeof fresh.m_afAdapted));
    EXPECT_EQ(0, std::memcmp(fresh.m_afNative, reused.m_afNative, sizeof fresh.m_afNative));
}

TEST(MonitorModel, ScaleFactorFromLargestAndSmallestLevel) {
    const float defaults[3] = {1.29f, 0.9415f, 0.8534f};
    EXPECT_FLOAT_EQ(2.0f / (1.29f + 0.8534f), AdaptationScale(defaults));
    const float order[3] = {-0.5f, 3.0f, 1.0f};  // extremes in any position
    EXPECT_FLOAT_EQ(2.0f / 2.5f, AdaptationScale(order));
    const float cancelling[3] = {0.75f, 0.25f, -0.75f};  // largest + smallest = 0
    EXPECT_EQ(1.0f, AdaptationScale(cancelling));
}

TEST(MonitorModel, CopyPointsAtItsOwnToneTable) {
    CMonitorModel original;
    original.BuildMonitorModel(DefaultCalibration, DefaultChromaticity);
    CMonitorModel copy(original);
    EXPECT_EQ(&copy.m_afTrc[0][0], copy.m_pTrc);
    EXPECT_EQ(0, std::memcmp(original.m_afTrc, copy.m_afTrc, sizeof copy.m_afTrc));
    CMonitorModel assigned;
    assigned = original;
    EXPECT_EQ(&assigned.m_afTrc[0][0], assigned.m_pTrc);
}

}  // namespace
