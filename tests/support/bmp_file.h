// Reading and writing the pictures that the transform's host and tests exchange: BMP files of 24
// or 32 bits per pixel, held as straight-alpha samples in memory order blue, green, red, alpha
// (opaque unless the file declares an alpha mask). Written as 32 bits with the alpha mask,
// bottom-up. Portable.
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

// The largest pixel array read: 64 megapixels of 32 bits.
constexpr uint64_t kMaxBmpPixelBytes = uint64_t(1) << 28;

// False when the file cannot be read or is not such a BMP: an info header of 40 bytes or more
// (the 12-byte core header is not read), uncompressed 24 or 32 bits, or 32 bits with the colour
// masks of that layout. A 32-bit picture is opaque unless its header declares the alpha mask
// 0xFF000000 (BI_BITFIELDS with a header of 56 bytes or more): in an ordinary one the fourth
// byte is reserved. Reads the headers and the pixel rows, nothing past them.
inline bool ReadBmp(const std::string& path, BmpPicture* picture) {
    using namespace bmp_detail;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    // File header (14 bytes), info header (40 to 124 bytes), and three masks after a 40-byte one.
    uint8_t h[14 + 124 + 12] = {};
    if (std::fread(h, 1, 18, f) != 18 || h[0] != 'B' || h[1] != 'M') return false;
    const uint32_t infoSize = Get32(&h[14]);
    if (infoSize < 40 || infoSize > 124 || std::fread(h + 18, 1, infoSize - 4, f) != infoSize - 4)
        return false;
    const uint32_t offset = Get32(&h[10]);
    const int32_t width = int32_t(Get32(&h[18])), rawHeight = int32_t(Get32(&h[22]));
    const uint16_t bits = Get16(&h[28]);
    const uint32_t compression = Get32(&h[30]);
    bool alpha = false;
    if (compression == 3 && bits == 32) {
        uint32_t headerEnd = 14 + infoSize;
        if (infoSize == 40) {  // the masks follow the header
            if (std::fread(h + 54, 1, 12, f) != 12) return false;
            headerEnd += 12;
        }
        if (offset < headerEnd || Get32(&h[54]) != 0x00FF0000u || Get32(&h[58]) != 0x0000FF00u ||
            Get32(&h[62]) != 0x000000FFu)
            return false;
        const uint32_t alphaMask = infoSize >= 56 ? Get32(&h[66]) : 0;
        if (alphaMask != 0 && alphaMask != 0xFF000000u) return false;
        alpha = alphaMask != 0;
    } else if (compression != 0 || (bits != 24 && bits != 32)) {
        return false;
    }
    if (width <= 0 || rawHeight == 0 || width > 16384 || rawHeight > 16384 || rawHeight < -16384 ||
        offset < 14 + infoSize)
        return false;
    const bool bottomUp = rawHeight > 0;
    const uint32_t height = uint32_t(bottomUp ? rawHeight : -rawHeight);
    const size_t stride = (size_t(width) * bits / 8 + 3) & ~size_t(3);
    if (uint64_t(stride) * height > kMaxBmpPixelBytes) return false;
    std::vector<uint8_t> rows(stride * height);
    if (std::fseek(f, long(offset), SEEK_SET) != 0 ||
        std::fread(rows.data(), 1, rows.size(), f) != rows.size())
        return false;
    picture->width = uint32_t(width);
    picture->height = height;
    picture->bgra.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &rows[stride * (bottomUp ? height - 1 - y : y)];
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* out = &picture->bgra[(size_t(y) * width + x) * 4];
            const uint8_t* in = row + x * (bits / 8);
            out[0] = in[0], out[1] = in[1], out[2] = in[2];
            out[3] = alpha ? in[3] : 255;
        }
    }
    return true;
}

// Written with a version-4 info header that declares the alpha mask, so the alpha reads back.
inline bool WriteBmp(const std::string& path, const BmpPicture& picture) {
    using namespace bmp_detail;
    constexpr uint32_t kInfoSize = 108, kOffset = 14 + kInfoSize;
    std::vector<uint8_t> out;
    const uint32_t size = picture.width * picture.height * 4;
    out.push_back('B');
    out.push_back('M');
    Put32(out, kOffset + size);
    Put32(out, 0);
    Put32(out, kOffset);
    Put32(out, kInfoSize);
    Put32(out, picture.width);
    Put32(out, picture.height);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 3);  // BI_BITFIELDS
    Put32(out, size);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(out, mask);
    Put32(out, 0x73524742);         // colour space "sRGB"
    out.resize(14 + kInfoSize, 0);  // end points and gammas: unused for sRGB
    for (uint32_t y = picture.height; y-- > 0;) {
        const uint8_t* row = &picture.bgra[size_t(y) * picture.width * 4];
        out.insert(out.end(), row, row + size_t(picture.width) * 4);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && written;
}
