// Both builds correct alike: the native build wrote the digests of data/ (write_fixtures.cpp);
// every build, the Windows one under Wine included, loads the same profiles and must reproduce
// them, stage by stage, over all 2^24 colours.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/transform/correction_digest.h"
#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"

namespace {

const std::string kData = HUEVANTA_TRANSFORM_TEST_DATA;

// One line of the digests file per fixture profile; one test each, so that a run can share
// them out (in the x87 build under an emulated i386, one profile takes half a minute).
std::vector<std::string> DigestLines() {
    std::vector<std::string> lines;
    std::ifstream list(kData + "/correction-digests.txt");
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

TEST(CrossBuild, TheDigestsCoverEveryFixtureProfile) {
    EXPECT_GE(DigestLines().size(), 7u) << kData;
}

class CrossBuild : public testing::TestWithParam<std::string> {};

TEST_P(CrossBuild, CorrectsTheFixtureProfileExactlyAsTheNativeBuild) {
    const std::string& line = GetParam();
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    CorrectionState state;
    ASSERT_TRUE(LoadProfileFromFile(&state, (kData + "/" + name).c_str()));
    const correction_digest::Digests d = correction_digest::Compute(state);
    ReleaseCorrectionTables(&state);
    // The file's line for this build's results, compared field by field.
    std::istringstream expected(line), actual(correction_digest::Line(name, d));
    const char* what[] = {"name",
                          "inverse tables",
                          "decode table",
                          "correction matrix",
                          "row path pixels",
                          "reference pixels"};
    for (const char* w : what) {
        std::string e, a;
        expected >> e;
        actual >> a;
        EXPECT_EQ(a, e) << w;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CrossBuild, testing::ValuesIn(DigestLines()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.find(' '));
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
