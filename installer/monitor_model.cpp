// The monitor colour model, the plausibility test of a monitor's colour data and the 3x3 matrix
// operations they share. Single precision where values are held; the powers of the drive level in
// double, taken by multiplication so that every runtime library gives the same result.
#include "installer/monitor_model.h"

#include <cmath>
#include <cstring>

const float DefaultCalibration[kCalibrationCount] = {
    0.06f, 1.27f, 11.01f, 9.17f,  // red
    0.06f, 2.09f, 53.4f,  25.0f,  // green
    0.06f, 0.17f, 6.81f,  3.33f,  // blue
};

const float DefaultChromaticity[kChromaticityCount] = {
    0.629f, 0.323f,  // red
    0.272f, 0.593f,  // green
    0.142f, 0.065f,  // blue
    0.284f, 0.319f,  // white
};

namespace {

// Bradford adaptation from D65 to D50, applied whatever the monitor's white.
const float BradfordD65ToD50[9] = {
    1.0479f,  0.0229f, -0.0502f,  //
    0.0296f,  0.9904f, -0.0171f,  //
    -0.0092f, 0.0151f, 0.7519f,
};

// Target white of the scale factor (not the header's illuminant, not the lookup table's white).
const float kD50White[3] = {0.9642956f, 1.0f, 0.8251046f};

const float kPlausibilityTolerance = 0.015f;

bool AllFinite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

float Determinant3x3(const float* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

}  // namespace

void InvertMatrix3x3(const float* src, float* dst) {
    float m[9];
    std::memcpy(m, src, sizeof m);
    const float det = Determinant3x3(m);
    dst[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    dst[1] = -(m[1] * m[8] - m[2] * m[7]) / det;
    dst[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    dst[3] = -(m[3] * m[8] - m[5] * m[6]) / det;
    dst[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    dst[5] = -(m[0] * m[5] - m[2] * m[3]) / det;
    dst[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    dst[7] = -(m[0] * m[7] - m[1] * m[6]) / det;
    dst[8] = (m[0] * m[4] - m[1] * m[3]) / det;
}

void MultiplyMatrix3x3(const float* a, const float* b, float* out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
        }
    }
}

void MultiplyMatrixVector3(const float* m, const float* v, float* out) {
    for (int r = 0; r < 3; ++r) {
        out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
    }
}

float ChannelResponse(const float* calib, int channel, float drive) {
    const float* c = calib + 4 * channel;
    const double v = drive;
    return static_cast<float>(c[1] * drive + c[2] * (v * v) + c[3] * (v * v * v));
}

float FullDriveResponse(const float* calib, int channel) {
    const float* c = calib + 4 * channel;
    const double v = 0.7;
    return static_cast<float>(c[1] * v + c[2] * (v * v) + c[3] * (v * v * v));
}

float AdaptationScale(const float* v) {
    float largest = v[0];
    float smallest = v[0];
    for (int i = 1; i < 3; ++i) {
        if (v[i] > largest) largest = v[i];
        if (v[i] < smallest) smallest = v[i];
    }
    const float sum = largest + smallest;
    return sum == 0.0f ? 1.0f : 2.0f / sum;
}

void ComputeWhiteShares(const float* chroma, float* m, float* w, float* s) {
    for (int c = 0; c < 3; ++c) {
        const float x = chroma[2 * c];
        const float y = chroma[2 * c + 1];
        m[c] = x / y;
        m[3 + c] = 1.0f;
        m[6 + c] = (1.0f - x - y) / y;
    }
    const float xw = chroma[6];
    const float yw = chroma[7];
    w[0] = xw / yw;
    w[1] = 1.0f;
    w[2] = (1.0f - xw - yw) / yw;
    float inverse[9];
    InvertMatrix3x3(m, inverse);
    MultiplyMatrixVector3(inverse, w, s);
}

void ComputeModelSteps(const float* chroma, ModelSteps* steps) {
    ComputeWhiteShares(chroma, steps->m, steps->w, steps->s);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) steps->native[3 * r + c] = steps->m[3 * r + c] * steps->s[c];
    }
    MultiplyMatrix3x3(BradfordD65ToD50, steps->native, steps->a);
    float inverse[9];
    InvertMatrix3x3(steps->a, inverse);
    MultiplyMatrixVector3(inverse, kD50White, steps->v);
    steps->scale = AdaptationScale(steps->v);
}

void ComputeLuminanceShares(const float* calib, float* q) {
    float ymax[3];
    for (int c = 0; c < 3; ++c) ymax[c] = FullDriveResponse(calib, c);
    const float total = ymax[0] + ymax[1] + ymax[2];
    for (int c = 0; c < 3; ++c) q[c] = ymax[c] / total;
}

// The mixture's luminance is q_r + q_g + q_b = 1, hence Y = 1 in D.
void PredictWhite(const float* chroma, const float* q, float* xy) {
    float x = 0.0f;
    float z = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float xc = chroma[2 * c];
        const float yc = chroma[2 * c + 1];
        const float zc = 1.0f - xc - yc;
        x += q[c] * xc / yc;
        z += q[c] * zc / yc;
    }
    const float d = x + 1.0f + z;
    xy[0] = x / d;
    xy[1] = 1.0f / d;
}

CMonitorModel::CMonitorModel() : m_pTrc(&m_afTrc[0][0]) {
    std::memset(m_afTrc, 0, sizeof m_afTrc);
    std::memset(m_afColorant, 0, sizeof m_afColorant);
    std::memset(m_afWhite, 0, sizeof m_afWhite);
}

// m_pTrc always points into the object's own table, never into the one copied from.
CMonitorModel::CMonitorModel(const CMonitorModel& other) : CMonitorModel() { *this = other; }

CMonitorModel& CMonitorModel::operator=(const CMonitorModel& other) {
    if (this != &other) {
        std::memcpy(m_afTrc, other.m_afTrc, sizeof m_afTrc);
        std::memcpy(m_afColorant, other.m_afColorant, sizeof m_afColorant);
        std::memcpy(m_afWhite, other.m_afWhite, sizeof m_afWhite);
        std::memcpy(m_afCalib, other.m_afCalib, sizeof m_afCalib);
        std::memcpy(m_afAdapted, other.m_afAdapted, sizeof m_afAdapted);
        std::memcpy(m_afNative, other.m_afNative, sizeof m_afNative);
    }
    m_pTrc = &m_afTrc[0][0];
    return *this;
}

bool CMonitorModel::IsCalibrationPlausible(const float* cal, const float* chroma) const {
    float m[9];
    float w[3];
    float s[3];
    ComputeWhiteShares(chroma, m, w, s);
    // A y of 0 or a singular M gives quotients that are not finite, and those would slip through
    // every comparison below; such data are rejected so that the defaults take their place.
    if (Determinant3x3(m) == 0.0f || !AllFinite(m, 9) || !AllFinite(w, 3) || !AllFinite(s, 3)) {
        return false;
    }

    float ymax[3];
    for (int c = 0; c < 3; ++c) ymax[c] = FullDriveResponse(cal, c);
    for (int c = 0; c < 3; ++c) {
        if (!(ymax[c] > 0.0f)) return false;
    }

    float q[3];
    ComputeLuminanceShares(cal, q);
    if (!AllFinite(q, 3)) return false;
    for (int c = 0; c < 3; ++c) {
        if (std::fabs(q[c] - s[c]) > kPlausibilityTolerance) return false;
    }

    float predicted[2];
    PredictWhite(chroma, q, predicted);
    if (!AllFinite(predicted, 2)) return false;
    if (std::fabs(predicted[0] - chroma[6]) > kPlausibilityTolerance) return false;
    if (std::fabs(predicted[1] - chroma[7]) > kPlausibilityTolerance) return false;

    // At each sampled code at least one channel must rise above its value at the code before.
    float previous[3] = {0.0f, 0.0f, 0.0f};
    for (int code = 50; code <= 250; code += 10) {
        const float drive = static_cast<float>(0.7 * code / 255);
        float y[3];
        bool rose = false;
        for (int c = 0; c < 3; ++c) {
            y[c] = ChannelResponse(cal, c, drive);
            if (y[c] > previous[c]) rose = true;
        }
        if (!rose) return false;
        std::memcpy(previous, y, sizeof previous);
    }

    // Data that pass every test above can still make the adapted matrix singular (a white on the
    // line between two primaries gives a share of 0): the profile would carry numbers that are
    // not finite, so such data are rejected as well.
    ModelSteps steps;
    ComputeModelSteps(chroma, &steps);
    float adapted[9];
    for (int i = 0; i < 9; ++i) adapted[i] = steps.scale * steps.a[i];
    float inverse[9];
    InvertMatrix3x3(adapted, inverse);
    return Determinant3x3(adapted) != 0.0f && AllFinite(adapted, 9) && AllFinite(inverse, 9);
}

void CMonitorModel::BuildMonitorModel(const float* cal, const float* chroma) {
    std::memcpy(m_afCalib, cal, sizeof m_afCalib);

    ModelSteps steps;
    ComputeModelSteps(chroma, &steps);
    std::memcpy(m_afNative, steps.native, sizeof m_afNative);
    for (int i = 0; i < 9; ++i) m_afAdapted[i] = steps.scale * steps.a[i];
    std::memcpy(m_afColorant, m_afAdapted, sizeof m_afColorant);
    std::memcpy(m_afWhite, steps.w, sizeof m_afWhite);

    float ymax[3];
    for (int c = 0; c < 3; ++c) ymax[c] = FullDriveResponse(cal, c);
    for (int i = 0; i < 256; ++i) {
        const float drive = static_cast<float>(0.7 * i / 255);
        for (int c = 0; c < 3; ++c) {  // red, green, blue, stored as [2], [1], [0]
            const float* k = cal + 4 * c;
            const double v = drive;
            float t = static_cast<float>(
                65535 * (k[1] * drive + k[2] * (v * v) + k[3] * (v * v * v)) / ymax[c]);
            if (t < 0.0f) t = 0.0f;
            m_pTrc[3 * i + (2 - c)] = t;
        }
    }
}
