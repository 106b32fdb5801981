// Reading and writing the pictures that the transform's host and tests exchange: uncompressed
// BMP files of 24 or 32 bits per pixel, held as straight-alpha samples in memory order blue,
// green, red, alpha (24-bit pictures read as opaque). Written as 32 bits, bottom-up. Portable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct BmpPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;  // top row first, 4 bytes per pixel
};

namespace bmp_detail {
inline uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
}  // namespace bmp_detail

// False when the file cannot be read or is not such a BMP.
inline bool ReadBmp(const std::string& path, BmpPicture* picture) {
    using namespace bmp_detail;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t offset = Get32(&data[10]);
    const int32_t width = int32_t(Get32(&data[18])), rawHeight = int32_t(Get32(&data[22]));
    const uint16_t bits = Get16(&data[28]);
    const uint32_t compression = Get32(&data[30]);
    if (width <= 0 || rawHeight == 0 || (bits != 24 && bits != 32) ||
        (compression != 0 && !(compression == 3 && bits == 32)) || width > 16384 ||
        rawHeight > 16384 || rawHeight < -16384)
        return false;
    const bool bottomUp = rawHeight > 0;
    const uint32_t height = uint32_t(bottomUp ? rawHeight : -rawHeight);
    const size_t stride = (size_t(width) * bits / 8 + 3) & ~size_t(3);
    if (offset > data.size() || stride * height > data.size() - offset) return false;
    picture->width = uint32_t(width);
    picture->height = height;
    picture->bgra.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &data[offset + stride * (bottomUp ? height - 1 - y : y)];
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* out = &picture->bgra[(size_t(y) * width + x) * 4];
            const uint8_t* in = row + x * (bits / 8);
            out[0] = in[0], out[1] = in[1], out[2] = in[2];
            out[3] = bits == 32 ? in[3] : 255;
        }
    }
    return true;
}

inline bool WriteBmp(const std::string& path, const BmpPicture& picture) {
    using namespace bmp_detail;
    std::vector<uint8_t> out;
    const uint32_t size = picture.width * picture.height * 4;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + size);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, picture.width);
    Put32(out, picture.height);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, size);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (uint32_t y = picture.height; y-- > 0;) {
        const uint8_t* row = &picture.bgra[size_t(y) * picture.width * 4];
        out.insert(out.end(), row, row + size_t(picture.width) * 4);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && written;
}
