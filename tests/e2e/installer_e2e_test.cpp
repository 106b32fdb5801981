// End to end under Wine, no seams: the real Huevanta.exe, copied into a program directory of the
// prefix, run once per Windows version that Wine emulates for it, and what it left behind checked
// with the system's own calls. Runs in one process, so the prefix's Wine session is paid for once.
//   HV_E2E_DATA      directory of the sample EDIDs (sample-monitor.hex, uncalibrated-monitor.hex)
//   HV_E2E_EXPECTED  directory of the native writer's profiles of the sample (lut.ICM, matrix.ICM)
//   HV_E2E_BIN       directory of the shipped binaries (Huevanta.exe)
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/win32_profiles.h"

namespace {

const char kClass[] = "{4D36E96E-E325-11CE-BFC1-08002BE10318}";
const std::string kNtInstance =
    "SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\Default_Monitor\\0000&0000\\Device Parameters";
const std::string k9xDevice = std::string("MONITOR\\Default_Monitor\\") + kClass + "\\0000";
const char kAccepted[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Accepted Documents";
const char kAppDefaults[] = "Software\\Wine\\AppDefaults\\Huevanta.exe";
const char kProgramDir[] = "C:\\Program Files\\Talvex\\Huevanta\\";
const char kUserDir[] = "C:\\users\\Public\\Profiles\\";
const char kCalibratedName[] = "DISPLAY1_Monitor0_8e.ICM";
const char kUncalibratedName[] = "DISPLAY1_Monitor0_61.ICM";

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadEdidHex(const std::string& name) {
    std::ifstream in(Env("HV_E2E_DATA") + "\\" + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

bool SetValue(HKEY root, const std::string& key, const char* name, DWORD type, const void* data,
              DWORD size) {
    HKEY h;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const bool ok =
        RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

void DeleteValue(HKEY root, const std::string& key, const char* name) {
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
        RegDeleteValueA(h, name);
        RegCloseKey(h);
    }
}

// "no key", "no value", or the value's type, size and bytes.
struct Value {
    bool key = false, present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};
Value Query(const std::string& key, const char* name) {
    Value v;
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return v;
    v.key = true;
    BYTE buffer[512];
    DWORD size = sizeof(buffer);
    if (RegQueryValueExA(h, name, nullptr, &v.type, buffer, &size) == ERROR_SUCCESS) {
        v.present = true;
        v.data.assign(buffer, buffer + size);
    }
    RegCloseKey(h);
    return v;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ColourDir() {
    char sys[MAX_PATH];
    GetSystemDirectoryA(sys, sizeof(sys));
    return std::string(sys) + "\\spool\\drivers\\color\\";
}

void WriteText(const std::string& path, const char* text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Equal apart from the creation date and time (bytes 24..35).
::testing::AssertionResult SameProfile(const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << a.size() << " bytes against " << b.size();
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if ((i < 24 || i >= 36) && a[i] != b[i]) {
            return ::testing::AssertionFailure() << "differ at byte " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

std::string ScreenProfile() {
    HDC dc = GetDC(nullptr);
    char path[MAX_PATH] = {};
    DWORD size = sizeof(path);
    const BOOL ok = GetICMProfileA(dc, &size, path);
    ReleaseDC(nullptr, dc);
    return ok ? path : "";
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

DWORD RunInstaller() {
    std::string cmd = std::string("\"") + kProgramDir + "Huevanta.exe\" any /arguments";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, kUserDir, &si,
                        &pi)) {
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFE;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

enum class Family { Nt, NineX };

class InstallerEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Let Wine bring up its desktop and display keys before anything is written into them.
        HDC dc = GetDC(nullptr);
        ReleaseDC(nullptr, dc);
        DISPLAY_DEVICEA dd = {};
        dd.cb = sizeof(dd);
        EnumDisplayDevicesA(nullptr, 0, &dd, 0);

        CreateDirectoryA("C:\\Program Files\\Talvex", nullptr);
        CreateDirectoryA(kProgramDir, nullptr);
        CreateDirectoryA(kUserDir, nullptr);
        ASSERT_TRUE(CopyFileA((Env("HV_E2E_BIN") + "\\Huevanta.exe").c_str(),
                              (std::string(kProgramDir) + "Huevanta.exe").c_str(), FALSE));
    }

    // One scenario's system: Windows version for Huevanta.exe, the monitor's EDID where the
    // family looks for it, the browser key, old files that must and must not be deleted.
    void Stage(const char* version, Family family, const char* edidFile, bool browserKey = true) {
        if (version) {
            SetValue(HKEY_CURRENT_USER, kAppDefaults, "Version", REG_SZ, version,
                     DWORD(std::strlen(version) + 1));
        } else {
            DeleteValue(HKEY_CURRENT_USER, kAppDefaults, "Version");
        }
        DeleteValue(HKEY_LOCAL_MACHINE, kNtInstance, "EDID");
        DeleteValue(HKEY_LOCAL_MACHINE, "ENUM\\" + k9xDevice, "EDID");
        const std::vector<uint8_t> edid = ReadEdidHex(edidFile);
        ASSERT_EQ(128u, edid.size());
        ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE,
                             family == Family::Nt ? kNtInstance : "ENUM\\" + k9xDevice, "EDID",
                             REG_BINARY, edid.data(), DWORD(edid.size())));
        if (browserKey) {
            HKEY h;
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAccepted, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &h, nullptr);
            RegCloseKey(h);
        } else {
            DeleteValue(HKEY_LOCAL_MACHINE, kAccepted, "huevanta/embedded");
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAccepted);
        }
        for (const std::string& f : ProfilesIn(kProgramDir)) DeleteFileA((kProgramDir + f).c_str());
        WriteText(std::string(kProgramDir) + "Earlier.ICM", "old");
        WriteText(std::string(kUserDir) + "Mine.ICM", "mine");
    }

    void ExpectUserProfileKept() { EXPECT_TRUE(Exists(std::string(kUserDir) + "Mine.ICM")); }

    void ExpectOnlyNewProfile(const char* name, const char* expectedFile) {
        EXPECT_EQ(std::vector<std::string>{name}, ProfilesIn(kProgramDir));
        const std::vector<uint8_t> written = ReadBytes(std::string(kProgramDir) + name);
        const std::vector<uint8_t> expected =
            ReadBytes(Env("HV_E2E_EXPECTED") + "\\" + expectedFile);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(SameProfile(written, expected))
            << name << " against the native " << expectedFile;
    }

    void ExpectMimeRegistered() {
        const Value v = Query(kAccepted, "huevanta/embedded");
        ASSERT_TRUE(v.present);
        EXPECT_EQ(DWORD(REG_SZ), v.type);
        std::vector<BYTE> expected(32, 0);
        std::memcpy(expected.data(), "huevanta/embedded", 17);
        EXPECT_EQ(expected, v.data);
    }

    void ExpectInstalledForTheScreen(const char* name) {
        const std::string installed = ColourDir() + name;
        EXPECT_TRUE(SameProfile(ReadBytes(installed), ReadBytes(std::string(kProgramDir) + name)));
        EXPECT_EQ(Lower(installed), Lower(ScreenProfile()));
    }

    // Windows 95 and 98 (one path): the matrix variant beside the program, and the monitor's
    // existing "ICMProfile" pointed at it (the name and two zero bytes, type kept).
    void NineXRewriteScenario(const char* version) {
        Stage(version, Family::NineX, "sample-monitor.hex");
        ASSERT_TRUE(
            SetValue(HKEY_LOCAL_MACHINE, k9xDevice, "ICMProfile", REG_BINARY, "old.icm", 8));
        EXPECT_EQ(0u, RunInstaller());
        ExpectOnlyNewProfile(kCalibratedName, "matrix.ICM");
        const Value v = Query(k9xDevice, "ICMProfile");
        ASSERT_TRUE(v.present);
        EXPECT_EQ(DWORD(REG_BINARY), v.type);
        std::vector<BYTE> expected(kCalibratedName, kCalibratedName + sizeof(kCalibratedName) - 1);
        expected.push_back(0);
        expected.push_back(0);
        EXPECT_EQ(expected, v.data);
        ExpectUserProfileKept();
    }

    void NtScenario(const char* version) {
        Stage(version, Family::Nt, "sample-monitor.hex");
        EXPECT_EQ(0u, RunInstaller());
        ExpectOnlyNewProfile(kCalibratedName, "lut.ICM");
        ExpectInstalledForTheScreen(kCalibratedName);
        ExpectMimeRegistered();
        ExpectUserProfileKept();
    }
};

// Wine's default (an NT family version with a minor version above 0), run twice: the second run
// must remove the first run's installed profile before it installs its own.
TEST_F(InstallerEndToEnd, NtDefaultTwice) {
    NtScenario(nullptr);
    const std::string installed = ColourDir() + kCalibratedName;
    WriteText(std::string(kProgramDir) + "Earlier.ICM", "old");
    EXPECT_EQ(0u, RunInstaller());
    ExpectOnlyNewProfile(kCalibratedName, "lut.ICM");
    ExpectInstalledForTheScreen(kCalibratedName);
    ExpectMimeRegistered();
}

TEST_F(InstallerEndToEnd, WindowsXp) { NtScenario("winxp"); }
TEST_F(InstallerEndToEnd, Windows2000) { NtScenario("win2k"); }
TEST_F(InstallerEndToEnd, WindowsNt4) { NtScenario("nt40"); }

TEST_F(InstallerEndToEnd, UncalibratedMonitorGetsNoProfileAndTheMimeValueGoes) {
    Stage(nullptr, Family::Nt, "uncalibrated-monitor.hex");
    SetValue(HKEY_LOCAL_MACHINE, kAccepted, "huevanta/embedded", REG_SZ, "stale", 6);
    EXPECT_EQ(0u, RunInstaller());
    EXPECT_FALSE(Exists(std::string(kProgramDir) + kUncalibratedName));
    EXPECT_FALSE(Exists(ColourDir() + kUncalibratedName));
    EXPECT_TRUE(Exists(std::string(kProgramDir) + "Earlier.ICM"));  // never reached the deletion
    const Value v = Query(kAccepted, "huevanta/embedded");
    EXPECT_TRUE(v.key);
    EXPECT_FALSE(v.present);
    ExpectUserProfileKept();
}

TEST_F(InstallerEndToEnd, WithoutTheBrowserKeyNothingIsCreated) {
    Stage(nullptr, Family::Nt, "sample-monitor.hex", /*browserKey=*/false);
    EXPECT_EQ(0u, RunInstaller());
    ExpectOnlyNewProfile(kCalibratedName, "lut.ICM");
    EXPECT_FALSE(Query(kAccepted, "huevanta/embedded").key);
}

TEST_F(InstallerEndToEnd, Windows98) { NineXRewriteScenario("win98"); }
TEST_F(InstallerEndToEnd, Windows95) { NineXRewriteScenario("win95"); }

TEST_F(InstallerEndToEnd, WindowsMeLeavesIcmProfileAlone) {
    Stage("winme", Family::NineX, "sample-monitor.hex");
    ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, k9xDevice, "ICMProfile", REG_BINARY, "old.icm", 8));
    EXPECT_EQ(0u, RunInstaller());
    ExpectOnlyNewProfile(kCalibratedName, "matrix.ICM");
    const Value v = Query(k9xDevice, "ICMProfile");
    ASSERT_TRUE(v.present);
    EXPECT_EQ(std::vector<BYTE>({'o', 'l', 'd', '.', 'i', 'c', 'm', 0}), v.data);
    ExpectUserProfileKept();
}

}  // namespace
