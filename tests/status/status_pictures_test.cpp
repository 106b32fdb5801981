// The generated pictures, icon and cursor: the links lie where the hit test finds them, and the
// icon and cursor have the sizes, colour depths and hot spot that the program expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "status/status_layout.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(std::string(HUEVANTA_STATUS_RES_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
    return v;
}

// A 24-bit bottom-up BMP as COLORREFs (0x00BBGGRR), top row first.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;  // CLR_INVALID
        return pixels[static_cast<size_t>(y) * width + x];
    }
};

Picture LoadPicture(const std::string& name) {
    const auto b = ReadFile(name);
    Picture p;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le(b, 28, 2) != 24) return p;
    p.width = static_cast<int32_t>(Le(b, 18, 4));
    p.height = static_cast<int32_t>(Le(b, 22, 4));
    const size_t stride = (static_cast<size_t>(p.width) * 3 + 3) & ~size_t{3};
    const size_t offset = Le(b, 10, 4);
    if (b.size() < offset + stride * p.height) return Picture{};
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    for (int32_t y = 0; y < p.height; ++y) {
        const size_t row = offset + stride * (p.height - 1 - y);
        for (int32_t x = 0; x < p.width; ++x) {
            const size_t at = row + 3 * x;  // B, G, R
            p.pixels[static_cast<size_t>(y) * p.width + x] =
                b[at] << 16 | b[at + 1] << 8 | b[at + 2];
        }
    }
    return p;
}

// The hit test as the window runs it over a client area of the picture's width and `clientHeight`
// rows (the frame allowances leave the client area a few rows short of the picture or long).
int HitTest(const Picture& p, int32_t clientHeight, int32_t x, int32_t y) {
    if (InProductLinkRect(x, y)) return kProductLink;
    return ProbeLinkPixels(x, y, clientHeight, [&](int32_t px, int32_t py) {
        return py < clientHeight ? p.At(px, py) : 0xFFFFFFFF;
    });
}

class Pictures : public ::testing::TestWithParam<const char*> {};

TEST_P(Pictures, LinksLieWhereTheHitTestFindsThem) {
    const Picture p = LoadPicture(GetParam());
    ASSERT_EQ(p.width, 300);
    ASSERT_EQ(p.height, 200);
    for (int32_t clientHeight : {195, 200, 204}) {
        SCOPED_TRACE(clientHeight);
        EXPECT_EQ(HitTest(p, clientHeight, 200, 28), kProductLink) << "product name";
        EXPECT_EQ(HitTest(p, clientHeight, 113, 30), kProductLink) << "product mark";
        EXPECT_EQ(HitTest(p, clientHeight, 159, 175), kMakerLink)
            << "maker address, above its x-height";
        EXPECT_EQ(HitTest(p, clientHeight, 60, 180), kNoLink) << "maker's name, no link";
        EXPECT_EQ(HitTest(p, clientHeight, 40, 36), kNoLink) << "status badge";
        EXPECT_EQ(HitTest(p, clientHeight, 100, 95), kNoLink) << "status headline";
        EXPECT_EQ(HitTest(p, clientHeight, 100, 130), kNoLink) << "status text";
        // Links only in the header's right part and on the maker's line.
        for (int32_t y = 0; y < clientHeight; y += 2) {
            for (int32_t x = 0; x < p.width; x += 2) {
                const int link = HitTest(p, clientHeight, x, y);
                if (link == kProductLink) {
                    ASSERT_TRUE(x >= 77 && y < 70) << x << "," << y;
                } else if (link == kMakerLink) {
                    ASSERT_TRUE(x >= 100 && y >= 160) << x << "," << y;
                }
            }
        }
    }
}

// Link text a user can see: a blue cast of at least 16 levels over both red and green, as where a
// link colour covers a pixel of the light background by a sixteenth or more. The grey texts and
// the panel's rules stay below it.
bool VisiblyLinkBlue(uint32_t colour) {
    const int r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    return b - r >= 16 && b - g >= 16;
}

// Every such pixel, wherever the mouse rests on it, gives its link: the product's in the header,
// the maker's on the bottom line, none anywhere else, whatever client height the frame leaves.
TEST_P(Pictures, EveryVisiblyLinkBluePixelHitsItsLink) {
    const Picture p = LoadPicture(GetParam());
    ASSERT_EQ(p.height, 200);
    constexpr int32_t kHeaderBottom = 70, kMakerLineTop = 164;
    for (int32_t clientHeight : {195, 200, 204}) {
        SCOPED_TRACE(clientHeight);
        size_t product = 0, maker = 0, stray = 0, missed = 0;
        for (int32_t y = 0; y < std::min(clientHeight, p.height); ++y) {
            for (int32_t x = 0; x < p.width; ++x) {
                if (!VisiblyLinkBlue(p.At(x, y))) continue;
                if (y >= kHeaderBottom && y < kMakerLineTop) {
                    ++stray;  // looks like a link in the status text
                    continue;
                }
                const int want = y < kHeaderBottom ? kProductLink : kMakerLink;
                (want == kProductLink ? product : maker)++;
                const int got = HitTest(p, clientHeight, x, y);
                if (got != want && ++missed <= 10) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") colour " << std::hex << p.At(x, y)
                                  << std::dec << ": link " << got << ", want " << want;
                }
            }
        }
        EXPECT_EQ(missed, 0u);
        EXPECT_EQ(stray, 0u);
        // The product's name, underline and mark; the maker's address and underline.
        EXPECT_GT(product, 1500u);
        EXPECT_GT(maker, 600u);
    }
}

INSTANTIATE_TEST_SUITE_P(Status, Pictures,
                         ::testing::Values("HuevantaEnable.bmp", "HuevantaDisable.bmp"));

TEST(Pictures, EnabledAndDisabledDifferInTheStatusOnly) {
    const Picture on = LoadPicture("HuevantaEnable.bmp");
    const Picture off = LoadPicture("HuevantaDisable.bmp");
    ASSERT_EQ(on.pixels.size(), off.pixels.size());
    size_t header = 0, status = 0, footer = 0;
    for (int32_t y = 0; y < on.height; ++y) {
        for (int32_t x = 0; x < on.width; ++x) {
            if (on.At(x, y) == off.At(x, y)) continue;
            (x < 80 && y < 70 ? header : y >= 70 && y < 160 ? status : footer)++;
        }
    }
    EXPECT_GT(header, 200u) << "the badge differs";
    EXPECT_GT(status, 500u) << "the status text differs";
    EXPECT_EQ(footer, 0u) << "links and the rest are the same";
}

// One image of an icon or cursor file: its directory entry and its DIB header.
struct Image {
    uint32_t width, height, field1, field2, dibWidth, dibHeight, bits;
};

std::vector<Image> LoadImages(const std::string& name, uint32_t kind) {
    const auto b = ReadFile(name);
    std::vector<Image> images;
    if (b.size() < 6 || Le(b, 0, 2) != 0 || Le(b, 2, 2) != kind) return images;
    for (uint32_t i = 0; i < Le(b, 4, 2); ++i) {
        const size_t e = 6 + 16 * i;
        const size_t dib = Le(b, e + 12, 4);
        images.push_back({b.at(e), b.at(e + 1), Le(b, e + 4, 2), Le(b, e + 6, 2), Le(b, dib + 4, 4),
                          Le(b, dib + 8, 4), Le(b, dib + 14, 2)});
    }
    return images;
}

TEST(Icon, SixteenColoursAtSixteenAnd256ColoursAt32By33) {
    const auto images = LoadImages("HuevantaStatus.ico", 1);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 16u);
    EXPECT_EQ(images[0].height, 16u);
    EXPECT_EQ(images[0].bits, 4u);
    EXPECT_EQ(images[0].dibHeight, 32u) << "colour and mask rows";
    EXPECT_EQ(images[1].width, 32u);
    EXPECT_EQ(images[1].height, 33u);
    EXPECT_EQ(images[1].bits, 8u);
    EXPECT_EQ(images[1].dibHeight, 66u);
}

TEST(Cursor, PointingHandWithItsHotSpotAtTheFingertip) {
    const auto images = LoadImages("LinkHand.cur", 2);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 32u);
    EXPECT_EQ(images[0].height, 32u);
    EXPECT_EQ(images[0].bits, 4u);
    EXPECT_EQ(images[0].field1, 12u) << "hot spot x";
    EXPECT_EQ(images[0].field2, 4u) << "hot spot y";
}

}  // namespace
