#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "installer/monitor_model.h"
#include "support/icc_test_reader.h"

namespace {

using icc_test::IccReader;

const char* const kMatrixOrder[] = {"cprt", "desc", "bXYZ", "gXYZ", "rXYZ",
                                    "wtpt", "bTRC", "gTRC", "rTRC"};
const char* const kLutOrder[] = {"cprt", "desc", "bXYZ", "gXYZ", "rXYZ",
                                 "wtpt", "bTRC", "gTRC", "rTRC", "B2A0"};

std::tm SampleTime() {
    std::tm when{};
    when.tm_year = 2002 - 1900;
    when.tm_mon = 6;  // July
    when.tm_mday = 15;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 30;
    return when;
}

const CMonitorModel& DefaultModel() {
    static const CMonitorModel model = [] {
        CMonitorModel m;
        m.BuildMonitorModel(DefaultCalibration, DefaultChromaticity);
        return m;
    }();
    return model;
}

// 33 characters, as the product's own copyright text.
const std::string kTestCopyright = "Copyright 2002, a text of 33 char";

std::vector<uint8_t> Build(bool lut, const std::string& copyright = kTestCopyright) {
    return BuildDisplayProfile(DefaultModel(), lut, copyright, SampleTime());
}

std::vector<uint8_t> MemoryBytes(const void* p, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + size);
}

std::vector<uint8_t> Fixed16Bytes(float value) {
    const uint32_t encoded = ToFixed16(value, 0x73663332);  // 'sf32'
    return MemoryBytes(&encoded, 4);
}

// ---- number encodings

TEST(ProfileEncoding, BigEndianByteOrder) {
    const uint32_t word = ToBigEndian32(0x11223344u);
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}), MemoryBytes(&word, 4));
    const uint16_t half = ToBigEndian16(0xABCDu);
    EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xCD}), MemoryBytes(&half, 2));
}

TEST(ProfileEncoding, S15Fixed16TruncatesTowardZero) {
    struct Case {
        float value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {1.0f, {0x00, 0x01, 0x00, 0x00}},      {0.5f, {0x00, 0x00, 0x80, 0x00}},
        {-0.5f, {0xFF, 0xFF, 0x80, 0x00}},     {-1.0f, {0xFF, 0xFF, 0x00, 0x00}},
        {-1.5f, {0xFF, 0xFE, 0x80, 0x00}},     {0.0f, {0x00, 0x00, 0x00, 0x00}},
        {-0.00001f, {0xFF, 0xFF, 0xFF, 0xFF}},  // truncation gives 0: the step below 0 instead
        {0.964188f, {0x00, 0x00, 0xF6, 0xD5}},  // fraction truncated, not rounded
        {0.82489f, {0x00, 0x00, 0xD3, 0x2B}},  {-0.0123f, {0xFF, 0xFF, 0xFC, 0xDA}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bytes, Fixed16Bytes(c.value)) << c.value;
}

TEST(ProfileEncoding, S15Fixed16OutsideItsRangeSaturates) {
    EXPECT_EQ((std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}), Fixed16Bytes(40000.0f));
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x00, 0x00, 0x00}), Fixed16Bytes(-40000.0f));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}),
              Fixed16Bytes(std::numeric_limits<float>::quiet_NaN()));
}

// ---- layout shared by both variants

struct LayoutCase {
    bool lut;
    size_t copyrightLength;
    std::vector<uint32_t> offsets;  // in table order
    uint32_t fileLength;
};

TEST(ProfileLayout, TagPlacementFollowsTheCopyrightLength) {
    const LayoutCase cases[] = {
        {false, 33, {240, 284, 388, 408, 428, 448, 468, 992, 1516}, 2040},
        {false, 0, {240, 252, 356, 376, 396, 416, 436, 960, 1484}, 2008},
        {false, 35, {240, 284, 388, 408, 428, 448, 468, 992, 1516}, 2040},  // cprt ends at 284
        {false, 36, {240, 288, 392, 412, 432, 452, 472, 996, 1520}, 2044},  // three bytes skipped
        {true, 33, {252, 296, 416, 436, 456, 476, 496, 1020, 1544, 2068}, 31622},
        {true, 36, {252, 300, 420, 440, 460, 480, 500, 1024, 1548, 2072}, 31626},
    };
    for (const LayoutCase& lc : cases) {
        SCOPED_TRACE(std::string(lc.lut ? "lookup table, " : "matrix, ") + "copyright of " +
                     std::to_string(lc.copyrightLength));
        IccReader reader(Build(lc.lut, std::string(lc.copyrightLength, 'c')));
        ASSERT_TRUE(reader.ok()) << reader.error();
        const auto& order = lc.lut ? kLutOrder : kMatrixOrder;
        const size_t count = lc.lut ? 10 : 9;
        ASSERT_EQ(count, reader.tags().size());
        EXPECT_EQ(lc.fileLength, reader.bytes().size());
        EXPECT_EQ(lc.fileLength, reader.ProfileSize());
        const uint32_t sizes[] = {uint32_t(lc.copyrightLength + 9),
                                  lc.lut ? 118u : 103u,
                                  20,
                                  20,
                                  20,
                                  20,
                                  524,
                                  524,
                                  524,
                                  29554};
        for (size_t k = 0; k < count; ++k) {
            const icc_test::TagEntry& tag = reader.tags()[k];
            EXPECT_EQ(order[k], tag.signature) << "entry " << k;
            EXPECT_EQ(lc.offsets[k], tag.offset) << order[k];
            EXPECT_EQ(sizes[k], tag.size) << order[k];
            // The bytes skipped before the next tag are zero.
            const size_t end = tag.offset + tag.size;
            const size_t next = k + 1 < count ? lc.offsets[k + 1] : lc.fileLength;
            for (size_t at = end; at < next; ++at) EXPECT_EQ(0, reader.U8(at)) << "byte " << at;
        }
    }
}

TEST(ProfileLayout, EveryTagStartsAtAMultipleOfFour) {
    for (bool lut : {false, true}) {
        for (size_t length = 0; length < 8; ++length) {
            IccReader reader(Build(lut, std::string(length, 'x')));
            ASSERT_TRUE(reader.ok()) << reader.error();
            for (const icc_test::TagEntry& tag : reader.tags()) {
                EXPECT_EQ(0u, tag.offset % 4) << tag.signature << " copyright " << length;
            }
            // The matrix variant ends with a curve, the lookup-table variant with the 29,554
            // bytes of B2A0.
            EXPECT_EQ(lut ? 2u : 0u, reader.bytes().size() % 4) << "copyright " << length;
        }
    }
}

TEST(ProfileLayout, HeaderFields) {
    for (bool lut : {false, true}) {
        SCOPED_TRACE(lut ? "lookup table" : "matrix");
        IccReader reader(Build(lut));
        ASSERT_TRUE(reader.ok()) << reader.error();
        EXPECT_EQ(reader.bytes().size(), reader.ProfileSize());
        EXPECT_EQ("Lino", reader.Cmm());
        EXPECT_EQ(0x02100000u, reader.Version());
        EXPECT_EQ("mntr", reader.DeviceClass());
        EXPECT_EQ("RGB ", reader.ColourSpace());
        EXPECT_EQ(lut ? "Lab " : "XYZ ", reader.ConnectionSpace());
        EXPECT_EQ((std::array<int, 6>{2002, 7, 15, 13, 45, 30}), reader.DateTime());
        EXPECT_EQ("acsp", reader.FileSignature());
        EXPECT_EQ("MSFT", reader.Platform());
        EXPECT_EQ(0u, reader.Flags());
        EXPECT_EQ("none", reader.Manufacturer());
        EXPECT_EQ("none", reader.Model());
        for (size_t at = 56; at < 64; ++at) EXPECT_EQ(0, reader.U8(at)) << "attributes " << at;
        EXPECT_EQ(0u, reader.RenderingIntent());
        EXPECT_EQ((std::array<int32_t, 3>{0xF6D5, 0x10000, 0xD32B}), reader.Illuminant());
        EXPECT_EQ("TLX ", reader.Creator());
        for (size_t at = 84; at < 128; ++at) EXPECT_EQ(0, reader.U8(at)) << "reserved " << at;
        EXPECT_EQ(lut ? 10u : 9u, reader.U32(128));
    }
}

TEST(ProfileLayout, OnlyTheDateDependsOnTheTime) {
    for (bool lut : {false, true}) {
        std::tm other = SampleTime();
        other.tm_year = 2031 - 1900, other.tm_mon = 11, other.tm_mday = 31;
        other.tm_hour = 0, other.tm_min = 1, other.tm_sec = 59;
        const std::vector<uint8_t> a = Build(lut);
        const std::vector<uint8_t> b =
            BuildDisplayProfile(DefaultModel(), lut, kTestCopyright, other);
        ASSERT_EQ(a.size(), b.size());
        for (size_t at = 0; at < a.size(); ++at) {
            if (at < 24 || at > 35) {
                ASSERT_EQ(a[at], b[at]) << "byte " << at;
            }
        }
        const std::vector<uint8_t> date(b.begin() + 24, b.begin() + 36);
        EXPECT_EQ((std::vector<uint8_t>{0x07, 0xEF, 0, 12, 0, 31, 0, 0, 0, 1, 0, 59}), date);
    }
}

// ---- tags shared by both variants

TEST(ProfileTags, TextTags) {
    {
        IccReader reader(Build(false));
        EXPECT_EQ(kTestCopyright, reader.Text("cprt"));
        EXPECT_EQ("Huevanta ICM", reader.Desc("desc"));
        ASSERT_TRUE(reader.ok()) << reader.error();
        // desc byte by byte: signature, reserved, count 13, the text, its zero, 78 zero bytes.
        const icc_test::TagEntry* desc = reader.Find("desc");
        std::vector<uint8_t> expected = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 0x0D};
        for (char ch : std::string("Huevanta ICM")) expected.push_back(uint8_t(ch));
        expected.insert(expected.end(), 79, 0);
        const auto& bytes = reader.bytes();
        EXPECT_EQ(expected, std::vector<uint8_t>(bytes.begin() + desc->offset,
                                                 bytes.begin() + desc->offset + desc->size));
    }
    {
        IccReader reader(Build(true));
        EXPECT_EQ("Huevanta ICM (Orvalis Demo)", reader.Desc("desc"));
        EXPECT_EQ(0x1Cu, reader.U32(reader.Find("desc")->offset + 8));
        ASSERT_TRUE(reader.ok()) << reader.error();
    }
    {
        IccReader reader(Build(false, ""));
        const icc_test::TagEntry* cprt = reader.Find("cprt");
        ASSERT_NE(nullptr, cprt);
        EXPECT_EQ(9u, cprt->size);
        EXPECT_EQ("", reader.Text("cprt"));
        ASSERT_TRUE(reader.ok()) << reader.error();
    }
}

TEST(ProfileTags, ColorantsAreTheColumnsOfTheColorantMatrix) {
    const CMonitorModel& model = DefaultModel();
    IccReader reader(Build(false));
    const char* tags[] = {"rXYZ", "gXYZ", "bXYZ"};
    for (int c = 0; c < 3; ++c) {
        const std::array<double, 3> xyz = reader.Xyz(tags[c]);
        for (int r = 0; r < 3; ++r) {
            // Truncated to the step below: never above the value, less than one step under it.
            const double value = model.m_afColorant[3 * r + c];
            EXPECT_LE(xyz[r], value) << tags[c] << " row " << r;
            EXPECT_GT(xyz[r], value - 1.0 / 65536) << tags[c] << " row " << r;
        }
    }
    const double worked[3][3] = {
        {0.3645, 0.1854, 0.0193}, {0.3324, 0.6755, 0.1230}, {0.1367, 0.0681, 0.7373}};
    for (int c = 0; c < 3; ++c) {
        const std::array<double, 3> xyz = reader.Xyz(tags[c]);
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(worked[c][r], xyz[r], 0.0001) << tags[c];
    }
    const std::array<double, 3> white = reader.Xyz("wtpt");
    EXPECT_NEAR(0.8903, white[0], 0.0001);
    EXPECT_EQ(0x10000, reader.XyzRaw("wtpt")[1]);
    EXPECT_NEAR(1.2445, white[2], 0.0001);
    ASSERT_TRUE(reader.ok()) << reader.error();
}

TEST(ProfileTags, CurvesTruncateAndLimitTheToneTable) {
    CMonitorModel model = DefaultModel();
    struct Case {
        float value;
        uint16_t entry;
    };
    const Case cases[] = {{65535.99f, 65535}, {70000.0f, 65535}, {65534.996f, 65534},
                          {0.0f, 0},          {123.9f, 123},     {65535.0f, 65535}};
    // Each case in a row of its own, a different one in each channel.
    for (int i = 0; i < 6; ++i) {
        for (int slot = 0; slot < 3; ++slot)
            model.m_afTrc[10 + i][slot] = cases[(i + slot) % 6].value;
    }
    IccReader reader(BuildDisplayProfile(model, false, kTestCopyright, SampleTime()));
    const char* tags[] = {"bTRC", "gTRC", "rTRC"};  // slots 0, 1, 2 of the tone table
    for (int slot = 0; slot < 3; ++slot) {
        const std::vector<uint16_t> curve = reader.Curve(tags[slot]);
        ASSERT_EQ(256u, curve.size()) << tags[slot];
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(cases[(i + slot) % 6].entry, curve[10 + i])
                << tags[slot] << " row " << 10 + i;
        }
        for (int i : {0, 1, 128, 255}) {
            EXPECT_EQ(uint16_t(model.m_afTrc[i][slot]), curve[i]) << tags[slot] << " code " << i;
        }
    }
    ASSERT_TRUE(reader.ok()) << reader.error();
}

TEST(ProfileTags, LookupTableVariantSharesTheMatrixVariantsTags) {
    IccReader matrix(Build(false));
    IccReader lut(Build(true));
    for (const char* signature : kMatrixOrder) {
        if (std::string(signature) == "desc") continue;
        const icc_test::TagEntry* a = matrix.Find(signature);
        const icc_test::TagEntry* b = lut.Find(signature);
        ASSERT_TRUE(a != nullptr && b != nullptr) << signature;
        ASSERT_EQ(a->size, b->size) << signature;
        EXPECT_EQ(0, std::memcmp(&matrix.bytes()[a->offset], &lut.bytes()[b->offset], a->size))
            << signature;
    }
    const size_t headerDiffers[] = {0, 1, 2, 3, 20, 21, 22, 23};  // size, connection space
    for (size_t at = 0; at < 128; ++at) {
        if (std::find(std::begin(headerDiffers), std::end(headerDiffers), at) ==
            std::end(headerDiffers)) {
            EXPECT_EQ(matrix.U8(at), lut.U8(at)) << "header byte " << at;
        }
    }
}

// ---- the B2A0 lookup table

TEST(LutProfile, FixedFieldsOfB2A0) {
    IccReader reader(Build(true));
    ASSERT_TRUE(reader.ok()) << reader.error();
    const std::vector<uint8_t>& bytes = reader.bytes();
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x7B, 0x86}),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
    for (size_t at : {294, 295, 414, 415}) EXPECT_EQ(0, bytes[at]) << "byte " << at;
    EXPECT_EQ("B2A0", reader.Signature(240));
    EXPECT_EQ(2068u, reader.U32(244));
    EXPECT_EQ(29554u, reader.U32(248));
    const size_t t = 2068;
    EXPECT_EQ("mft2", reader.Signature(t));
    EXPECT_EQ(0u, reader.U32(t + 4));
    const std::vector<uint8_t> fields = {
        0x03, 0x03, 0x11, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02};
    EXPECT_EQ(fields, std::vector<uint8_t>(bytes.begin() + t + 8, bytes.begin() + t + 52));
    const std::vector<uint8_t> tables = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                                         0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(tables, std::vector<uint8_t>(bytes.begin() + t + 52, bytes.begin() + t + 64));
    EXPECT_EQ(tables, std::vector<uint8_t>(bytes.begin() + t + 29542, bytes.end()));
}

TEST(LutProfile, GridPointsOfTheDefaults) {
    IccReader reader(Build(true));
    const icc_test::Mft2 lut = reader.Lut16("B2A0");
    ASSERT_TRUE(reader.ok()) << reader.error();
    ASSERT_EQ(17, lut.gridPoints);
    struct Point {
        int i, j, k;
        uint16_t red, green, blue;
    };
    const Point points[] = {
        {8, 8, 8, 34438, 29555, 28527},   // L* 50: codes 134, 115, 111
        {12, 4, 12, 24415, 54998, 0},     // L* 75, a* -64, b* +64
        {16, 16, 16, 65535, 16191, 0},    // L* 100, a* = b* = +128
        {0, 8, 8, 0, 0, 0},               // black
        {16, 8, 8, 65535, 65535, 65535},  // white, whatever the model gives
    };
    for (const Point& p : points) {
        EXPECT_EQ(p.red, lut.At(p.i, p.j, p.k, 0)) << p.i << "," << p.j << "," << p.k;
        EXPECT_EQ(p.green, lut.At(p.i, p.j, p.k, 1)) << p.i << "," << p.j << "," << p.k;
        EXPECT_EQ(p.blue, lut.At(p.i, p.j, p.k, 2)) << p.i << "," << p.j << "," << p.k;
        // Its place in the file: L* slowest, b* fastest.
        const size_t at = 2068 + 64 + 6 * (289 * p.i + 17 * p.j + p.k);
        EXPECT_EQ(p.red, reader.U16(at));
        EXPECT_EQ(p.blue, reader.U16(at + 4));
    }
    for (size_t n = 0; n < lut.clut.size(); ++n) {
        ASSERT_EQ(0, lut.clut[n] % 257) << "value " << n;
    }
}

// The lookup table worked out again in double precision, apart from the writer.
class ReferenceLut {
  public:
    explicit ReferenceLut(const CMonitorModel& model) : model_(model) {
        const float* a = model.m_afAdapted;
        const double det = double(a[0]) * (double(a[4]) * a[8] - double(a[5]) * a[7]) -
                           double(a[1]) * (double(a[3]) * a[8] - double(a[5]) * a[6]) +
                           double(a[2]) * (double(a[3]) * a[7] - double(a[4]) * a[6]);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Cofactor of element (c, r), over det.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                inverse_[3 * r + c] = (double(a[3 * r1 + c1]) * a[3 * r2 + c2] -
                                       double(a[3 * r1 + c2]) * a[3 * r2 + c1]) /
                                      det;
            }
        }
    }

    // Device level of channel c at grid point (i, j, k), limited to 0..1.
    double Target(int i, int j, int k, int c) const {
        const double fy = (100.0 * i / 16 + 16) / 116;
        const double f[3] = {fy + 16.0 * (j - 8) / 500, fy, fy - 16.0 * (k - 8) / 200};
        double xyz[3];
        for (int n = 0; n < 3; ++n) {
            const double cube = f[n] * f[n] * f[n];
            xyz[n] = std::max(0.0, cube > 0.008856 ? cube : (f[n] - 16.0 / 116) / 7.787);
        }
        xyz[0] *= 0.96422, xyz[2] *= 0.82521;
        const double t =
            inverse_[3 * c] * xyz[0] + inverse_[3 * c + 1] * xyz[1] + inverse_[3 * c + 2] * xyz[2];
        return std::min(1.0, std::max(0.0, t));
    }

    // First code whose normalised response reaches target; 256 when none does.
    int FirstCode(int c, double target) const {
        for (int n = 0; n < 256; ++n) {
            if (Response(c, 0.7 * n / 255) / Response(c, 0.7) >= target) return n;
        }
        return 256;
    }

  private:
    double Response(int c, double v) const {
        const float* k = model_.m_afCalib + 4 * c;
        return k[1] * v + k[2] * v * v + k[3] * v * v * v;
    }

    const CMonitorModel& model_;
    double inverse_[9];
};

// Blue rises above its full-drive response before the top code: 10 V - 10 V^3 peaks at code 210.
const CMonitorModel& OvershootingBlueModel() {
    static const CMonitorModel model = [] {
        float cal[kCalibrationCount];
        std::memcpy(cal, DefaultCalibration, sizeof cal);
        cal[9] = 10.0f, cal[10] = 0.0f, cal[11] = -10.0f;
        CMonitorModel m;
        m.BuildMonitorModel(cal, DefaultChromaticity);
        return m;
    }();
    return model;
}

// Single precision may move a target across a code boundary: one code of difference is allowed.
TEST(LutProfile, TableAgreesWithADoublePrecisionInversion) {
    for (const CMonitorModel* model : {&DefaultModel(), &OvershootingBlueModel()}) {
        IccReader reader(BuildDisplayProfile(*model, true, kTestCopyright, SampleTime()));
        const icc_test::Mft2 lut = reader.Lut16("B2A0");
        ASSERT_TRUE(reader.ok()) << reader.error();
        const ReferenceLut reference(*model);
        int worst = 0;
        for (int i = 0; i < 17; ++i) {
            for (int j = 0; j < 17; ++j) {
                for (int k = 0; k < 17; ++k) {
                    if (i == 16 && j == 8 && k == 8) continue;
                    for (int c = 0; c < 3; ++c) {
                        const int code = reference.FirstCode(c, reference.Target(i, j, k, c));
                        const int expected = code == 256 ? 255 : code;
                        const int actual = lut.At(i, j, k, c) / 257;
                        worst = std::max(worst, std::abs(expected - actual));
                        EXPECT_LE(std::abs(expected - actual), 1)
                            << i << "," << j << "," << k << " c" << c;
                    }
                }
            }
        }
        RecordProperty(model == &DefaultModel() ? "defaults" : "overshoot", worst);
    }
}

TEST(LutProfile, FirstCodeReachingTheTargetWins) {
    // Full blue (L* 50, b* -128) asks blue for 1; the overshooting response reaches it near
    // code 163, long before the top code.
    const CMonitorModel& model = OvershootingBlueModel();
    const ReferenceLut reference(model);
    ASSERT_EQ(1.0, reference.Target(8, 8, 0, 2));
    const int first = reference.FirstCode(2, 1.0);
    ASSERT_LT(first, 200);
    IccReader reader(BuildDisplayProfile(model, true, kTestCopyright, SampleTime()));
    const icc_test::Mft2 lut = reader.Lut16("B2A0");
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_NEAR(257 * first, lut.At(8, 8, 0, 2), 257);
}

// The lookup table's steps taken literally, one grid point at a time: single precision where a
// value is held between steps, the powers and the response expression in double, and the codes
// searched afresh for every point. The writer works the responses out once for all points; that
// must never change a value.
class LiteralLut {
  public:
    explicit LiteralLut(const CMonitorModel& model) : calib_(model.m_afCalib) {
        InvertMatrix3x3(model.m_afAdapted, minv_);
        for (int c = 0; c < 3; ++c) ymax_[c] = FullDriveResponse(calib_, c);
    }

    uint16_t Value(int i, int j, int k, int c) const {
        if (i == 16 && j == 8 && k == 8) return 65535;
        const float l = 100.0f * i / 16, a = 16.0f * (j - 8), b = 16.0f * (k - 8);
        const float fy = (l + 16) * 0.00862069f;
        const float f[3] = {fy + a * 0.002f, fy, fy - b * 0.005f};
        float g[3];
        for (int n = 0; n < 3; ++n) {
            const double cube = static_cast<double>(f[n]) * f[n] * f[n];
            g[n] = cube > 0.008856f ? static_cast<float>(cube) : (f[n] - 0.13793103f) * 0.12842411f;
        }
        float xyz[3] = {0.96422f * g[0], g[1], 0.82521f * g[2]};
        for (float& v : xyz) v = v > 0.0f ? v : 0.0f;
        float rgb[3];
        MultiplyMatrixVector3(minv_, xyz, rgb);
        const float t = std::min(1.0f, std::max(0.0f, rgb[c]));
        const float* k3 = calib_ + 4 * c;
        for (int n = 0; n < 256; ++n) {
            const double v = n * 0.7 * (1.0 / 255);
            if ((k3[1] * v + k3[2] * (v * v) + k3[3] * (v * v * v)) / ymax_[c] >= t) {
                return static_cast<uint16_t>(257 * n);
            }
        }
        return 65535;
    }

  private:
    const float* calib_;
    float minv_[9];
    float ymax_[3];
};

// The defaults with every coefficient moved by up to 2 %, from a fixed generator. Perturbations
// 27, 36 and 51 each hold a grid value whose target lies between a channel's response and that
// response rounded to single precision (the only ones among the first 60).
std::vector<CMonitorModel> PerturbedDefaultModels(const std::vector<int>& which) {
    std::vector<CMonitorModel> models;
    for (int p : which) {
        uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(p) * 2654435761u;
        float cal[kCalibrationCount];
        std::memcpy(cal, DefaultCalibration, sizeof cal);
        for (int c = 0; c < 3; ++c) {
            for (int k = 1; k <= 3; ++k) {
                state = state * 1664525u + 1013904223u;
                cal[4 * c + k] *= 1.0f + 0.02f * ((state >> 8) / 8388608.0f - 1.0f);
            }
        }
        models.emplace_back();
        models.back().BuildMonitorModel(cal, DefaultChromaticity);
    }
    return models;
}

TEST(LutProfile, EveryGridValueIsTheLiteralEvaluationOfItsPoint) {
    const std::vector<CMonitorModel> models = PerturbedDefaultModels({0, 27, 36, 51});
    for (size_t m = 0; m < models.size(); ++m) {
        IccReader reader(BuildDisplayProfile(models[m], true, kTestCopyright, SampleTime()));
        const icc_test::Mft2 lut = reader.Lut16("B2A0");
        ASSERT_TRUE(reader.ok()) << reader.error();
        const LiteralLut literal(models[m]);
        int differing = 0;
        for (int i = 0; i < 17; ++i) {
            for (int j = 0; j < 17; ++j) {
                for (int k = 0; k < 17; ++k) {
                    for (int c = 0; c < 3; ++c) {
                        const uint16_t expected = literal.Value(i, j, k, c);
                        if (lut.At(i, j, k, c) == expected) continue;
                        if (++differing <= 5) {
                            ADD_FAILURE()
                                << "model " << m << " point " << i << "," << j << "," << k << " c"
                                << c << ": " << lut.At(i, j, k, c) << " against " << expected;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(0, differing) << "model " << m;
    }
}

// Both builds (native, and i686 under Wine) must produce these bytes exactly: the digests pin
// the whole lookup-table profile and the model's single-precision fields of the defaults.
uint64_t Fnv1a(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t hash = 14695981039346656037ull;
    for (size_t n = 0; n < size; ++n) hash = (hash ^ p[n]) * 1099511628211ull;
    return hash;
}

TEST(CrossBuild, DefaultsGiveTheSameBitsEverywhere) {
    const CMonitorModel& model = DefaultModel();
    const std::vector<uint8_t> lut = Build(true);
    EXPECT_EQ(0xbe886948fa29be94ull, Fnv1a(lut.data(), lut.size()))
        << std::hex << Fnv1a(lut.data(), lut.size());
    uint64_t fields = Fnv1a(model.m_afTrc, sizeof model.m_afTrc);
    fields ^= Fnv1a(model.m_afAdapted, sizeof model.m_afAdapted) * 3;
    fields ^= Fnv1a(model.m_afNative, sizeof model.m_afNative) * 5;
    fields ^= Fnv1a(model.m_afWhite, sizeof model.m_afWhite) * 7;
    EXPECT_EQ(0x83db4c977da2450ull, fields) << std::hex << fields;
}

}  // namespace
