#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/monitor_model.h"
#include "installer/product_settings.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// Named after the running test, so that the cases may run side by side.
std::string TempPath(const std::string& name) {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : test) {
        if (ch == '/') ch = '_';
    }
    return testing::TempDir() + "huevanta_model_" + test + "_" + name;
}

class ProfileFile : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override { model_.BuildMonitorModel(DefaultCalibration, DefaultChromaticity); }
    void TearDown() override {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    bool Lut() const { return GetParam(); }
    int Write(const char* path) const {
        return Lut() ? model_.WriteLabLutProfile(path) : model_.WriteXyzMatrixProfile(path);
    }

    CMonitorModel model_;
    std::string path_;
};

// Date fields as the header holds them.
std::vector<int> Fields(const std::tm& when) {
    return {when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
            when.tm_hour,        when.tm_min,     when.tm_sec};
}

TEST_P(ProfileFile, WritesTheBuiltProfileStampedWithLocalTime) {
#ifndef _WIN32
    // Far from universal time, so that a universal-time stamp would show.
    setenv("TZ", "HVT-9", 1);
    tzset();
#endif
    path_ = TempPath("written.icm");
    // A longer file of that name is emptied, not overwritten in part.
    {
        std::ofstream old(path_, std::ios::binary);
        old << std::string(40000, 'x');
    }
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(0, Write(path_.c_str()));
    const std::time_t after = std::time(nullptr);

    const std::vector<uint8_t> file = ReadFile(path_);
    const std::vector<uint8_t> built =
        BuildDisplayProfile(model_, Lut(), kProfileCopyright, *std::localtime(&before));
    ASSERT_EQ(built.size(), file.size());
    for (size_t at = 0; at < file.size(); ++at) {
        if (at < 24 || at > 35) {
            ASSERT_EQ(built[at], file[at]) << "byte " << at;
        }
    }
    std::vector<int> stamp;
    for (size_t n = 0; n < 6; ++n) stamp.push_back(file[24 + 2 * n] << 8 | file[25 + 2 * n]);
    std::vector<std::vector<int>> expected;
    for (std::time_t t = before; t <= after; ++t) expected.push_back(Fields(*std::localtime(&t)));
    EXPECT_NE(std::find(expected.begin(), expected.end(), stamp), expected.end())
        << "stamp " << stamp[0] << "-" << stamp[1] << "-" << stamp[2] << " " << stamp[3] << ":"
        << stamp[4] << ":" << stamp[5];
}

TEST_P(ProfileFile, UnopenablePathGivesOne) {
    const std::string path = TempPath("no_such_directory") + "/profile.icm";
    EXPECT_EQ(1, Write(path.c_str()));
}

#ifndef _WIN32
TEST_P(ProfileFile, FailedWriteGivesOne) {
    // Opens, but every byte that reaches the device fails.
    EXPECT_EQ(1, Write("/dev/full"));
}
#endif

INSTANTIATE_TEST_SUITE_P(BothVariants, ProfileFile, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "LabLut" : "XyzMatrix";
                         });

}  // namespace
