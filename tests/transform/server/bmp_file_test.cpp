// The BMP reader and writer of the transform's host (which users run in the demo) and its
// tests: which 32-bit pictures carry alpha, which headers are read, and what it refuses.
#include "tests/support/bmp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) { bmp_detail::Put32(out, v); }

// A BMP file: a file header, an info header of infoSize bytes (the colour masks inside it from
// 52 bytes on, after it for a 40-byte one) and the rows as given.
std::vector<uint8_t> Bmp(uint32_t infoSize, int32_t width, int32_t height, uint16_t bits,
                         uint32_t compression, const std::vector<uint32_t>& masks,
                         const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> info;
    Put32(info, infoSize);
    Put32(info, uint32_t(width));
    Put32(info, uint32_t(height));
    bmp_detail::Put16(info, 1);
    bmp_detail::Put16(info, bits);
    Put32(info, compression);
    Put32(info, uint32_t(rows.size()));
    for (int i = 0; i < 4; ++i) Put32(info, 0);
    for (uint32_t mask : masks) Put32(info, mask);
    if (infoSize >= 40 && info.size() < infoSize) info.resize(infoSize, 0);
    if (infoSize < 40) info.resize(infoSize);
    std::vector<uint8_t> file = {'B', 'M'};
    Put32(file, uint32_t(14 + info.size() + rows.size()));
    Put32(file, 0);
    Put32(file, uint32_t(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

class BmpFiles : public testing::Test {
  protected:
    std::string path_ = "/tmp/huevanta-bmp-test-" + std::to_string(getpid()) + ".bmp";
    void TearDown() override { std::remove(path_.c_str()); }
    bool Read(const std::vector<uint8_t>& file, BmpPicture* picture) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        EXPECT_TRUE(f && std::fwrite(file.data(), 1, file.size(), f) == file.size());
        if (f) std::fclose(f);
        return ReadBmp(path_, picture);
    }
};

const std::vector<uint32_t> kColourMasks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
const std::vector<uint32_t> kWithAlpha = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
// Two pixels of 32 bits, bottom-up one row: blue, green, red, then the fourth byte.
const std::vector<uint8_t> kRow32 = {10, 20, 30, 0, 40, 50, 60, 128};

TEST_F(BmpFiles, AlphaOnlyWhereTheHeaderDeclaresIt) {
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        uint8_t alpha0, alpha1;
    } cases[] = {
        {"ordinary 32 bits: the fourth byte is reserved", Bmp(40, 2, 1, 32, 0, {}, kRow32), 255,
         255},
        {"bit fields after a 40-byte header: no alpha mask",
         Bmp(40, 2, 1, 32, 3, kColourMasks, kRow32), 255, 255},
        {"version-4 header with the alpha mask", Bmp(108, 2, 1, 32, 3, kWithAlpha, kRow32), 0, 128},
        {"version-5 header with the alpha mask", Bmp(124, 2, 1, 32, 3, kWithAlpha, kRow32), 0, 128},
        {"version-4 header, alpha mask 0", Bmp(108, 2, 1, 32, 3, kColourMasks, kRow32), 255, 255},
        {"version-4 header with an alpha mask but BI_RGB",
         Bmp(108, 2, 1, 32, 0, kWithAlpha, kRow32), 255, 255},
    };
    for (const auto& c : cases) {
        BmpPicture picture;
        ASSERT_TRUE(Read(c.file, &picture)) << c.what;
        ASSERT_EQ(picture.width, 2u) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(picture.bgra.begin(), picture.bgra.begin() + 3),
                  (std::vector<uint8_t>{10, 20, 30}))
            << c.what;
        EXPECT_EQ(picture.bgra[3], c.alpha0) << c.what;
        EXPECT_EQ(picture.bgra[7], c.alpha1) << c.what;
    }
}

TEST_F(BmpFiles, RefusedHeadersAndCutFiles) {
    std::vector<uint8_t> cut = Bmp(40, 2, 2, 32, 0, {}, kRow32);  // the second row is missing
    std::vector<uint8_t> beyond = Bmp(40, 2, 1, 32, 0, {}, kRow32);
    beyond[14] = 200;  // an info header longer than the file
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"core header (12 bytes)", Bmp(12, 2, 1, 32, 0, {}, kRow32)},
        {"info header of 30 bytes", Bmp(30, 2, 1, 32, 0, {}, kRow32)},
        {"info header longer than the file", beyond},
        // Complete, and valid but for its length: only the header limit refuses it (read, it
        // would overrun the reader's header buffer).
        {"info header of 200 bytes", Bmp(200, 2, 1, 32, 0, {}, kRow32)},
        {"other colour masks", Bmp(108, 2, 1, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, kRow32)},
        {"an alpha mask of another byte",
         Bmp(108, 2, 1, 32, 3, {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF}, kRow32)},
        {"16 bits", Bmp(40, 2, 1, 16, 0, {}, kRow32)},
        {"run-length compressed", Bmp(40, 2, 1, 32, 1, {}, kRow32)},
        {"rows cut short", cut},
        {"wider than read", Bmp(40, 16385, 1, 32, 0, {}, kRow32)},
        {"more pixel bytes than read", Bmp(40, 16384, 16384, 32, 0, {}, kRow32)},
    };
    for (const auto& c : cases) {
        BmpPicture picture;
        EXPECT_FALSE(Read(c.file, &picture)) << c.what;
    }
}

TEST_F(BmpFiles, WrittenPicturesReadBackWithTheirAlpha) {
    BmpPicture written;
    written.width = 3;
    written.height = 2;
    for (int i = 0; i < 24; ++i) written.bgra.push_back(uint8_t(i * 11));
    ASSERT_TRUE(WriteBmp(path_, written));
    BmpPicture read;
    ASSERT_TRUE(ReadBmp(path_, &read));
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.height, 2u);
    EXPECT_EQ(read.bgra, written.bgra);

    // 24 bits, top-down: opaque, rows in order.
    const std::vector<uint8_t> rows = {1, 2, 3, 0, 4, 5, 6, 0};  // one pixel a row, padded
    BmpPicture topDown;
    ASSERT_TRUE(Read(Bmp(40, 1, -2, 24, 0, {}, rows), &topDown));
    EXPECT_EQ(topDown.bgra, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

}  // namespace
