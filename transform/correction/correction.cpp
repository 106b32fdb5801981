#include "transform/correction/correction.h"

#include <cstring>
#include <new>

#include "transform/correction/correction_constants.h"
#include "transform/correction/exact_power.h"
#include "transform/correction/profile_reader.h"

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

// exp(y) for y <= 0 from double operations alone, within 1e-14 of the exact value relative to it
// (2^(j/32) from the exact table rounded to a double, a polynomial of degree 6 on
// |r| <= ln2/64, a scaling by a power of two); 0 below -700. Only ever used to decide which
// results are certain without the exact power (the margins below are far wider than its error).
double ApproximateExp(double y) {
    if (y < -700.0) return 0.0;
    // ln2/32 in two parts; the first has 33 significant bits, so n * first is exact (|n| < 2^16).
    constexpr double kLn2Over32First = 0x1.62e42fefp-6;
    constexpr double kLn2Over32Second = 0x1.473de6af278edp-39;
    const double scaled = y * 0x1.71547652b82fep+5;  // 32/ln2
    const int n = static_cast<int>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    const double nd = static_cast<double>(n);
    const double r = (y - nd * kLn2Over32First) - nd * kLn2Over32Second;
    const double p =
        1.0 +
        r * (1.0 + r * (0.5 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720))))));
    const int j = n & 31;
    const int m = (n - j) / 32;
    const uint64_t bits = static_cast<uint64_t>(m + 1023) << 52;  // 2^m, m >= -1011 here
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return correction_constants::kExp2Fraction[j] * p * scale;
}

// table[i] = truncate(255 * exact::Pow(i / 255, 1 / gamma)). The exact power runs only where the
// approximate value lies within kMargin of an integer: anywhere else both truncate alike, since
// the approximation is within 255 * 1e-12 of the exact result.
void FillGammaForm(double gamma, uint16_t* table) {
    constexpr double kMargin = 1e-7;
    const double exponent = 1.0 / gamma;
    table[0] = 0;  // 0^exponent = 0 for a positive exponent
    for (int i = 1; i < kLastIndex; ++i) {
        const exact::LogValue& log = correction_constants::kLevelLog[i];
        const double approx = 255.0 * ApproximateExp(exponent * log.hi);
        const int whole = Truncate(approx);
        const double fraction = approx - whole;
        if (fraction < 1.0 - kMargin && (fraction > kMargin || whole == 0)) {
            table[i] = static_cast<uint16_t>(whole);
        } else {
            table[i] = static_cast<uint16_t>(Truncate(255.0 * exact::ExpOfProduct(exponent, log)));
        }
    }
    table[kLastIndex] = kLastIndex;  // 1^exponent = 1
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

namespace {

constexpr int kCandidates = 499;  // gammas k / 100, k = 1..499

// The error of the candidate g = k / 100 exactly as the fit defines it: the powers from
// exact::ExpOfProduct, the terms added in the order of the entries.
double FitError(int k, const double* e, const exact::LogValue* logPosition, int32_t count) {
    const double g = k / 100.0;
    double error = 0.0;
    for (int32_t j = 0; j < count; ++j) {
        const double power = j == 0 ? 0.0 : exact::ExpOfProduct(g, logPosition[j]);
        const double d = 65535.0 * power - e[j];
        error += (d < 0 ? -d : d) / count;
    }
    return error;
}

}  // namespace

double FitGamma(const uint8_t* entries, int32_t count) {
    if (count < 1 || count > kMaxFittedCount) return 1.0;
    // The positions j / count do not change with the candidate: their logarithms are taken once.
    exact::LogValue logPosition[kMaxFittedCount];
    double e[kMaxFittedCount];
    for (int32_t j = 0; j < count; ++j) {
        e[j] = EntryAt(entries, j);
        if (j > 0) logPosition[j] = exact::Log(static_cast<double>(j) / count);
    }

    // First every candidate's error approximately: (j / count)^(k / 100) as the k-th power of
    // (j / count)^0.01, by repeated multiplication. Each power is then within 1e-11 of the exact
    // one relative to it, so each approximate error is within kBound of the exact error.
    constexpr double kBound = 1e-5;
    double step[kMaxFittedCount], power[kMaxFittedCount];
    for (int32_t j = 1; j < count; ++j) {
        step[j] = ApproximateExp(0.01 * logPosition[j].hi);
        power[j] = 1.0;
    }
    double approx[kCandidates + 1];
    double lowest = 1e300;
    for (int k = 1; k <= kCandidates; ++k) {
        double error = e[0] / count;
        for (int32_t j = 1; j < count; ++j) {
            power[j] *= step[j];
            const double d = 65535.0 * power[j] - e[j];
            error += (d < 0 ? -d : d) / count;
        }
        approx[k] = error;
        if (error < lowest) lowest = error;
    }

    // Only a candidate within 2 * kBound of the lowest approximate error can have the lowest
    // exact error; those are compared exactly, in order, as the fit defines it.
    double best = 1.0;
    double bestError = 65535.0;
    for (int k = 1; k <= kCandidates; ++k) {
        if (approx[k] > lowest + 2 * kBound) continue;
        const double error = FitError(k, e, logPosition, count);
        if (error < bestError) {
            best = k / 100.0;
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
    // Each entry is v = i / 255, v / 12.92 up to 0.03928 (codes 0..10; not 0.04045) and
    // exact::Pow((v + 0.055) / 1.055, 2.4) above, times 255, kept within 0..255 with its
    // fraction: the same for every profile, so computed once (correction_constants.h).
    std::memcpy(state->SrgbDecodeTable.get(), correction_constants::kSrgbDecode,
                sizeof correction_constants::kSrgbDecode);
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
