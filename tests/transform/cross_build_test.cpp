// Both builds correct alike: the native build wrote the digests of data/ (write_fixtures.cpp);
// every build, the Windows one under Wine included, loads the same profiles and must reproduce
// them, stage by stage, over all 2^24 colours.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/transform/correction_digest.h"
#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"

namespace {

const std::string kData = HUEVANTA_TRANSFORM_TEST_DATA;

TEST(CrossBuild, CorrectsTheFixtureProfilesExactlyAsTheNativeBuild) {
    std::ifstream list(kData + "/correction-digests.txt");
    ASSERT_TRUE(list) << kData;
    std::string line;
    int profiles = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        SCOPED_TRACE(name);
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
        ++profiles;
    }
    EXPECT_GE(profiles, 7);
}

}  // namespace
