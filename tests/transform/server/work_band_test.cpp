// The work routine's row loop over in-memory surfaces: correction, packing and blending into
// both output formats, the continue flag, empty bands; and the sample arithmetic under it.
#include "transform/work_band.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/transform/correction_digest.h"
#include "tests/transform/installer_profiles.h"
#include "transform/correction/correction.h"
#include "transform/dxt/memory_surface.h"
#include "transform/correction/profile_reader.h"

namespace {

// Loads the installer's default profile, the matrix form since the argument is false, into one
// correction state for a test and releases its tables when the test ends; the EXPECTs let a failed
// load report without stopping construction.
struct LoadedState {
    CorrectionState state;
    LoadedState() {
        const std::vector<uint8_t> profile = InstallerDefaultProfile(false);
        // The loader takes ownership of a heap buffer, so the profile bytes are copied into one
        // rather than handed over from the vector.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[profile.size()]);
        std::memcpy(bytes.get(), profile.data(), profile.size());
        EXPECT_TRUE(LoadProfileFromBytes(&state, std::move(bytes), profile.size()));
        EXPECT_TRUE(state.ready);
    }
    ~LoadedState() { ReleaseCorrectionTables(&state); }
};

// Pseudo-random samples, with pure white, transparent and opaque ones among them.
void Fill(MemorySurface& s, uint32_t seed) {
    // Each step of the linear congruential sequence fills one whole sample with the four bytes of
    // the seed, so every channel, alpha included, takes arbitrary values.
    for (DXSAMPLE& p : s.pixels()) {
        seed = seed * 1103515245u + 12345u;
        std::memcpy(&p, &seed, 4);
    }
    // Fixed samples at known places: index 0 opaque white, 1 transparent, 2 opaque with the same
    // colour, which the row-loop checks read back.
    s.pixels()[0] = {255, 255, 255, 255};
    if (s.pixels().size() > 2) s.pixels()[1] = {10, 20, 30, 0}, s.pixels()[2] = {10, 20, 30, 255};
    // Premultiplied surfaces must hold colours no greater than their alpha, so the random samples
    // are premultiplied in place.
    if (s.format() == DXPF_PMARGB32)
        for (DXSAMPLE& p : s.pixels()) p = Premultiply(p);
}

// What one sample becomes: unpacked premultiplied, its colour corrected as one triple.
DXPMSAMPLE Corrected(const CorrectionState& state, DXPMSAMPLE s, bool correct) {
    if (!correct) return s;
    // The braces put blue first and the triple runs red, green, blue, so the corrected triple is
    // written back reversed.
    uint8_t rgb[3] = {s.Red, s.Green, s.Blue};
    CorrectPixels(&state, rgb, 1);
    return {rgb[2], rgb[1], rgb[0], s.Alpha};
}

TEST(Samples, PremultiplyRoundTripAndOver) {
    EXPECT_TRUE(Premultiply({200, 100, 50, 255}) == (DXSAMPLE{200, 100, 50, 255}));
    // Each channel is scaled by alpha/255 and rounded: 200*128/255 = 100.4 gives 100, 51*128/255 =
    // 25.6 gives 26.
    EXPECT_TRUE(Premultiply({200, 100, 51, 128}) == (DXSAMPLE{100, 50, 26, 128}));
    EXPECT_TRUE(Premultiply({200, 100, 50, 0}) == (DXSAMPLE{0, 0, 0, 0}));
    // The reverse scales by 255/alpha: 100*255/128 = 199.2 gives 199 and 26*255/128 = 51.8 gives
    // 52, so a round trip can be off by one or two.
    EXPECT_TRUE(Unpremultiply({100, 50, 26, 128}) == (DXSAMPLE{199, 100, 52, 128}));
    EXPECT_TRUE(Unpremultiply({9, 9, 9, 0}) == (DXSAMPLE{0, 0, 0, 0}));
    // A premultiplied colour never exceeds its alpha; a corrupt one saturates.
    EXPECT_TRUE(Unpremultiply({200, 0, 0, 100}) == (DXSAMPLE{255, 0, 0, 100}));
    // Opaque source replaces, transparent source keeps, half blends.
    EXPECT_TRUE(Over({1, 2, 3, 255}, {9, 9, 9, 9}) == (DXSAMPLE{1, 2, 3, 255}));
    EXPECT_TRUE(Over({0, 0, 0, 0}, {9, 8, 7, 6}) == (DXSAMPLE{9, 8, 7, 6}));
    // Destination times (255-128)/255 is added to the source: 200*127/255 = 99.6, so 50 becomes
    // 150, 0 becomes 100 and 100 becomes 200.
    EXPECT_TRUE(Over({50, 0, 100, 128}, {200, 200, 200, 255}) == (DXSAMPLE{150, 100, 200, 255}));
}

TEST(SurfaceCursors, WorkInsideTheLockedRectangleAndStopAtItsEdge) {
    MemorySurface s(5, 4, DXPF_PMARGB32);
    // The rectangle spans columns 1 to 3 and rows 1 to 2 of the 5 by 4 surface, and cursor rows
    // count from its top, so row 1 is surface row 2.
    SurfaceReadWriteCursor c(&s, {1, 1, 4, 3});
    const DXSAMPLE in[5] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}};
    c.MoveToRow(1);
    // Packing moves the cursor along the row: these two samples land in columns 1 and 2, the next
    // call's first sample in column 3.
    c.PackPremultAndMove(in, 2);
    c.PackPremultAndMove(in + 2, 3);  // one more fits; the rest is cut
    c.MoveToRow(2);                   // past the rectangle: nothing
    c.PackPremultAndMove(in, 5);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            // Only surface row 2, columns 1 to 3, is written, and there the packed alpha equals
            // the column number.
            const uint8_t want = (y == 2 && x >= 1 && x <= 3) ? uint8_t(x) : 0;
            EXPECT_EQ(s.Row(y)[x].Alpha, want) << x << "," << y;
        }
    DXSAMPLE out[3] = {};
    c.MoveToRow(1);
    // Reading back from the rectangle's start gives the three packed samples, the third with alpha
    // 3.
    c.UnpackPremult(out, 3, false);
    EXPECT_EQ(out[2].Alpha, 3);
}

struct LoopCase {
    DXSAMPLEFORMAT inFormat, outFormat;
    bool doOver, correct;
};

class RowLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(RowLoop, EveryRowAsTheSamplesSay) {
    const LoopCase c = GetParam();
    LoadedState loaded;
    const uint32_t w = 37, h = 9;
    MemorySurface in(w, h, c.inFormat), out(w, h, c.outFormat);
    Fill(in, 7);
    Fill(out, 99);
    // The untouched output is kept as the destination the blend is checked against.
    const MemorySurface before = out;
    SurfaceReadCursor reader(&in, in.bounds());
    SurfaceReadWriteCursor writer(&out, out.bounds());
    const int32_t go = 1;
    ASSERT_TRUE(CorrectBandRows(&reader, &writer, w, h, &go, c.doOver, c.outFormat, &loaded.state,
                                c.correct));

    // The expected sample is rebuilt one at a time with the same row helpers at a count of 1, so
    // the band routine must match them exactly at every position.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            DXPMSAMPLE source;
            UnpackPremultRow(in.Row(y) + x, c.inFormat, &source, 1);
            const DXPMSAMPLE corrected = Corrected(loaded.state, source, c.correct);
            DXSAMPLE want;
            if (c.doOver) {
                want = before.Row(y)[x];
                OverRow(&corrected, c.outFormat, &want, nullptr, 1);
            } else {
                PackPremultRow(&corrected, c.outFormat, &want, 1);
            }
            ASSERT_TRUE(out.Row(y)[x] == want) << x << "," << y;
            // Correction changes only colour, so a plain write to a premultiplied target keeps the
            // source alpha.
            if (c.outFormat == DXPF_PMARGB32 && !c.doOver) {
                ASSERT_EQ(out.Row(y)[x].Alpha, source.Alpha);
            }
        }
    // Pure white opaque stays white; something else did change when correcting.
    if (!c.doOver) {
        EXPECT_TRUE(out.Row(0)[0] == (DXSAMPLE{255, 255, 255, 255}));
    }
    if (c.correct && !c.doOver) {
        // Sample 2 is the opaque {10, 20, 30}, which the default profile's correction moves.
        EXPECT_FALSE(out.Row(0)[2] == in.Row(0)[2]);  // opaque
    }
}

// The last two cases cross formats without correction, so only conversion and blending are checked
// there.
INSTANTIATE_TEST_SUITE_P(FormatsAndBlending, RowLoop,
                         ::testing::Values(LoopCase{DXPF_PMARGB32, DXPF_PMARGB32, false, true},
                                           LoopCase{DXPF_ARGB32, DXPF_ARGB32, false, true},
                                           LoopCase{DXPF_PMARGB32, DXPF_PMARGB32, true, true},
                                           LoopCase{DXPF_ARGB32, DXPF_ARGB32, true,
                                                    true},  // through the scratch row
                                           LoopCase{DXPF_ARGB32, DXPF_PMARGB32, false, false},
                                           LoopCase{DXPF_PMARGB32, DXPF_ARGB32, true, false}));

// A read pointer that turns the continue flag off once it has been moved to a given row.
struct StoppingReader : SurfaceReadCursor {
    int32_t* flag;
    uint32_t stopAt;
    StoppingReader(MemorySurface* s, int32_t* f, uint32_t at)
        : SurfaceReadCursor(s, s->bounds()), flag(f), stopAt(at) {}
    // The base cursor moves first and the flag turns afterwards, so the row at stopAt is still
    // read and written and the loop sees the flag only before the next row.
    void MoveToRow(uint32_t y) {
        SurfaceReadCursor::MoveToRow(y);
        if (y == stopAt) *flag = 0;
    }
};

TEST(RowLoop, ContinueFlagEndsTheBandAtTheNextRow) {
    LoadedState loaded;
    // 0 stops after the first row, 3 in the middle, and 100 is never reached, so all six rows are
    // written.
    for (uint32_t stopAt : {0u, 3u, 100u}) {
        MemorySurface in(8, 6, DXPF_PMARGB32), out(8, 6, DXPF_PMARGB32);
        Fill(in, 3);
        int32_t flag = 1;
        StoppingReader reader(&in, &flag, stopAt);
        SurfaceReadWriteCursor writer(&out, out.bounds());
        ASSERT_TRUE(CorrectBandRows(&reader, &writer, 8, 6, &flag, false, DXPF_PMARGB32,
                                    &loaded.state, false));
        for (uint32_t y = 0; y < 6; ++y) {
            const bool written = y <= stopAt;  // the row being read when the flag turns is done
            EXPECT_EQ(std::memcmp(out.Row(y), in.Row(y), 8 * 4) == 0, written)
                << stopAt << " " << y;
        }
    }
    // False on entry: nothing is read or written.
    MemorySurface in(4, 4, DXPF_PMARGB32), out(4, 4, DXPF_PMARGB32);
    Fill(in, 1);
    SurfaceReadCursor reader(&in, in.bounds());
    SurfaceReadWriteCursor writer(&out, out.bounds());
    // With the flag zero on entry the routine still reports success, and the output keeps the
    // zeros a new surface starts with.
    const int32_t stop = 0;
    ASSERT_TRUE(
        CorrectBandRows(&reader, &writer, 4, 4, &stop, false, DXPF_PMARGB32, &loaded.state, true));
    for (const DXSAMPLE& p : out.pixels()) EXPECT_TRUE(p == (DXSAMPLE{0, 0, 0, 0}));
}

TEST(RowLoop, EmptyBandsWriteNothing) {
    LoadedState loaded;
    MemorySurface in(4, 4, DXPF_ARGB32), out(4, 4, DXPF_ARGB32);
    Fill(in, 5);
    const int32_t go = 1;
    // A band of zero width and one of zero height, with blending and correction both on, must
    // succeed and leave the output all zero.
    for (const auto& wh : {std::make_pair(0u, 4u), std::make_pair(4u, 0u)}) {
        SurfaceReadCursor reader(&in, {0, 0, int32_t(wh.first), int32_t(wh.second)});
        SurfaceReadWriteCursor writer(&out, {0, 0, int32_t(wh.first), int32_t(wh.second)});
        EXPECT_TRUE(CorrectBandRows(&reader, &writer, wh.first, wh.second, &go, true, DXPF_ARGB32,
                                    &loaded.state, true));
    }
    for (const DXSAMPLE& p : out.pixels()) EXPECT_TRUE(p == (DXSAMPLE{0, 0, 0, 0}));
}

}  // namespace
