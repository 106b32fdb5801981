// Digests of everything a loaded correction state yields, for comparing builds: the three
// inverse tables, the decode table's bits, the matrix's bits and every one of the 2^24 colours
// corrected (as samples with varied alpha) by the row path and by CorrectPixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "transform/correction/correction.h"
#include "transform/correction/row_correction.h"

namespace correction_digest {

class Fnv64 {
  public:
    void Add(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001B3ull;
    }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

struct Digests {
    uint64_t tables = 0, decode = 0, matrix = 0, rowPixels = 0, referencePixels = 0;
};

// Sample i: red, green, blue of colour i, alpha from their sum.
inline std::vector<uint8_t> AllColours() {
    std::vector<uint8_t> samples(4u << 24);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        const uint8_t r = uint8_t(i >> 16), g = uint8_t(i >> 8), b = uint8_t(i);
        uint8_t* p = &samples[4 * size_t(i)];
        p[0] = b, p[1] = g, p[2] = r, p[3] = uint8_t(r + g + b);
    }
    return samples;
}

// The work routine's per-pixel loop: bytes 2, 1, 0 as red, green, blue, count 1.
inline void CorrectSamplesPixelByPixel(const CorrectionState& s, uint8_t* samples, size_t n) {
    for (size_t x = 0; x < n; ++x) {
        uint8_t* p = samples + 4 * x;
        uint8_t rgb[3] = {p[2], p[1], p[0]};
        CorrectPixels(&s, rgb, 1);
        p[2] = rgb[0], p[1] = rgb[1], p[0] = rgb[2];
    }
}

inline Digests Compute(const CorrectionState& s) {
    Digests d;
    Fnv64 tables, decode, matrix, row, reference;
    for (const auto& t : s.InverseTrcTable) tables.Add(t.get(), 256 * sizeof(uint16_t));
    decode.Add(s.SrgbDecodeTable.get(), 256 * sizeof(double));
    matrix.Add(s.CorrectionMatrix, sizeof s.CorrectionMatrix);
    std::vector<uint8_t> samples = AllColours();
    CorrectSamplesPixelByPixel(s, samples.data(), samples.size() / 4);
    reference.Add(samples.data(), samples.size());
    samples = AllColours();
    CorrectSampleRow(&s, samples.data(), samples.size() / 4);
    row.Add(samples.data(), samples.size());
    d.tables = tables.value(), d.decode = decode.value(), d.matrix = matrix.value();
    d.rowPixels = row.value(), d.referencePixels = reference.value();
    return d;
}

// One line of the digest file: name and the five digests in hexadecimal.
inline std::string Line(const std::string& name, const Digests& d) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %016llx %016llx %016llx %016llx %016llx", name.c_str(),
                  (unsigned long long)d.tables, (unsigned long long)d.decode,
                  (unsigned long long)d.matrix, (unsigned long long)d.rowPixels,
                  (unsigned long long)d.referencePixels);
    return buf;
}

}  // namespace correction_digest
