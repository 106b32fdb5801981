// Colour arithmetic of the correction: inverse tone tables, the sRGB decode table, the
// correction matrix, and the correction of red-green-blue byte triples. Portable: no Windows
// header. Every result follows the double-precision steps and truncations below exactly; the
// fast row path (row_correction.h) reproduces CorrectPixels byte for byte.
#pragma once

#include <cstdint>
#include <memory>

#include "transform/correction/correction_state.h"

// sRGB colorants adapted to D50, row-major: rows X, Y, Z; columns R, G, B.
extern const double SrgbToXyzD50[9];

// Inverse tone table of one curve. entries: count 16-bit values in file (big-endian) byte
// order, at any alignment; count >= 1. One entry is a gamma (u8Fixed8, 0 read as 1.0); 2..50
// entries are fitted by FitGamma; 51 and more are inverted sample by sample. The table is
// allocated here; false only when that fails.
bool BuildInverseTrcTable(const uint8_t* entries, int32_t count,
                          std::unique_ptr<uint16_t[]>& table);

// The gamma 0.01..4.99 (steps of 0.01) that best fits a short curve, 2 <= count <= 50;
// among equal errors the smallest gamma wins. A count above 50 or below 1 gives 1.0 without
// reading the entries.
double FitGamma(const uint8_t* entries, int32_t count);

// b = inverse of a (3x3, row-major); false with b untouched when the determinant is 0.
bool InvertMatrix3d(const double* a, double* b);
// c = a * b (3x3, row-major); c is neither a nor b.
void MultiplyMatrix3d(const double* a, const double* b, double* c);

// CorrectionMatrix = inverse(DisplayMatrix) * SrgbToXyzD50; false when DisplayMatrix is
// singular.
bool BuildCorrectionMatrix(CorrectionState* state);
// Copies the working matrix into CorrectionMatrix, element by element.
void CopyCorrectionMatrix(CorrectionState* state);
// Allocates and fills SrgbDecodeTable; false when the allocation fails.
bool BuildSrgbDecodeTable(CorrectionState* state);

// Corrects count red-green-blue triples in place; pure white stays as it is. Returns 0,
// touching nothing, when the state is not ready, else 1.
int CorrectPixels(const CorrectionState* state, uint8_t* pixels, int32_t count);

// Frees the profile bytes and every table and clears ready; harmless on an empty state and
// when called twice.
void ReleaseCorrectionTables(CorrectionState* state);

// truncate(x) clamped to 0..255: what a pixel sum becomes before it indexes an inverse table.
// Sums beyond the integer range (a nearly singular display matrix) clamp like any other.
inline int TruncateToByte(double x) {
    if (!(x > 0.0)) return 0;  // also NaN
    if (x >= 255.0) return 255;
    return static_cast<int>(x);
}
