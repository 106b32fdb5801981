// The colorimetric model of one monitor, the plausibility test of its colour data, and the two
// ICC display-profile writers that read the model. Portable: no Windows header.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "discovery/colour_types.h"

// 3x3 single-precision matrices, row-major (index 3r + c).
void InvertMatrix3x3(const float* src, float* dst);              // src may equal dst
void MultiplyMatrix3x3(const float* a, const float* b, float* out);  // out distinct from a, b
void MultiplyMatrixVector3(const float* m, const float* v, float* out);  // out distinct from v

// Built-in colour data replacing implausible monitor data (both together).
extern const float DefaultCalibration[kCalibrationCount];
extern const float DefaultChromaticity[kChromaticityCount];

// Model fields and the operations on them; the installer's builder derives from it.
class CMonitorModel {
public:
    CMonitorModel();

    bool IsCalibrationPlausible(const float* cal, const float* chroma) const;
    void BuildMonitorModel(const float* cal, const float* chroma);

    // Write the profile of the current model to path; 0 when the whole file was written.
    int WriteXyzMatrixProfile(const char* path) const;
    int WriteLabLutProfile(const char* path) const;

    float m_afTrc[256][3];  // per drive code: [0] blue, [1] green, [2] red; 0..65535 (unclamped above)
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
