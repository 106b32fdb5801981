// Where Execute draws: the clip cut to the input, placed in the output and cut to it, computed
// without overflow (this binary runs under UBSan) whatever the bounds and placement; a clip that
// leaves nothing to draw is refused before any band runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "transform/dxt/band_execution.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// The result every refused case in the table must get from ExecuteInBands.
constexpr int32_t kInvalidArg = int32_t(0x80070057);

// The placement cases run on one thread, so the object lock that ExecuteInBands takes can do
// nothing.
class NoLock : public ObjectLock {
  public:
    void Lock() override {}
    void Unlock() override {}
};

// Settings hands ExecuteInBands this case's surface bounds with at most one band, and Band records
// every band it receives, so a case can check how many bands ran and their exact bounds.
struct Drawing {
    PixelBounds input, output;
    std::vector<WorkBand> bands;

    static int32_t Settings(void* context, ExecutionSettings* settings) {
        const Drawing* d = static_cast<Drawing*>(context);
        *settings = {d->input, d->output, 1};
        return 0;
    }
    static int32_t Band(void* context, const WorkBand& band, const int32_t*) {
        static_cast<Drawing*>(context)->bands.push_back(band);
        return 0;
    }
};

TEST(ExecutePlacement, ClipCutToBothSurfacesOrRefused) {
    const PixelBounds picture{0, 0, 24, 10};
    const PixelBounds huge{kMin, kMin, kMax, kMax};
    // A case whose expected output bounds equal these must be refused; the empty-input case also
    // uses them as its input.
    const PixelBounds none{0, 0, 0, 0};  // "refused" in the table
    struct Case {
        const char* what;
        PixelBounds input, output;
        bool hasClip;
        PixelBounds clip;
        bool hasPlacement;
        PixelPoint placement;
        // Without a placement, the input's top-left lands at output 0,0. Placed at -3,-2, the
        // picture's 24 by 10 rows cover -3..21 by -2..8. Cut to the output, they give 0,0,21,8,
        // and the input is shifted back by 3,2 to 3,2,24,10. With huge bounds on both sides,
        // kMin..-1 holds kMax columns, the same as 0..kMax, so the computation must not overflow.
        PixelBounds from, to;
    } cases[] = {
        // clang-format off
        {"whole picture", picture, picture, false, {}, false, {}, picture, picture},
        {"clip placed inside", picture, picture, true, {2, 1, 6, 4}, true, {10, 5},
         {2, 1, 6, 4}, {10, 5, 14, 8}},
        {"clip partly outside the input", picture, picture, true, {-5, -5, 4, 3}, false, {},
         {0, 0, 4, 3}, {0, 0, 4, 3}},
        {"placed over the output's edge", picture, picture, false, {}, true, {20, 8},
         {0, 0, 4, 2}, {20, 8, 24, 10}},
        {"placed before the output's corner", picture, picture, false, {}, true, {-3, -2},
         {3, 2, 24, 10}, {0, 0, 21, 8}},
        {"empty clip", picture, picture, true, {0, 0, 0, 10}, false, {}, none, none},
        {"inverted clip", picture, picture, true, {6, 4, 2, 1}, false, {}, none, none},
        {"clip outside the input", picture, picture, true, {100, 100, 200, 200}, false, {}, none,
         none},
        {"placed wholly outside the output", picture, picture, false, {}, true, {1000, 0}, none,
         none},
        {"empty input", none, picture, false, {}, false, {}, none, none},
        {"largest clip at the largest placement", picture, picture, true, huge, true, {kMax, kMax},
         none, none},
        {"at the smallest placement", picture, picture, false, {}, true, {kMin, kMin}, none,
         none},
        {"an input of extreme bounds at 0,0", huge, picture, false, {}, true, {0, 0},
         {kMin, kMin, kMin + 24, kMin + 10}, picture},
        {"extreme bounds on both sides, corner to 0,0", huge, huge, false, {}, false, {},
         {kMin, kMin, -1, -1}, {0, 0, kMax, kMax}},
        {"extreme bounds on both sides, corner to corner", huge, huge, false, {}, true,
         {kMin, kMin}, huge, huge},
        // clang-format on
    };
    for (const Case& c : cases) {
        Drawing d{c.input, c.output, {}};
        NoLock lock;
        // No thread starter is passed; with one band allowed, that band runs on this thread.
        const int32_t result = ExecuteInBands(lock, c.hasClip ? &c.clip : nullptr,
                                              c.hasPlacement ? &c.placement : nullptr, nullptr,
                                              Drawing::Settings, Drawing::Band, &d);
        // A refusal must come before any band runs, so nothing may be recorded.
        if (c.to == none) {
            EXPECT_EQ(result, kInvalidArg) << c.what;
            EXPECT_TRUE(d.bands.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(result, 0) << c.what;
        // One band, because Settings caps the count at one; its input and output rectangles are
        // compared whole.
        ASSERT_EQ(d.bands.size(), 1u) << c.what;
        EXPECT_TRUE(d.bands[0].DoBnds == c.from) << c.what;
        EXPECT_TRUE(d.bands[0].OutputBnds == c.to) << c.what;
    }
}

}  // namespace
