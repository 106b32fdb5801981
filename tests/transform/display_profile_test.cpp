// LoadDisplayProfile under Wine: first with its three system calls scripted (what Wine cannot
// show), then for real, with a profile of our own installed and associated with the screen.
// Needs an X display; runs in a Wine session of its own, and leaves the monitor's associations as it found
// them.
// clang-format off
#include <windows.h>
#include <icm.h>  // needs windows.h first
// clang-format on

#include "transform/correction/display_profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/screen_associations.h"
#include "transform/correction/correction.h"
#include "transform/correction/display_profile_seam.h"
#include "transform/correction/profile_reader.h"
#include "transform/correction/row_correction.h"

namespace {

// The fixture profile that the scripted and real loads must reproduce; its correction is also read
// straight from this file for comparison.
const std::string kFixture =
    std::string(HUEVANTA_TRANSFORM_TEST_DATA) + "/installer-default-matrix.icm";

// Reads in 4096-byte chunks until fread returns 0; a file that cannot be opened gives an empty
// vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// Returns false if the open fails, if fewer bytes than given were written, or if fclose fails;
// fclose still runs after a short write.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// GetTempPathA's path ends in a backslash, so callers append a bare file name.
std::string TempDir() {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return dir;
}

// The correction the fixture gives when loaded straight from its file, for comparison.
void ExpectCorrectsLikeTheFixture(const CorrectionState& state) {
    // The helper's ASSERTs return from the helper only; the calling test carries on after a
    // failure.
    CorrectionState direct;
    ASSERT_TRUE(LoadProfileFromFile(&direct, kFixture.c_str()));
    ASSERT_TRUE(state.ready);
    // The nine matrix entries must match exactly, not within a tolerance, as must all 256 entries
    // of each channel's inverse table below.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(state.CorrectionMatrix[i], direct.CorrectionMatrix[i]);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(std::memcmp(state.InverseTrcTable[c].get(), direct.InverseTrcTable[c].get(),
                              256 * sizeof(uint16_t)),
                  0);
    }
    ReleaseCorrectionTables(&direct);
}

// ---- Scripted system calls ----

struct Script {
    // Any non-null handle works here: the scripted calls only hand it back and record it.
    HDC dc = reinterpret_cast<HDC>(0x1234);
    BOOL found = TRUE;
    std::string path;
    // Makes the query fill the whole buffer with 'A', leaving no room for a terminator.
    bool unterminated = false;
    // Records the buffer size the loader passes in; the tests expect 256.
    DWORD sizeSeen = 0;
    int queries = 0;
    int releases = 0;
    HDC released = nullptr;
} g_script;

HDC WINAPI ScriptedGetDC(HWND) { return g_script.dc; }

// Writes the scripted path only when found is set; an unterminated answer takes precedence over
// both.
BOOL WINAPI ScriptedGetICMProfileA(HDC, LPDWORD size, LPSTR path) {
    ++g_script.queries;
    g_script.sizeSeen = *size;
    if (g_script.unterminated) {
        std::memset(path, 'A', *size);
    } else if (g_script.found) {
        std::strcpy(path, g_script.path.c_str());
    }
    return g_script.found;
}

int WINAPI ScriptedReleaseDC(HWND, HDC dc) {
    ++g_script.releases;
    g_script.released = dc;
    return 1;
}

class ScriptedSystem : public testing::Test {
  protected:
    // Resets g_script so no test sees another's counts, then swaps in the scripted calls; TearDown
    // puts the saved table back.
    void SetUp() override {
        saved_ = g_displayProfileSystem;
        g_script = Script();
        g_displayProfileSystem = {ScriptedGetDC, ScriptedGetICMProfileA, ScriptedReleaseDC};
    }
    void TearDown() override {
        ReleaseCorrectionTables(&state_);
        g_displayProfileSystem = saved_;
    }
    bool Load() {
        // Fills the path with 'x' so a test can see whether the loader clears it before querying.
        std::memset(state_.profilePath, 'x', sizeof state_.profilePath);
        return LoadDisplayProfile(&state_);
    }

    DisplayProfileSystem saved_;
    CorrectionState state_;
};

TEST_F(ScriptedSystem, NoDeviceContextForTheScreen) {
    g_script.dc = nullptr;
    EXPECT_FALSE(Load());
    EXPECT_EQ(g_script.queries, 0);
    EXPECT_EQ(state_.profilePath[0], '\0');  // zero-filled before the query
}

TEST_F(ScriptedSystem, FailedQueryReleasesTheDeviceContext) {
    g_script.found = FALSE;
    EXPECT_FALSE(Load());
    // A failed query must still release the device context it obtained, exactly once.
    EXPECT_EQ(g_script.sizeSeen, 256u);
    EXPECT_EQ(g_script.releases, 1);
    EXPECT_EQ(g_script.released, g_script.dc);
}

TEST_F(ScriptedSystem, SystemSrgbProfileIsLeftUncorrected) {
    // The system sRGB profile is reported as loaded but leaves the state not ready.
    g_script.path = "C:\\WINDOWS\\System32\\spool\\drivers\\color\\sRGB Color Space Profile.icm";
    EXPECT_TRUE(Load());
    EXPECT_FALSE(state_.ready);
    EXPECT_EQ(state_.profileBytes, nullptr);  // nothing was read
    EXPECT_EQ(g_script.releases, 1);
    uint8_t rgb[3] = {10, 128, 254};
    // A state that is not ready corrects no pixels and leaves them as they were.
    EXPECT_EQ(CorrectPixels(&state_, rgb, 1), 0);
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(rgb[1], 128);
    EXPECT_EQ(rgb[2], 254);
}

TEST_F(ScriptedSystem, TheSrgbNameInOtherLetterCaseIsReadLikeAnyProfile) {
    // The file holds the fixture's bytes, so a successful read must give the fixture's correction.
    const std::string path = TempDir() + "srgb color space profile.icm";
    ASSERT_TRUE(WriteFile(path, ReadFile(kFixture)));
    g_script.path = path;
    EXPECT_TRUE(Load());
    ExpectCorrectsLikeTheFixture(state_);
    DeleteFileA(path.c_str());
}

TEST_F(ScriptedSystem, APathWithoutTerminatorIsNoPath) {
    // A buffer with no terminator fails the whole load.
    g_script.unterminated = true;
    EXPECT_FALSE(Load());
}

// A missing file and a zero-length file both fail the load and leave the state not ready.
TEST_F(ScriptedSystem, AProfileThatCannotBeReadTurnsTheCorrectionOff) {
    g_script.path = TempDir() + "Huevanta-missing.icm";
    EXPECT_FALSE(Load());
    const std::string empty = TempDir() + "Huevanta-empty.icm";
    ASSERT_TRUE(WriteFile(empty, {}));
    g_script.path = empty;
    EXPECT_FALSE(Load());
    EXPECT_FALSE(state_.ready);
    DeleteFileA(empty.c_str());
}

// ---- The real system ----

const char kTestProfileName[] = "HuevantaCorrectionTest.icm";

class ScreenProfile : public testing::Test {
  protected:
    void SetUp() override {
        // GetICMProfileA under Wine needs a running X display, so the real-system tests are
        // skipped without one.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "GetICMProfileA needs an X display";
        ASSERT_TRUE(profile_.Begin(kTestProfileName));
    }
    // Installs the fixture and associates it with the monitor, as the installer does on the NT
    // family.
    void Associate() { ASSERT_TRUE(profile_.Associate(kFixture)) << GetLastError(); }

    ScreenTestProfile profile_;
};

TEST_F(ScreenProfile, WithoutAnAssociationTheScreenHasTheSystemSrgbProfile) {
    CorrectionState state;
    EXPECT_TRUE(LoadDisplayProfile(&state));
    EXPECT_FALSE(state.ready) << state.profilePath;
    EXPECT_TRUE(IsSystemSrgbProfilePath(state.profilePath)) << state.profilePath;
    ReleaseCorrectionTables(&state);
}

TEST_F(ScreenProfile, FindsAndReadsTheProfileAssociatedWithTheScreen) {
    Associate();
    CorrectionState state;
    ASSERT_TRUE(LoadDisplayProfile(&state));
    // lstrcmpiA compares without regard to letter case, so a path reported in other case still
    // matches.
    EXPECT_TRUE(lstrcmpiA(state.profilePath, profile_.installed().c_str()) == 0) << state.profilePath;
    ExpectCorrectsLikeTheFixture(state);
    ReleaseCorrectionTables(&state);
}

}  // namespace
