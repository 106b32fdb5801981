// The display-profile reader: encodings, the tag table walk, and every way a file can be bad.
#include "transform/correction/profile_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/transform/installer_profiles.h"
#include "tests/transform/profile_bytes.h"
#include "transform/correction/correction.h"

namespace {

using namespace profile_bytes;

// Exactly the file's length, so that AddressSanitizer sees a read one byte past its end.
bool Load(const std::vector<uint8_t>& bytes, CorrectionState* state) {
    // The copy is sized to exactly bytes.size() and handed to the loader, which takes ownership.
    // For an empty input, the memcpy is skipped because data() may be null, and the loader still
    // receives a valid zero-length array.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return LoadProfileFromBytes(state, std::move(copy), bytes.size());
}

// Each load uses a throwaway state. The returned flag must agree with state.ready, so every
// rejected case also shows the state was left not ready. The tables are released before returning,
// whichever way the load went.
bool Loads(const std::vector<uint8_t>& bytes) {
    CorrectionState state;
    const bool ok = Load(bytes, &state);
    EXPECT_EQ(ok, state.ready);
    ReleaseCorrectionTables(&state);
    return ok;
}

// Copies the channel's 256 inverse TRC entries into ints so gtest can compare and print two tables
// as vectors. The table must exist, which is only the case after a successful load.
std::vector<int> TableOf(const CorrectionState& s, int channel) {
    return std::vector<int>(s.InverseTrcTable[channel].get(),
                            s.InverseTrcTable[channel].get() + 256);
}

// Everything the correction uses from a loaded state.
void ExpectSameCorrection(const CorrectionState& a, const CorrectionState& b) {
    // Comparisons are exact, not within a tolerance: the same tag data must give bit-identical
    // matrices, counts and tables whatever its position in the file.
    ASSERT_TRUE(a.ready && b.ready);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.DisplayMatrix[i], b.DisplayMatrix[i]) << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.CorrectionMatrix[i], b.CorrectionMatrix[i]) << i;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(a.curveCounts[c], b.curveCounts[c]) << c;
        EXPECT_EQ(TableOf(a, c), TableOf(b, c)) << c;
    }
}

// The three curves use different gammas (2.2, 1.8 and 2.4). A channel read from the wrong TRC tag
// therefore yields a different table and fails the comparison.
const Colorants kColorants;
const std::vector<uint16_t> kRed = GammaSamples(2.2), kGreen = GammaSamples(1.8),
                            kBlue = GammaSamples(2.4);

// The reference profile has the six tags packed right after a six-entry table, blue first.
std::vector<uint8_t> GoodProfile() { return MatrixShaper(kColorants, kRed, kGreen, kBlue).Build(); }

TEST(ByteEncodings, BigEndianAndSignatures) {
    // Each byte moves to its mirrored position, so the top byte 0x78 of the input ends up lowest.
    EXPECT_EQ(FromBigEndian32(0x78563412u), 0x12345678u);
    EXPECT_EQ(FromBigEndian16(0x3412), 0x1234);
    EXPECT_EQ(MakeTagSignature("rXYZ"), 0x7258595Au);
    // A signature as it stands in a file, loaded natively and reversed, equals the made one.
    const uint8_t inFile[4] = {'b', 'T', 'R', 'C'};
    uint32_t loaded;
    // memcpy loads the four file bytes as a native integer without a type-punned or possibly
    // misaligned read.
    std::memcpy(&loaded, inFile, 4);
    EXPECT_EQ(FromBigEndian32(loaded), MakeTagSignature("bTRC"));
}

TEST(BigEndianReader, RangesAreCheckedWithoutWrapping) {
    const uint8_t bytes[8] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE};
    const BigEndianReader in(bytes, sizeof bytes);
    EXPECT_EQ(in.U32(0), 1u);
    EXPECT_EQ(in.S32(4), -2);
    // Fits(offset, length) holds when length bytes from offset stay inside the buffer. 8 + 0 ends
    // exactly at the end and fits; 8 + 1 and 5 + 4 overrun by one byte.
    EXPECT_TRUE(in.Fits(8, 0));
    EXPECT_FALSE(in.Fits(8, 1));
    EXPECT_FALSE(in.Fits(5, 4));
    // A read that does not fit yields 0 instead of touching memory: U32(5) would need bytes 5 to 8
    // of an 8-byte buffer.
    EXPECT_EQ(in.U32(5), 0u);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, and the two UINT64_MAX cases wrap in 64 bits.
    // All of them must still be rejected.
    EXPECT_FALSE(in.Fits(0xFFFFFFF0u, 0x20));
    EXPECT_FALSE(in.Fits(4, UINT64_MAX));
    EXPECT_FALSE(in.Fits(UINT64_MAX, 1));
    // Bytes gives a pointer only when the whole span fits: 7 + 2 = 9 exceeds 8 and gives null,
    // while 6 + 2 = 8 gives bytes + 6.
    EXPECT_EQ(in.Bytes(7, 2), nullptr);
    EXPECT_EQ(in.Bytes(6, 2), bytes + 6);
}

TEST(ProfileReader, TakesTheSixTagsOutOfAGoodProfile) {
    CorrectionState s;
    const std::vector<uint8_t> bytes = GoodProfile();
    ASSERT_TRUE(Load(bytes, &s));
    EXPECT_EQ(s.profileLength, bytes.size());
    // Columns R, G, B of the display matrix are the colorants, read to 1/65536.
    for (int row = 0; row < 3; ++row) {
        // The matrix is row-major with one colorant per column, so element 3 * row + col is
        // component row of colorant col. The tolerance of 1/65536 is one s15Fixed16 step.
        EXPECT_NEAR(s.DisplayMatrix[3 * row + 0], kColorants.r[row], 1.0 / 65536);
        EXPECT_NEAR(s.DisplayMatrix[3 * row + 1], kColorants.g[row], 1.0 / 65536);
        EXPECT_NEAR(s.DisplayMatrix[3 * row + 2], kColorants.b[row], 1.0 / 65536);
    }
    // colorants holds the XYZ triples in r, g, b order. Index 5 is green's Z, which sits in row 2,
    // column 1 of the matrix, that is, element 7.
    EXPECT_EQ(s.colorants[0], s.DisplayMatrix[0]);  // rX
    EXPECT_EQ(s.colorants[5], s.DisplayMatrix[7]);  // gZ
    // Each channel's table comes from its own curve.
    const std::vector<std::vector<uint16_t>> curves = {kRed, kGreen, kBlue};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.curveCounts[c], 256);
        std::vector<uint8_t> entries = Curve(curves[c]);
        std::unique_ptr<uint16_t[]> direct;
        // The expected table is built straight from the curve entries, skipping the 12-byte curv
        // header (signature, reserved, count). This separates finding the right tag from the
        // curve-to-table computation.
        ASSERT_TRUE(BuildInverseTrcTable(entries.data() + 12, 256, direct));
        EXPECT_EQ(TableOf(s, c), std::vector<int>(direct.get(), direct.get() + 256)) << c;
    }
    ReleaseCorrectionTables(&s);
}

TEST(ProfileReader, ReadsBothInstallerVariantsTheSameWay) {
    CorrectionState matrix, lut;
    ASSERT_TRUE(Load(InstallerDefaultProfile(false), &matrix));
    ASSERT_TRUE(Load(InstallerDefaultProfile(true), &lut));
    // Both variants of the installer's default profile must give the same correction, bit for bit.
    ExpectSameCorrection(matrix, lut);
    // The installer's default monitor: red colorant about (0.3645, 0.1854, 0.0193).
    EXPECT_NEAR(matrix.DisplayMatrix[0], 0.3645, 1e-3);
    EXPECT_NEAR(matrix.DisplayMatrix[3], 0.1854, 1e-3);
    EXPECT_NEAR(matrix.DisplayMatrix[6], 0.0193, 1e-3);
    // Black stays black, white stays white, a grey moves.
    uint8_t px[9] = {0, 0, 0, 255, 255, 255, 128, 128, 128};
    EXPECT_EQ(CorrectPixels(&matrix, px, 3), 1);
    // An OR of the channels is 0 only if all are 0, and an AND is 255 only if all are 255.
    EXPECT_EQ(px[0] | px[1] | px[2], 0);
    EXPECT_EQ(px[3] & px[4] & px[5], 255);
    EXPECT_FALSE(px[6] == 128 && px[7] == 128 && px[8] == 128);
}

TEST(ProfileReader, TagsInAnyOrderAtAnyAlignmentAmongOtherTags) {
    CorrectionState packed, scattered;
    ASSERT_TRUE(Load(GoodProfile(), &packed));
    Builder b;
    // Gaps of 1 to 7 bytes push tags off four-byte boundaries, and the desc, wtpt and A2B0 tags
    // sit among the six that are read.
    b.Tag("desc", std::vector<uint8_t>(103, 'd'), 1)
        .Tag("rTRC", Curve(kRed), 3)
        .Tag("wtpt", Xyz(0.9642, 1.0, 0.8249), 1)
        .Tag("gXYZ", Xyz(kColorants.g[0], kColorants.g[1], kColorants.g[2]), 2)
        .Tag("bTRC", Curve(kBlue), 1)
        .Tag("A2B0", std::vector<uint8_t>(40, 0x5A))
        .Tag("rXYZ", Xyz(kColorants.r[0], kColorants.r[1], kColorants.r[2]), 5)
        .Tag("gTRC", Curve(kGreen), 7)
        .Tag("bXYZ", Xyz(kColorants.b[0], kColorants.b[1], kColorants.b[2]), 1);
    // Guards the layout itself: rTRC starts at 132 + 12 * 9 + 1 + 103 + 3 = 347, and 347 % 4 = 3.
    ASSERT_NE(b.DataOffset(1) % 4, 0u);
    ASSERT_TRUE(Load(b.Build(), &scattered));
    ExpectSameCorrection(packed, scattered);
}

TEST(ProfileReader, TheLaterOfTwoEntriesWins) {
    CorrectionState expected, colorants, curves;
    ASSERT_TRUE(Load(GoodProfile(), &expected));

    Builder twoRed = MatrixShaper(kColorants, kRed, kGreen, kBlue);
    twoRed.Tag("rXYZ", Xyz(0.9, 0.9, 0.9));  // after the real one: it wins
    ASSERT_TRUE(Load(twoRed.Build(), &colorants));
    // 0.9 appears in column 0 of rows 0 and 1, so the first rXYZ was overridden.
    EXPECT_NEAR(colorants.DisplayMatrix[0], 0.9, 1.0 / 65536);
    EXPECT_NEAR(colorants.DisplayMatrix[3], 0.9, 1.0 / 65536);

    Builder twoGreen;
    // The one-entry gTRC comes first, and the later 256-entry gTRC must replace it completely: the
    // result has to match the packed good profile exactly.
    twoGreen.Tag("gTRC", Curve({400}));  // a gamma, replaced by the later 256-entry curve
    for (const char* sig : {"bXYZ", "gXYZ", "rXYZ"}) {
        const double* c = sig[0] == 'r'   ? kColorants.r
                          : sig[0] == 'g' ? kColorants.g
                                          : kColorants.b;
        twoGreen.Tag(sig, Xyz(c[0], c[1], c[2]));
    }
    twoGreen.Tag("bTRC", Curve(kBlue)).Tag("gTRC", Curve(kGreen)).Tag("rTRC", Curve(kRed));
    ASSERT_TRUE(Load(twoGreen.Build(), &curves));
    ExpectSameCorrection(expected, curves);
}

// Profiles that must turn the correction off, each with its reason.
struct BadCase {
    const char* why;
    // why is streamed into the failing expectation so that the report names the case.
    std::vector<uint8_t> bytes;
};

// Data of one of the six tags of a good profile.
std::vector<uint8_t> TagData(const char* sig) {
    // The first letter chooses the channel (r, g, otherwise b) and the second chooses the kind (T
    // for a curve, otherwise XYZ).
    const double* c = sig[0] == 'r' ? kColorants.r : sig[0] == 'g' ? kColorants.g : kColorants.b;
    if (sig[1] == 'T') return Curve(sig[0] == 'r' ? kRed : sig[0] == 'g' ? kGreen : kBlue);
    return Xyz(c[0], c[1], c[2]);
}

// A complete profile in which one of the six entries points at offset (from the start, or back
// from the end of the file when fromEnd).
std::vector<uint8_t> WithTagAt(const char* moved, uint32_t offset, bool fromEnd = false) {
    Builder b;
    int movedEntry = 0;
    int k = 0;
    for (const char* sig : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}) {
        if (std::strcmp(sig, moved) == 0) {
            movedEntry = k;
            // The moved entry keeps its slot in the table, with offset 0 and size 0 and no data,
            // so the other five tags are packed as usual.
            b.TagAt(sig, 0);
        } else {
            b.Tag(sig, TagData(sig));
        }
        ++k;
    }
    std::vector<uint8_t> bytes = b.Build();
    // The offset is patched after Build because an offset counted from the end depends on the
    // final size. The entry's offset word is at 132 + 12 * k + 4; for k = 1 that is byte 148.
    Put32(bytes, 132 + 12 * movedEntry + 4,
          fromEnd ? static_cast<uint32_t>(bytes.size()) - offset : offset);
    return bytes;
}

std::vector<uint8_t> Without(const char* missing) {
    Builder b;
    for (const char* sig : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}) {
        // The missing tag is skipped, and wtpt keeps the table non-empty. A name that matches no
        // tag, such as "none", gives a complete profile.
        if (std::strcmp(sig, missing) == 0) continue;
        b.Tag(sig, TagData(sig));
    }
    b.Tag("wtpt", Xyz(0.96, 1.0, 0.82));
    return b.Build();
}

// A good profile whose rTRC (the last tag) has the given count field over the given entries.
std::vector<uint8_t> WithRedCurve(int32_t count, const std::vector<uint16_t>& entries) {
    Builder b;
    b.Tag("bXYZ", Xyz(0.14, 0.06, 0.71)).Tag("gXYZ", Xyz(0.38, 0.71, 0.1));
    b.Tag("rXYZ", Xyz(0.44, 0.22, 0.01)).Tag("bTRC", Curve(kBlue)).Tag("gTRC", Curve(kGreen));
    // rTRC is written last so that its entries, or a cut, end at the file's end.
    b.Tag("rTRC", CurveWithCount(count, entries));
    return b.Build();
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t length) {
    // The vector is taken by value, so the caller's bytes stay intact; the length may shorten or
    // zero-extend it.
    bytes.resize(length);
    return bytes;
}

TEST(ProfileReader, BadProfilesTurnTheCorrectionOff) {
    const std::vector<uint8_t> good = GoodProfile();
    std::vector<uint8_t> countZero = good, countNegative = good, countHuge = good;
    // The tag count is the word at byte 128, right after the header; 0xFFFFFFFF read as signed is
    // -1.
    Put32(countZero, 128, 0);
    Put32(countNegative, 128, 0xFFFFFFFFu);
    Put32(countHuge, 128, 0x7FFFFFFFu);
    Builder earlierOutOfRange;
    // An earlier rTRC entry points far outside the file while a valid rTRC follows it. The load
    // must still fail, so a later entry winning does not excuse a bad earlier one.
    earlierOutOfRange.TagAt("rTRC", 0xFFFF0000u);
    for (const char* sig : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}) {
        earlierOutOfRange.Tag(sig, TagData(sig));
    }

    // Worked bounds: the table for six entries ends at 132 + 72 = 204, so 203 bytes is one short.
    // XYZ data needs 20 bytes, so an offset 19 from the end overruns by one. A curve needs its
    // count word at bytes 8 to 11, so an offset 11 from the end cannot hold it.
    const BadCase cases[] = {
        {"empty file", {}},
        {"shorter than 132 bytes", Cut(good, 131)},
        {"header and count only, count 6", Cut(good, 132)},
        {"tag count 0", countZero},
        {"tag count -1", countNegative},
        {"tag count 2^31 - 1", countHuge},
        {"tag table one byte past the end", Cut(good, 132 + 12 * 6 - 1)},
        {"colorant offset at the end", WithTagAt("gXYZ", 0, true)},
        {"colorant data one byte past the end", WithTagAt("bXYZ", 19, true)},
        {"colorant offset 0xFFFFFFF0", WithTagAt("rXYZ", 0xFFFFFFF0u)},
        {"colorant offset 0xFFFFFFFF", WithTagAt("rXYZ", 0xFFFFFFFFu)},
        {"curve offset 0xFFFFFFF8", WithTagAt("gTRC", 0xFFFFFFF8u)},
        {"curve count field past the end", WithTagAt("bTRC", 11, true)},
        {"curve offset at the end", WithTagAt("rTRC", 0, true)},
        {"curve count 0", WithRedCurve(0, {})},
        {"curve count -2^31", WithRedCurve(INT32_MIN, {1, 2})},
        {"curve count 2^31 - 1", WithRedCurve(INT32_MAX, {1, 2})},
        {"curve entries one short", WithRedCurve(3, {1, 2})},
        {"count 3 with 5 entry bytes",
         Cut(WithRedCurve(3, {1, 2, 3}), WithRedCurve(3, {1, 2, 3}).size() - 1)},
        {"no rXYZ", Without("rXYZ")},
        {"no gXYZ", Without("gXYZ")},
        {"no bXYZ", Without("bXYZ")},
        {"no rTRC", Without("rTRC")},
        {"no gTRC", Without("gTRC")},
        {"no bTRC", Without("bTRC")},
        {"lookup tables only", Builder()
                                   .Tag("A2B0", std::vector<uint8_t>(64, 1))
                                   .Tag("B2A0", std::vector<uint8_t>(64, 2))
                                   .Build()},
        {"earlier duplicate out of range", earlierOutOfRange.Build()},
        {"later duplicate out of range",
         Builder(MatrixShaper(kColorants, kRed, kGreen, kBlue)).TagAt("gXYZ", 0xFFFFFFF0u).Build()},
        {"zero colorants: singular display matrix",
         MatrixShaper(Colorants{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, kRed, kGreen, kBlue).Build()},
    };
    for (const BadCase& c : cases) EXPECT_FALSE(Loads(c.bytes)) << c.why;

    // The same builders without the fault load.
    EXPECT_TRUE(Loads(Without("none")));
    // 132 + 72 for the table, three 20-byte XYZ tags, then the 524 bytes of gTRC (12 + 2 * 256)
    // give bTRC's data. rTRC then reads the blue curve, and the load succeeds although the entry's
    // size field is 0.
    EXPECT_TRUE(Loads(WithTagAt("rTRC", 132 + 12 * 6 + 3 * 20 + 524)));  // bTRC's data
    // A count of 2 over two entries loads, unlike the count of 3 over two entries among the bad
    // cases.
    EXPECT_TRUE(Loads(WithRedCurve(2, {1, 2})));
}

TEST(ProfileReader, DataMayEndExactlyAtTheEndOfTheFile) {
    // rTRC is the last tag: its entries end with the file, and so does a colorant placed last.
    EXPECT_TRUE(Loads(WithRedCurve(3, {1, 2, 3})));
    Builder b = MatrixShaper(kColorants, kRed, kGreen, kBlue);
    b.Tag("bXYZ", Xyz(kColorants.b[0], kColorants.b[1], kColorants.b[2]));
    const std::vector<uint8_t> bytes = b.Build();
    // Entry 6 is the second bXYZ, packed last, so its 20 bytes end exactly at the file's end.
    EXPECT_EQ(b.DataOffset(6) + 20, bytes.size());
    EXPECT_TRUE(Loads(bytes));
}

TEST(ProfileReader, CurvesOfEveryLengthClass) {
    // 1 (a gamma), 2..50 (fitted), 51 and more (sampled); the table is the one of the curve alone.
    for (int count : {1, 2, 3, 17, 50, 51, 52, 256, 1024}) {
        // A one-entry curve holds a single value. Longer curves are gamma 2.2 sampled at count
        // points, which tests both sides of the 50/51 boundary.
        const std::vector<uint16_t> entries =
            count == 1 ? std::vector<uint16_t>{460} : GammaSamples(2.2, count);
        CorrectionState s;
        ASSERT_TRUE(Load(WithRedCurve(count, entries), &s)) << count;
        EXPECT_EQ(s.curveCounts[kChannelRed], count);
        const std::vector<uint8_t> data = Curve(entries);
        std::unique_ptr<uint16_t[]> direct;
        // data.data() + 12 skips the curv header, so only the entries reach the table builder.
        ASSERT_TRUE(BuildInverseTrcTable(data.data() + 12, count, direct));
        EXPECT_EQ(TableOf(s, kChannelRed), std::vector<int>(direct.get(), direct.get() + 256))
            << count;
    }
}

TEST(ProfileReader, ReadsTheWholeFileOnce) {
    // The file is written under the test framework's temporary directory.
    const std::string path = testing::TempDir() + "huevanta_reader_test.icm";
    const std::vector<uint8_t> bytes = GoodProfile();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);

    CorrectionState fromFile, fromBytes;
    ASSERT_TRUE(LoadProfileFromFile(&fromFile, path.c_str()));
    ASSERT_TRUE(Load(bytes, &fromBytes));
    // profileLength from the file path must equal the number of bytes written.
    EXPECT_EQ(fromFile.profileLength, bytes.size());
    ExpectSameCorrection(fromFile, fromBytes);

    // Deleted between the query and the read: off for this call only.
    std::remove(path.c_str());
    CorrectionState gone;
    EXPECT_FALSE(LoadProfileFromFile(&gone, path.c_str()));
    // A failed load leaves ready false, which turns the correction off.
    EXPECT_FALSE(gone.ready);
}

TEST(SystemSrgbProfilePath, ExactCaseAndLongerThanTheName) {
    const struct {
        const char* path;
        bool srgb;
    } cases[] = {
        {"C:\\WINDOWS\\System32\\spool\\drivers\\color\\sRGB Color Space Profile.icm", true},
        {"\\sRGB Color Space Profile.icm", true},  // 29 characters
        {"sRGB Color Space Profile.icm", false},   // exactly the 28 of the name
        {"C:\\WINDOWS\\SYSTEM\\COLOR\\srgb color space profile.icm", false},
        {"C:\\WINDOWS\\SYSTEM\\COLOR\\sRGB Color Space Profile.ICM", false},
        {"C:\\x\\sRGB Color Space Profile.icm ", false},
        {"C:\\x\\mysRGB Color Space Profile.icm", true},  // only the end is compared
        {"", false},
    };
    // The match is a case-sensitive comparison of the path's end only, and the path must be longer
    // than the 28-character name. So the bare name, a different case, another extension case or a
    // trailing space all give false.
    for (const auto& c : cases) EXPECT_EQ(IsSystemSrgbProfilePath(c.path), c.srgb) << c.path;
}

}  // namespace
