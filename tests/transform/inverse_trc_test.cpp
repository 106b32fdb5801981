// Inverse tone tables: the gamma form (one entry, or a fitted gamma for 2..50 entries) and the
// first-hit inversion of sampled curves with its fill and top-end rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "transform/correction/correction.h"
#include "transform/correction/exact_power.h"

namespace {

// Entries in file byte order, as the reader hands them over.
std::vector<uint8_t> FileOrder(const std::vector<uint16_t>& entries) {
    std::vector<uint8_t> bytes;
    for (uint16_t e : entries) {
        bytes.push_back(static_cast<uint8_t>(e >> 8));
        bytes.push_back(static_cast<uint8_t>(e));
    }
    return bytes;
}

std::vector<int> Table(const std::vector<uint16_t>& entries) {
    const std::vector<uint8_t> bytes = FileOrder(entries);
    std::unique_ptr<uint16_t[]> table;
    EXPECT_TRUE(BuildInverseTrcTable(bytes.data(), static_cast<int32_t>(entries.size()), table));
    return std::vector<int>(table.get(), table.get() + 256);
}

std::vector<uint16_t> Identity256() {
    std::vector<uint16_t> e;
    for (int i = 0; i < 256; ++i) e.push_back(static_cast<uint16_t>(257 * i));
    return e;
}

// 65535 * (j / count)^gamma at the positions FitGamma compares, rounded.
std::vector<uint16_t> FitPositions(double gamma, int count) {
    std::vector<uint16_t> e;
    for (int j = 0; j < count; ++j) {
        e.push_back(static_cast<uint16_t>(65535.0 * std::pow(double(j) / count, gamma) + 0.5));
    }
    return e;
}

// The fit literally: every candidate's error from exact::Pow, the first lowest wins.
double LiteralFit(const std::vector<uint16_t>& e) {
    const int count = static_cast<int>(e.size());
    double best = 1.0, bestError = 65535.0;
    for (int k = 1; k <= 499; ++k) {
        const double g = k / 100.0;
        double error = 0.0;
        for (int j = 0; j < count; ++j) {
            const double d = 65535.0 * exact::Pow(static_cast<double>(j) / count, g) - e[j];
            error += (d < 0 ? -d : d) / count;
        }
        if (error < bestError) best = g, bestError = error;
    }
    return best;
}

TEST(InverseTrcTable, IdentityCurveGivesCodesScaledBy255Not257) {
    const std::vector<int> t = Table(Identity256());
    for (int i = 0; i <= 127; ++i) EXPECT_EQ(t[i], i) << i;
    for (int i = 128; i <= 254; ++i) EXPECT_EQ(t[i], i + 1) << i;
    EXPECT_EQ(t[255], 255);
}

TEST(InverseTrcTable, OneEntryIsAGamma) {
    // 0 reads as gamma 1.0, the same table as 256 (1.0 in u8Fixed8): every code itself.
    const std::vector<int> zero = Table({0});
    EXPECT_EQ(zero, Table({256}));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(zero[i], i) << i;

    // 563 / 256 = 2.19921875; values from 255 * (i / 255)^(1 / 2.19921875) to 70 digits.
    const std::vector<int> t = Table({563});
    const int expected[][2] = {{0, 0},     {1, 20},    {2, 28},    {16, 72},  {64, 136},
                               {128, 186}, {200, 228}, {254, 254}, {255, 255}};
    for (const auto& e : expected) EXPECT_EQ(t[e[0]], e[1]) << e[0];
}

TEST(InverseTrcTable, ExtremeGammasStayWithinCodes) {
    for (uint16_t entry : {uint16_t{1}, uint16_t{65535}}) {  // gamma 1/256 and 255.996
        const std::vector<int> t = Table({entry});
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[255], 255);
        for (int i = 1; i < 256; ++i) EXPECT_LE(t[i - 1], t[i]) << entry << " at " << i;
    }
}

TEST(InverseTrcTable, FiftyEntriesAreFittedFiftyOneAreInverted) {
    // A gamma of 2.25 sampled at 50 positions is found again: the same table as 2.25 given
    // as one entry (576 / 256).
    EXPECT_DOUBLE_EQ(FitGamma(FileOrder(FitPositions(2.25, 50)).data(), 50), 2.25);
    EXPECT_EQ(Table(FitPositions(2.25, 50)), Table({576}));

    // Flat at the top: 50 entries fit the smallest gamma, 0.01 (an exponent of 100);
    // 51 entries are inverted and reach the top at once.
    const std::vector<int> fitted = Table(std::vector<uint16_t>(50, 65535));
    EXPECT_EQ(fitted[240], 0);
    EXPECT_EQ(fitted[250], 35);
    EXPECT_EQ(fitted[254], 172);
    EXPECT_EQ(fitted[255], 255);
    const std::vector<int> sampled = Table(std::vector<uint16_t>(51, 65535));
    for (int i = 0; i <= 250; ++i) EXPECT_EQ(sampled[i], 0) << i;
    EXPECT_EQ(sampled[251], 51);  // 13107 / 255: the line from entry 250 to 65535
    EXPECT_EQ(sampled[252], 102);
    EXPECT_EQ(sampled[253], 154);
    EXPECT_EQ(sampled[254], 205);
    EXPECT_EQ(sampled[255], 255);
}

TEST(InverseTrcTable, FitGammaSearchesTheWholeRange) {
    // Two entries, compared at positions 0 and 1/2: both 0 fit best with the largest candidate,
    // both 65535 with the smallest.
    EXPECT_DOUBLE_EQ(FitGamma(FileOrder({0, 0}).data(), 2), 4.99);
    EXPECT_DOUBLE_EQ(FitGamma(FileOrder({65535, 65535}).data(), 2), 0.01);
}

TEST(InverseTrcTable, GammaFormIsTheLiteralPowerForEveryEntry) {
    // One-entry gammas across the whole u8Fixed8 range (the tables are built without an exact
    // power wherever the result is certain; this computes each entry the plain way).
    std::vector<uint16_t> gammas = {1, 2, 3, 255, 256, 257, 563, 614, 65535};
    for (int v = 5; v < 65536; v += 41) gammas.push_back(static_cast<uint16_t>(v));
    for (uint16_t v : gammas) {
        const std::vector<int> t = Table({v});
        const double exponent = 1.0 / (v / 256.0);
        int differing = 0;
        for (int i = 0; i < 256; ++i) {
            differing += t[i] != static_cast<int>(255.0 * exact::Pow(i / 255.0, exponent));
        }
        EXPECT_EQ(differing, 0) << "entry " << v;
    }
}

TEST(InverseTrcTable, FitGammaIsTheLiteralFit) {
    // Curves near a candidate, halfway between two (nearly equal errors), noisy and random,
    // at the counts that matter; the fit compares only candidates near the lowest error exactly.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    int curves = 0;
    for (int count : {2, 3, 7, 17, 49, 50}) {
        for (int kind = 0; kind < 4; ++kind) {
            const double gamma = (kind == 1 ? 50 + next() % 400 + 0.5 : 1 + next() % 499) / 100.0;
            std::vector<uint16_t> e;
            for (int j = 0; j < count; ++j) {
                double v = 65535.0 * std::pow(static_cast<double>(j) / count, gamma);
                if (kind == 2) v += static_cast<double>(next() % 4001) - 2000;
                if (kind == 3) v = static_cast<double>(next() % 65536);
                e.push_back(static_cast<uint16_t>(std::min(65535.0, std::max(0.0, v + 0.5))));
            }
            EXPECT_EQ(FitGamma(FileOrder(e).data(), count), LiteralFit(e))
                << "count " << count << ", kind " << kind;
            ++curves;
        }
    }
    EXPECT_EQ(curves, 24);
}

TEST(InverseTrcTable, FitGammaReadsNothingOutsideOneToFiftyEntries) {
    // No fit: 1.0. The buffer holds two entries, so a read beyond it is caught by the sanitizers.
    const std::vector<uint8_t> two = FileOrder({0, 65535});
    for (int32_t count : {0, -1, 51, 1000, 2147483647}) {
        EXPECT_EQ(FitGamma(two.data(), count), 1.0) << count;
    }
}

TEST(InverseTrcTable, TopEndFillOverALongRange) {
    // A 256-entry curve that rises to 32767 and stays there: its last level, 127, is first
    // reached at entry 99 (device value 25443), and levels 128..254 lie on the line from there
    // to 65535 at level 255, the slope held as a 32-bit float.
    std::vector<uint16_t> e;
    for (int i = 0; i < 256; ++i) e.push_back(static_cast<uint16_t>(std::min(32767, 330 * i)));
    const std::vector<int> t = Table(e);
    const int from = 99 * 65535 / 255;
    ASSERT_EQ(static_cast<int>(e[99] * 255.0 / 65535.0), 127);
    ASSERT_EQ(static_cast<int>(e[98] * 255.0 / 65535.0), 125);
    EXPECT_EQ(t[127], from / 255);
    const float slope = static_cast<float>((65535 - from) / 128.0);
    for (int j = 128; j <= 254; ++j) {
        const int device = static_cast<int>(from + (j - 127) * static_cast<double>(slope));
        EXPECT_EQ(t[j], device / 255) << j;
    }
    EXPECT_EQ(t[128], 101);  // 25756 / 255
    EXPECT_EQ(t[254], 255);  // 65221 / 255
    EXPECT_EQ(t[255], 255);
}

TEST(InverseTrcTable, LastEntry65534StillEndsAt255) {
    std::vector<uint16_t> e = Identity256();
    e[255] = 65534;  // level 254: the top is filled from there to 65535
    const std::vector<int> t = Table(e);
    EXPECT_EQ(t[254], 255);
    EXPECT_EQ(t[255], 255);
}

TEST(InverseTrcTable, EarlyTopIsRedrawnFromEntry250) {
    // Identity up to entry 249, then at the top from entry 250 on.
    std::vector<uint16_t> e = Identity256();
    for (int i = 250; i < 256; ++i) e[i] = 65535;
    const std::vector<int> t = Table(e);
    EXPECT_EQ(t[249], 250);  // 63993 / 255
    // Entry 250 came from the fill towards the first top hit: 63993 + 257/6 = 64035.
    EXPECT_EQ(t[250], 251);
    // 251..254: 64035 + k * 300, not the fill towards 64250 (which would give 251 each).
    EXPECT_EQ(t[251], 252);
    EXPECT_EQ(t[252], 253);
    EXPECT_EQ(t[253], 254);
    EXPECT_EQ(t[254], 255);
    EXPECT_EQ(t[255], 255);
}

TEST(InverseTrcTable, FallingCurvesStayInsideTheTable) {
    // Strictly falling: every level is overwritten on the way down, the last entry lands on
    // level 0 with the device value 65535 and the top fill copies it: all 255.
    std::vector<uint16_t> falling;
    for (int i = 0; i < 256; ++i) falling.push_back(static_cast<uint16_t>(65535 - 257 * i));
    for (int v : Table(falling)) EXPECT_EQ(v, 255);

    // Rise, fall back, rise: only bounds and the code range are checked here (the sanitizers
    // watch every index).
    std::vector<uint16_t> zigzag;
    for (int i = 0; i < 300; ++i) zigzag.push_back(static_cast<uint16_t>((i * 7919) % 65536));
    for (int v : Table(zigzag)) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255);
    }
}

TEST(InverseTrcTable, EntriesAreReadInFileByteOrderAtAnyAlignment) {
    // The same identity curve at an odd address.
    std::vector<uint8_t> bytes(1, 0xAA);
    const std::vector<uint8_t> curve = FileOrder(Identity256());
    bytes.insert(bytes.end(), curve.begin(), curve.end());
    std::unique_ptr<uint16_t[]> table;
    ASSERT_TRUE(BuildInverseTrcTable(bytes.data() + 1, 256, table));
    EXPECT_EQ(std::vector<int>(table.get(), table.get() + 256), Table(Identity256()));
}

}  // namespace
