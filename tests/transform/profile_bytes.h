// Display-profile bytes for reader tests, seeds and fixtures: a 128-byte header, a tag count,
// a tag table and tag data placed where the case needs it (any order, any alignment, gaps,
// duplicates, offsets that point anywhere). Encodes big-endian on its own, apart from the
// reader under test.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace profile_bytes {

inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4);
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

inline void Append32(std::vector<uint8_t>& out, uint32_t v) { Put32(out, out.size(), v); }

inline void Append16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void AppendText(std::vector<uint8_t>& out, const char* four) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(four[i]));
}

inline uint32_t Signature(const char* four) {
    return static_cast<uint32_t>(static_cast<uint8_t>(four[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(four[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(four[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(four[3]));
}

// s15Fixed16 by rounding: the reader divides by 65536, so a multiple of 1/65536 reads back exact.
inline int32_t Fixed(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

// XYZType data: 'XYZ ', reserved, X, Y, Z (raw s15Fixed16 values).
inline std::vector<uint8_t> XyzRaw(int32_t x, int32_t y, int32_t z) {
    std::vector<uint8_t> d;
    AppendText(d, "XYZ ");
    Append32(d, 0);
    Append32(d, static_cast<uint32_t>(x));
    Append32(d, static_cast<uint32_t>(y));
    Append32(d, static_cast<uint32_t>(z));
    return d;
}
inline std::vector<uint8_t> Xyz(double x, double y, double z) {
    return XyzRaw(Fixed(x), Fixed(y), Fixed(z));
}

// curveType data with the given count field and entries (the count need not match).
inline std::vector<uint8_t> CurveWithCount(int32_t count, const std::vector<uint16_t>& entries) {
    std::vector<uint8_t> d;
    AppendText(d, "curv");
    Append32(d, 0);
    Append32(d, static_cast<uint32_t>(count));
    for (uint16_t e : entries) Append16(d, e);
    return d;
}
inline std::vector<uint8_t> Curve(const std::vector<uint16_t>& entries) {
    return CurveWithCount(static_cast<int32_t>(entries.size()), entries);
}

// 256 entries of 65535 * (i / 255)^gamma, rounded.
inline std::vector<uint16_t> GammaSamples(double gamma, int count = 256) {
    std::vector<uint16_t> e;
    for (int i = 0; i < count; ++i) {
        e.push_back(static_cast<uint16_t>(
            std::lround(65535.0 * std::pow(static_cast<double>(i) / (count - 1), gamma))));
    }
    return e;
}

class Builder {
  public:
    // Tag data placed after the table, at the given distance from the end of the data before it
    // (0 packs the tags; odd values misalign them).
    Builder& Tag(const char* signature, std::vector<uint8_t> data, uint32_t gapBefore = 0) {
        entries_.push_back({Signature(signature), false, 0, gapBefore, std::move(data)});
        return *this;
    }
    // A table entry whose offset is given as is (data elsewhere or nowhere).
    Builder& TagAt(const char* signature, uint32_t offset) {
        entries_.push_back({Signature(signature), true, offset, 0, {}});
        return *this;
    }
    // Writes this value as the tag count instead of the number of entries.
    Builder& Count(int32_t count) {
        countOverride_ = true;
        count_ = count;
        return *this;
    }
    // Offset of the data of entry k once built (for TagAt entries that share another's data).
    uint32_t DataOffset(size_t k) const {
        uint32_t at = 132 + 12 * static_cast<uint32_t>(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].fixed) continue;
            at += entries_[i].gap;
            if (i == k) return at;
            at += static_cast<uint32_t>(entries_[i].data.size());
        }
        return 0;
    }

    std::vector<uint8_t> Build() const {
        // A header with the fields a display profile carries; the reader looks at none of them.
        std::vector<uint8_t> out(128, 0);
        out[12] = 'm', out[13] = 'n', out[14] = 't', out[15] = 'r';
        out[16] = 'R', out[17] = 'G', out[18] = 'B', out[19] = ' ';
        out[20] = 'X', out[21] = 'Y', out[22] = 'Z', out[23] = ' ';
        out[36] = 'a', out[37] = 'c', out[38] = 's', out[39] = 'p';
        Append32(out, static_cast<uint32_t>(
                          countOverride_ ? count_ : static_cast<int32_t>(entries_.size())));
        for (size_t k = 0; k < entries_.size(); ++k) {
            const Entry& e = entries_[k];
            Append32(out, e.signature);
            Append32(out, e.fixed ? e.offset : DataOffset(k));
            Append32(out, static_cast<uint32_t>(e.data.size()));
        }
        for (const Entry& e : entries_) {
            if (e.fixed) continue;
            out.resize(out.size() + e.gap, 0);
            out.insert(out.end(), e.data.begin(), e.data.end());
        }
        Put32(out, 0, static_cast<uint32_t>(out.size()));
        return out;
    }

  private:
    struct Entry {
        uint32_t signature;
        bool fixed;
        uint32_t offset;
        uint32_t gap;
        std::vector<uint8_t> data;
    };
    std::vector<Entry> entries_;
    bool countOverride_ = false;
    int32_t count_ = 0;
};

// Colorants of a typical display (sRGB-like primaries adapted to D50).
struct Colorants {
    double r[3] = {0.4361, 0.2225, 0.0139};
    double g[3] = {0.3851, 0.7169, 0.0971};
    double b[3] = {0.1431, 0.0606, 0.7141};
};

// The six tags the correction reads, packed in the writer's order (blue first).
inline Builder MatrixShaper(const Colorants& c, const std::vector<uint16_t>& red,
                            const std::vector<uint16_t>& green, const std::vector<uint16_t>& blue) {
    Builder b;
    b.Tag("bXYZ", Xyz(c.b[0], c.b[1], c.b[2]))
        .Tag("gXYZ", Xyz(c.g[0], c.g[1], c.g[2]))
        .Tag("rXYZ", Xyz(c.r[0], c.r[1], c.r[2]))
        .Tag("bTRC", Curve(blue))
        .Tag("gTRC", Curve(green))
        .Tag("rTRC", Curve(red));
    return b;
}

}  // namespace profile_bytes
