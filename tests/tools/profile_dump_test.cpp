// The profile dump of the command-line tool on cut and hostile bytes: every value it shows lies
// inside the file, and what does not is reported as cut. Each case's bytes sit in a buffer of
// exactly their length, so that AddressSanitizer sees any read past the end.
#include "tools/profile_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "installer/monitor_model.h"
#include "support/icc_test_reader.h"

namespace {

std::vector<uint8_t> DefaultProfile(bool lut) {
    CMonitorModel model;
    model.BuildMonitorModel(DefaultCalibration, DefaultChromaticity);
    std::tm when{};
    when.tm_year = 102;
    return BuildDisplayProfile(model, lut, "Copyright 2002, a text of 33 char", when);
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t length) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length));
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

uint32_t TagOffset(const std::vector<uint8_t>& bytes, const char* signature) {
    icc_test::IccReader reader(bytes);
    const icc_test::TagEntry* tag = reader.Find(signature);
    return tag ? tag->offset : 0;
}

// The first line of the dump that holds text; "tag table" stands for the whole dump.
std::string LineOf(const std::string& dump, const std::string& text) {
    if (text == "tag table") return dump;
    const size_t at = dump.find(text);
    if (at == std::string::npos) return std::string();
    const size_t start = dump.rfind('\n', at) + 1;  // npos + 1 is 0
    return dump.substr(start, dump.find('\n', at) - start);
}

const char kCut[] = "cut short";

TEST(ProfileDump, WholeProfilesShowTheirValues) {
    const std::string dump = DumpProfile(DefaultProfile(true));
    EXPECT_NE(std::string::npos, dump.find("tags            10\n"));
    EXPECT_NE(std::string::npos, dump.find("B2A0 L*50 a*0 b*0       -> R 34438 G 29555 B 28527"));
    EXPECT_NE(std::string::npos, LineOf(dump, "rTRC").find("[255]=65535"));
    EXPECT_EQ(std::string::npos, dump.find(kCut));
}

TEST(ProfileDump, EveryCutOfAProfileIsReadInsideTheFile) {
    const std::vector<uint8_t> matrix = DefaultProfile(false);
    for (size_t length = 0; length < matrix.size(); ++length) DumpProfile(Cut(matrix, length));

    const std::vector<uint8_t> lut = DefaultProfile(true);
    const uint32_t b2a0 = TagOffset(lut, "B2A0");
    ASSERT_EQ(2068u, b2a0);
    const struct {
        size_t length;
        const char* tag;
        const char* shown;  // what the dump still shows, "" for nothing
    } cases[] = {
        {131, nullptr, "shorter than a header"},
        {132 + 12 * 4 + 5, "tag table", ""},
        {TagOffset(lut, "rXYZ") + 19, "rXYZ", ""},
        {TagOffset(lut, "rTRC") + 12 + 2 * 255 + 1, "rTRC", "[254]="},  // last entry one byte short
        {b2a0 + 10, "B2A0", ""},                                        // before the grid size
        {b2a0 + 64 + 6 * (289 * 16 + 17 * 16 + 16) + 5, "B2A0 L*100 a*128 b*128", ""},
    };
    for (const auto& c : cases) {
        const std::string dump = DumpProfile(Cut(lut, c.length));
        if (c.tag) {
            EXPECT_NE(std::string::npos, LineOf(dump, c.tag).find(kCut)) << c.length << "\n"
                                                                         << dump;
        }
        EXPECT_NE(std::string::npos, dump.find(c.shown)) << c.length << "\n" << dump;
    }
}

TEST(ProfileDump, HostileFieldsAreNeverFollowedOutOfTheFile) {
    const std::vector<uint8_t> good = DefaultProfile(true);
    const size_t end = good.size();
    const struct {
        const char* why;
        size_t at;                  // where a 32-bit field is changed
        uint32_t value;             // to this
        std::vector<uint8_t> tail;  // bytes that end the file instead of its own
        const char* line;
    } cases[] = {
        {"tag count 2^32 - 1", 128, 0xFFFFFFFFu, {}, "tag table"},
        {"cprt offset 2^32 - 4", 132 + 4, 0xFFFFFFFCu, {}, "cprt"},
        {"rTRC offset at the end", 132 + 12 * 8 + 4, uint32_t(end), {}, "rTRC"},
        {"XYZ values past the end",
         132 + 12 * 4 + 4,
         uint32_t(end - 8),
         {'X', 'Y', 'Z', ' ', 0, 0, 0, 0},
         "rXYZ"},
        {"grid past the end",
         132 + 12 * 9 + 4,
         uint32_t(end - 12),
         {'m', 'f', 't', '2', 0, 0, 0, 0, 3, 3, 17, 0},
         "B2A0 L*0 a*0 b*0"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;  // exactly the file's length
        Put32(bytes, c.at, c.value);
        std::copy(c.tail.begin(), c.tail.end(), bytes.end() - static_cast<long>(c.tail.size()));
        const std::string dump = DumpProfile(bytes);
        EXPECT_NE(std::string::npos, LineOf(dump, c.line).find(kCut)) << c.why << "\n" << dump;
    }
    // A curve that claims more entries than the file holds shows those it has.
    std::vector<uint8_t> longCurve = good;
    Put32(longCurve, TagOffset(good, "rTRC") + 8, 0xFFFFFFFFu);
    EXPECT_NE(std::string::npos, LineOf(DumpProfile(longCurve), "rTRC").find("[255]=65535"));
}

}  // namespace
