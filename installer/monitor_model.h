// The colorimetric model of one monitor, the plausibility test of its colour data, and the two
// ICC display-profile writers that read the model. Portable: no Windows header.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "discovery/colour_types.h"

// 3x3 single-precision matrices, row-major (index 3r + c).
void InvertMatrix3x3(const float* src, float* dst);                      // src may equal dst
void MultiplyMatrix3x3(const float* a, const float* b, float* out);      // out distinct from a, b
void MultiplyMatrixVector3(const float* m, const float* v, float* out);  // out distinct from v

// Response c1*V + c2*V^2 + c3*V^3 of channel 0..2 (red, green, blue) of a Calibration at drive
// level V; FullDriveResponse is the one at the top drive level 0.7.
float ChannelResponse(const float* calib, int channel, float drive);
float FullDriveResponse(const float* calib, int channel);

// Steps of the monitor model that depend on the chromaticities alone.
struct ModelSteps {
    float m[9];       // XYZ of each primary at luminance 1 (columns R, G, B)
    float w[3];       // the white's XYZ at luminance 1
    float s[3];       // luminance each primary contributes to that white: M^-1 * W
    float native[9];  // M * diag(S)
    float a[9];       // BradfordD65ToD50 * native
    float v[3];       // A^-1 * D50 white
    float scale;      // AdaptationScale(v)
};
void ComputeWhiteShares(const float* chroma, float* m, float* w, float* s);
void ComputeModelSteps(const float* chroma, ModelSteps* steps);
// 2 / (largest + smallest element of v), or 1 when that sum is 0.
float AdaptationScale(const float* v);

// Share of each channel's full-drive response in the sum of the three.
void ComputeLuminanceShares(const float* calib, float* q);
// Chromaticity (x, y) of the white that the three primaries give, mixed in the shares q.
void PredictWhite(const float* chroma, const float* q, float* xy);

// Built-in colour data replacing implausible monitor data (both together).
extern const float DefaultCalibration[kCalibrationCount];
extern const float DefaultChromaticity[kChromaticityCount];

// Model fields and the operations on them; the installer's builder derives from it.
class CMonitorModel {
  public:
    CMonitorModel();
    CMonitorModel(const CMonitorModel& other);  // m_pTrc then points at the copy's own table
    CMonitorModel& operator=(const CMonitorModel& other);

    bool IsCalibrationPlausible(const float* cal, const float* chroma) const;
    void BuildMonitorModel(const float* cal, const float* chroma);

    // Write the profile of the current model to path; 0 when the whole file was written.
    int WriteXyzMatrixProfile(const char* path) const;
    int WriteLabLutProfile(const char* path) const;

    // Per drive code: [0] blue, [1] green, [2] red; 0..65535 (unclamped above).
    float m_afTrc[256][3];
    float* m_pTrc;
    float m_afColorant[9];
    float m_afWhite[3];
    float m_afCalib[kCalibrationCount];
    float m_afAdapted[9];
    float m_afNative[9];
};

// Byte encodings of the profile format.
uint32_t ToBigEndian32(uint32_t value);
uint16_t ToBigEndian16(uint16_t value);
// s15Fixed16 for the type signature 'sf32', returned in big-endian byte order.
uint32_t ToFixed16(float value, uint32_t typeSignature);

// The whole profile file for the model; `when` fills the creation date (local time).
std::vector<uint8_t> BuildDisplayProfile(const CMonitorModel& model, bool lutVariant,
                                         const std::string& copyright, const std::tm& when);
