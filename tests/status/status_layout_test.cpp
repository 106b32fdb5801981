/*
 * Checks the status window's layout helpers against tables of worked values: centring a framed
 * picture on the screen, adding a frame allowance without overflow, the half-open product-link
 * rectangle, and the pixel probe that turns a mouse point into a link by colour. The probe tests
 * call ProbeLinkPixels through FakeClient, which serves a white client area with a few set pixels.
 * FakeClient logs each read, so the tests can check the order and number of probes as well as the
 * result.
 */
#include "status/status_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

// One table row: screen metric, framed extent, the origin expected, and the message printed on
// failure.
struct CentreCase {
    int32_t fullScreen;
    int32_t size;
    int32_t expected;
    const char* why;
};

TEST(CentredOrigin, Table) {
    // The origin is (fullScreen - size) / 2, truncated toward zero: (1024 - 305) / 2 = 359 and
    // (1024 - 1105) / 2 = -40. The last row only fits if the difference is taken in wider
    // arithmetic: (INT32_MIN - INT32_MAX) / 2 truncates to INT32_MIN + 1.
    const CentreCase cases[] = {
        {1024, 305, 359, "300-pixel picture on SM_CXFULLSCREEN 1024"},
        {740, 225, 257, "200-pixel picture on SM_CYFULLSCREEN 740"},
        {1024, 1105, -40, "wider than the screen: truncated toward zero, not -41"},
        {100, 101, 0, "-1 / 2 truncates to 0"},
        {100, 103, -1, "-3 / 2 truncates to -1"},
        {1024, 1024, 0, "exactly the screen"},
        {INT32_MIN, INT32_MAX, INT32_MIN + 1, "extreme metrics do not overflow"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CentredOrigin(c.fullScreen, c.size), c.expected) << c.why;
    }
}

// The rows imply an allowance of 5 across (300 + 5 = 305) and 25 down (200 + 25 = 225). Any sum
// above INT32_MAX is held at INT32_MAX.
TEST(FramedExtent, PictureAndAllowanceWithoutOverflow) {
    const struct {
        int32_t picture, allowance, expected;
        const char* why;
    } cases[] = {
        {300, kFrameAllowanceX, 305, "300-pixel picture: 305 wide"},
        {200, kFrameAllowanceY, 225, "200-pixel picture: 225 high"},
        {INT32_MAX - 25, kFrameAllowanceY, INT32_MAX, "the largest that fits"},
        {INT32_MAX - 24, kFrameAllowanceY, INT32_MAX, "one more: held at the top"},
        {INT32_MAX, kFrameAllowanceX, INT32_MAX, "the widest picture"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FramedExtent(c.picture, c.allowance), c.expected) << c.why;
    }
    // The centring that follows stays in range too.
    EXPECT_EQ(CentredOrigin(1024, FramedExtent(INT32_MAX, kFrameAllowanceX)),
              (1024 - INT32_MAX) / 2);
}

// The rows put x from 82 up to but not including 145, and y from 9 up to but not including 61.
TEST(InProductLinkRect, EdgesAreHalfOpen) {
    const struct {
        int32_t x, y;
        bool inside;
    } cases[] = {
        {82, 9, true},    {144, 60, true}, {145, 61, false}, {144, 61, false},
        {145, 60, false}, {81, 30, false}, {100, 8, false},  {-100, -100, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InProductLinkRect(c.x, c.y), c.inside) << c.x << "," << c.y;
    }
}

// A client area with a few coloured pixels; everything else is white, probes outside the area
// read as CLR_INVALID. Records the probe order.
class FakeClient {
  public:
    explicit FakeClient(int32_t width = 300, int32_t height = 200) : m_w(width), m_h(height) {}
    void Set(int32_t x, int32_t y, uint32_t colour) { m_pixels[{x, y}] = colour; }
    // The probe is logged before the range check, so reads outside the area are counted too.
    uint32_t operator()(int32_t x, int32_t y) {
        m_probes.emplace_back(x, y);
        if (x < 0 || y < 0 || x >= m_w || y >= m_h) return 0xFFFFFFFF;
        auto it = m_pixels.find({x, y});
        return it == m_pixels.end() ? 0x00FFFFFF : it->second;
    }
    // Clearing the log first makes Probes() describe only this one call. The area's height goes in
    // as the client height that the maker band is measured from.
    int Probe(int32_t x, int32_t y) {
        m_probes.clear();
        return ProbeLinkPixels(x, y, m_h, *this);
    }
    const std::vector<std::pair<int32_t, int32_t>>& Probes() const { return m_probes; }

  private:
    int32_t m_w, m_h;
    std::map<std::pair<int32_t, int32_t>, uint32_t> m_pixels;
    std::vector<std::pair<int32_t, int32_t>> m_probes;
};

// The same maker-coloured pixel gives the maker link when the point is 36 rows above the bottom,
// but the product link at 37 rows (200 - 163).
TEST(ProbeLinkPixels, MakerColourByThePointsDistanceFromTheBottom) {
    // Client height 200: bottom - y < 37 is the maker band.
    const struct {
        int32_t pixelY, pointY;
        int expected;
        const char* why;
    } cases[] = {
        {164, 164, kMakerLink, "36 rows above the bottom"},
        {163, 163, kProductLink, "37 rows above the bottom"},
        {168, 163, kProductLink, "the probe's row inside the band does not matter"},
        {159, 164, kMakerLink, "nor does it above the band"},
        {199, 199, kMakerLink, "last row"},
    };
    for (const auto& c : cases) {
        FakeClient client;
        client.Set(200, c.pixelY, kMakerLinkColour);
        EXPECT_EQ(client.Probe(200, c.pointY), c.expected) << c.why;
    }
}

// Only exact colours match. A pixel one level off in any channel, CLR_INVALID or black gives no
// link.
TEST(ProbeLinkPixels, ColoursAreExact) {
    const struct {
        uint32_t colour;
        int expected;
    } cases[] = {
        {kProductLinkColour, kProductLink},  // RGB(0, 0, 254)
        {0x00FD0000, kNoLink},               // RGB(0, 0, 253)
        {0x00FE0001, kNoLink},               // RGB(1, 0, 254)
        {0x00FF0100, kNoLink},               // RGB(0, 1, 255)
        {0xFFFFFFFF, kNoLink},               // CLR_INVALID
        {0x00000000, kNoLink},
    };
    for (const auto& c : cases) {
        FakeClient client;
        client.Set(50, 50, c.colour);
        EXPECT_EQ(client.Probe(52, 48), c.expected) << std::hex << c.colour;
    }
}

// A pixel 5 away in x and y is found; one 6 away in either direction is not.
TEST(ProbeLinkPixels, ReachIsFivePixelsEachWay) {
    FakeClient client;
    client.Set(100, 100, kProductLinkColour);
    EXPECT_EQ(client.Probe(105, 95), kProductLink);
    EXPECT_EQ(client.Probe(95, 105), kProductLink);
    EXPECT_EQ(client.Probe(106, 100), kNoLink);
    EXPECT_EQ(client.Probe(100, 94), kNoLink);
}

// The probe order is columns from x - 5 to x + 5, each walked from y - 5 to y + 5. That gives 11 ×
// 11 = 121 reads when nothing matches: the first is (45, 55), then (45, 56), the twelfth is (46,
// 55) and the last is (55, 65).
TEST(ProbeLinkPixels, ColumnsOuterRowsInnerFirstMatchDecides) {
    // Near the bottom: a maker pixel in the leftmost probed column beats a product pixel one
    // column to the right even though the latter lies on an earlier row.
    FakeClient client;
    client.Set(195, 195, kMakerLinkColour);
    client.Set(196, 185, kProductLinkColour);
    EXPECT_EQ(client.Probe(200, 190), kMakerLink);
    FakeClient swapped;
    swapped.Set(195, 195, kProductLinkColour);
    swapped.Set(196, 185, kMakerLinkColour);
    EXPECT_EQ(swapped.Probe(200, 190), kProductLink);

    FakeClient empty;
    EXPECT_EQ(empty.Probe(50, 60), kNoLink);
    ASSERT_EQ(empty.Probes().size(), 121u);
    EXPECT_EQ(empty.Probes()[0], std::make_pair(45, 55));
    EXPECT_EQ(empty.Probes()[1], std::make_pair(45, 56));
    EXPECT_EQ(empty.Probes()[11], std::make_pair(46, 55));
    EXPECT_EQ(empty.Probes()[120], std::make_pair(55, 65));
}

// Around (3, 3) the square spans -2..8 on each axis. Negative coordinates are still read and
// answer CLR_INVALID. The 21 points on column 0 or row 0 are skipped even though they lie inside
// the area, leaving 121 - 21 = 100 probes.
TEST(ProbeLinkPixels, ColumnZeroAndRowZeroAreNeverProbed) {
    FakeClient client;
    client.Set(0, 3, kProductLinkColour);
    client.Set(3, 0, kMakerLinkColour);
    EXPECT_EQ(client.Probe(3, 3), kNoLink);
    // Near the top left corner the probes reach negative coordinates (nothing there) and skip
    // the 11 + 11 - 1 probes on column 0 and row 0.
    EXPECT_EQ(client.Probes().size(), 100u);
    for (const auto& p : client.Probes()) {
        EXPECT_TRUE(p.first != 0 && p.second != 0);
    }
    client.Set(1, 1, kProductLinkColour);
    EXPECT_EQ(client.Probe(3, 3), kProductLink);
}

}  // namespace
