#include "transform/correction.h"

#include <cstring>
#include <new>

#include "transform/exact_power.h"
#include "transform/profile_reader.h"

const double SrgbToXyzD50[9] = {
    0.4361, 0.3851, 0.1431,  // X
    0.2225, 0.7169, 0.0606,  // Y
    0.0139, 0.0971, 0.7141,  // Z
};

namespace {

constexpr int kLastIndex = kTableSize - 1;
// Curves of up to this many entries are fitted by a gamma; longer ones are inverted.
constexpr int32_t kMaxFittedCount = 50;

uint16_t EntryAt(const uint8_t* entries, int32_t j) {
    uint16_t raw;
    std::memcpy(&raw, entries + 2 * static_cast<size_t>(j), sizeof raw);
    return FromBigEndian16(raw);
}

int Truncate(double x) { return static_cast<int>(x); }

void FillGammaForm(double gamma, uint16_t* table) {
    const double exponent = 1.0 / gamma;
    for (int i = 0; i < kTableSize; ++i) {
        table[i] = static_cast<uint16_t>(Truncate(255.0 * exact::Pow(i / 255.0, exponent)));
    }
}

// table[j] = truncate(table[from] + (j - from) * slope) for j in (from, to).
void FillLine(uint16_t* table, int from, int to, float slope) {
    for (int j = from + 1; j < to; ++j) {
        table[j] = static_cast<uint16_t>(
            Truncate(table[from] + static_cast<double>(j - from) * static_cast<double>(slope)));
    }
}

// First-hit inversion of a sampled curve; entries on the 16-bit scale until the final scaling.
void FillSampledForm(const uint8_t* entries, int32_t count, uint16_t* table) {
    table[0] = 0;
    int last = 0;
    const double span = static_cast<double>(count - 1);
    for (int32_t i = 0; i < count; ++i) {
        const double v = EntryAt(entries, i);
        const int level = Truncate(v * 255.0 / 65535.0);
        if (level != last) {
            table[level] = static_cast<uint16_t>(Truncate(i * 65535.0 / span));
            const float slope = static_cast<float>(static_cast<double>(table[level] - table[last]) /
                                                   (level - last));
            FillLine(table, last, level, slope);  // empty when the curve fell
            last = level;
        }
        if (i != count - 1) continue;
        if (level < kLastIndex) {
            table[kLastIndex] = 65535;
            const float slope =
                static_cast<float>(static_cast<double>(65535 - table[last]) / (kLastIndex - last));
            FillLine(table, last, kLastIndex, slope);
        } else if (table[kLastIndex] < 65535) {
            // The top level was first reached before the last entry: 251..254 are redrawn as a
            // line from entry 250, wherever the top was reached.
            table[kLastIndex] = 65535;
            const float slope = static_cast<float>((65535 - table[250]) / 5.0);
            FillLine(table, 250, kLastIndex, slope);
        }
    }
    // Divided by 255, not 257: device values from 65025 up all become 255.
    for (int j = 0; j < kTableSize; ++j) {
        const int code = table[j] / 255;
        table[j] = static_cast<uint16_t>(code > 255 ? 255 : code);
    }
}

}  // namespace

bool BuildInverseTrcTable(const uint8_t* entries, int32_t count,
                          std::unique_ptr<uint16_t[]>& table) {
    table.reset(new (std::nothrow) uint16_t[kTableSize]());
    if (!table) return false;
    if (count == 1) {
        double gamma = EntryAt(entries, 0) / 256.0;
        if (gamma == 0) gamma = 1.0;
        FillGammaForm(gamma, table.get());
    } else if (count <= kMaxFittedCount) {
        FillGammaForm(FitGamma(entries, count), table.get());
    } else {
        FillSampledForm(entries, count, table.get());
    }
    return true;
}

double FitGamma(const uint8_t* entries, int32_t count) {
    // The positions j / count do not change with the candidate: their logarithms are taken once.
    exact::LogValue logPosition[kMaxFittedCount];
    double e[kMaxFittedCount];
    for (int32_t j = 0; j < count; ++j) {
        e[j] = EntryAt(entries, j);
        if (j > 0) logPosition[j] = exact::Log(static_cast<double>(j) / count);
    }
    double best = 1.0;
    double bestError = 65535.0;
    for (int k = 1; k <= 499; ++k) {
        const double g = k / 100.0;
        double error = 0.0;
        for (int32_t j = 0; j < count; ++j) {
            const double power = j == 0 ? 0.0 : exact::ExpOfProduct(g, logPosition[j]);
            const double d = 65535.0 * power - e[j];
            error += (d < 0 ? -d : d) / count;
        }
        if (error < bestError) {
            best = g;
            bestError = error;
        }
    }
    return best;
}

bool InvertMatrix3d(const double* a, double* b) {
    const double a00 = a[0], a01 = a[1], a02 = a[2];
    const double a10 = a[3], a11 = a[4], a12 = a[5];
    const double a20 = a[6], a21 = a[7], a22 = a[8];
    const double det = a00 * (a11 * a22 - a12 * a21) - a10 * (a01 * a22 - a02 * a21) +
                       a20 * (a01 * a12 - a02 * a11);
    if (det == 0) return false;
    b[0] = (a11 * a22 - a12 * a21) / det;
    b[1] = -(a01 * a22 - a02 * a21) / det;
    b[2] = (a01 * a12 - a02 * a11) / det;
    b[3] = -(a10 * a22 - a12 * a20) / det;
    b[4] = (a00 * a22 - a02 * a20) / det;
    b[5] = -(a00 * a12 - a02 * a10) / det;
    b[6] = (a10 * a21 - a11 * a20) / det;
    b[7] = -(a00 * a21 - a01 * a20) / det;
    b[8] = (a00 * a11 - a01 * a10) / det;
    return true;
}

void MultiplyMatrix3d(const double* a, const double* b, double* c) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
}

bool BuildCorrectionMatrix(CorrectionState* state) {
    double inverse[9];
    if (!InvertMatrix3d(state->DisplayMatrix, inverse)) return false;
    MultiplyMatrix3d(inverse, SrgbToXyzD50, state->workingMatrix);
    CopyCorrectionMatrix(state);
    return true;
}

void CopyCorrectionMatrix(CorrectionState* state) {
    for (int i = 0; i < 9; ++i) state->CorrectionMatrix[i] = state->workingMatrix[i];
}

bool BuildSrgbDecodeTable(CorrectionState* state) {
    state->SrgbDecodeTable.reset(new (std::nothrow) double[kTableSize]);
    if (!state->SrgbDecodeTable) return false;
    for (int i = 0; i < kTableSize; ++i) {
        double v = i / 255.0;
        // 0.03928, not 0.04045: codes 0..10 take the linear segment, 11 and up the power.
        if (v <= 0.03928) {
            v = v / 12.92;
        } else {
            v = exact::Pow((v + 0.055) / 1.055, 2.4);
        }
        v = v * 255.0;
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        state->SrgbDecodeTable[i] = v;
    }
    return true;
}

int CorrectPixels(const CorrectionState* state, uint8_t* pixels, int32_t count) {
    if (!state->ready) return 0;
    const double* k = state->CorrectionMatrix;
    const double* decode = state->SrgbDecodeTable.get();
    for (int32_t n = 0; n < count; ++n) {
        uint8_t* p = pixels + 3 * static_cast<size_t>(n);
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
        // The decode table holds 0..255, so these truncations stay in range.
        const double r = Truncate(decode[p[0]]);
        const double g = Truncate(decode[p[1]]);
        const double b = Truncate(decode[p[2]]);
        const int rd = TruncateToByte(k[0] * r + k[1] * g + k[2] * b);
        const int gd = TruncateToByte(k[3] * r + k[4] * g + k[5] * b);
        const int bd = TruncateToByte(k[6] * r + k[7] * g + k[8] * b);
        p[0] = static_cast<uint8_t>(state->InverseTrcTable[kChannelRed][rd]);
        p[1] = static_cast<uint8_t>(state->InverseTrcTable[kChannelGreen][gd]);
        p[2] = static_cast<uint8_t>(state->InverseTrcTable[kChannelBlue][bd]);
    }
    return 1;
}

void ReleaseCorrectionTables(CorrectionState* state) {
    state->profileBytes.reset();
    state->profileLength = 0;
    for (auto& table : state->InverseTrcTable) table.reset();
    state->SrgbDecodeTable.reset();
    state->rowTables.reset();
    state->ready = false;
}
