// The installer's run under Wine with its system calls scripted: several monitors, refused
// installations, the removal requests, the MIME decision and the "ICMProfile" rewrite.
#include "installer/profile_builder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "support/edid_builder.h"
#include "support/win32_profiles.h"

namespace {

// ---- scripted display system -------------------------------------------------------------

struct FakeMonitor {
    std::string deviceId;
    std::string deviceKey;
};
struct FakeAdapter {
    bool attached = true;
    std::vector<FakeMonitor> monitors;
};

std::vector<FakeAdapter> gAdapters;
std::deque<std::vector<uint8_t>> gDriverEdids;  // handed out one per driver call, in order
DWORD gVersion = 0;
std::string gModulePath;

// As the system fills a record's text field: a text as long as the field fills it without a
// terminator.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

BOOL WINAPI FakeEnumDisplayDevicesA(LPCSTR device, DWORD index, PDISPLAY_DEVICEA dd, DWORD) {
    if (device == nullptr) {
        if (index >= gAdapters.size()) return FALSE;
        wsprintfA(dd->DeviceName, "\\\\.\\DISPLAY%lu", index + 1);
        dd->StateFlags = gAdapters[index].attached ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0;
        return TRUE;
    }
    for (size_t a = 0; a < gAdapters.size(); ++a) {
        char name[32];
        wsprintfA(name, "\\\\.\\DISPLAY%u", unsigned(a + 1));
        if (std::strcmp(name, device) != 0) continue;
        if (index >= gAdapters[a].monitors.size()) return FALSE;
        const FakeMonitor& m = gAdapters[a].monitors[index];
        wsprintfA(dd->DeviceName, "%s\\Monitor%lu", name, index);
        CopyField(dd->DeviceID, m.deviceId);
        CopyField(dd->DeviceKey, m.deviceKey);
        return TRUE;
    }
    return FALSE;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    if (std::strcmp(name, "EnumDisplayDevicesA") == 0) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeEnumDisplayDevicesA));
    }
    return GetProcAddress(module, name);
}
DWORD WINAPI FakeGetVersion() { return gVersion; }
HANDLE kDriverHandle = reinterpret_cast<HANDLE>(0x4711);
HANDLE WINAPI FakeCreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    return gDriverEdids.empty() ? INVALID_HANDLE_VALUE : kDriverHandle;
}
BOOL WINAPI FakeDeviceIoControl(HANDLE, DWORD code, LPVOID in, DWORD, LPVOID out, DWORD, LPDWORD,
                                LPOVERLAPPED) {
    if (code != 3 || gDriverEdids.empty()) return FALSE;
    const std::vector<uint8_t> edid = gDriverEdids.front();
    gDriverEdids.pop_front();
    std::memcpy(in, edid.data(), edid.size());
    *static_cast<DWORD*>(out) = 1;
    return TRUE;
}
BOOL WINAPI FakeCloseHandle(HANDLE h) { return h == kDriverHandle ? TRUE : CloseHandle(h); }
DWORD WINAPI FakeGetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    lstrcpynA(buffer, gModulePath.c_str(), size);
    return static_cast<DWORD>(std::strlen(buffer));
}

DisplaySystemCalls ScriptedDisplay() {
    DisplaySystemCalls calls = RealDisplaySystemCalls();
    calls.getProcAddress = FakeGetProcAddress;
    calls.getVersion = FakeGetVersion;
    calls.createFileA = FakeCreateFileA;
    calls.deviceIoControl = FakeDeviceIoControl;
    calls.closeHandle = FakeCloseHandle;
    calls.getModuleFileNameA = FakeGetModuleFileNameA;
    return calls;
}

// ---- recorded colour management and device setup ----------------------------------------

std::vector<std::string> gRequests;
bool gRefuseInstall = false;
bool gRefuseAssociate = false;
std::vector<std::string> gSetupMembers;
bool gSetupListInvalid = false;
HDEVINFO kSetupList = reinterpret_cast<HDEVINFO>(0x5150);

BOOL WINAPI RecInstall(PCSTR, PCSTR profile) {
    gRequests.push_back(std::string("install ") + profile);
    return !gRefuseInstall;
}
BOOL WINAPI RecUninstall(PCSTR, PCSTR profile, BOOL del) {
    gRequests.push_back(std::string("uninstall ") + profile + (del ? " delete" : ""));
    return FALSE;
}
BOOL WINAPI RecAssociate(PCSTR, PCSTR profile, PCSTR device) {
    gRequests.push_back(std::string("associate ") + profile + " " + device);
    return !gRefuseAssociate;
}
BOOL WINAPI RecDisassociate(PCSTR, PCSTR profile, PCSTR device) {
    gRequests.push_back(std::string("disassociate ") + profile + " " + device);
    return FALSE;
}
HDEVINFO WINAPI RecGetClassDevs(const GUID*, PCSTR, HWND, DWORD flags) {
    gRequests.push_back("list " + std::to_string(flags));
    return gSetupListInvalid ? INVALID_HANDLE_VALUE : kSetupList;
}
BOOL WINAPI RecEnumDeviceInfo(HDEVINFO, DWORD index, PSP_DEVINFO_DATA data) {
    if (index >= gSetupMembers.size() || data->cbSize != sizeof(SP_DEVINFO_DATA)) return FALSE;
    data->DevInst = index;
    return TRUE;
}
BOOL WINAPI RecGetInstanceId(HDEVINFO, PSP_DEVINFO_DATA data, PSTR id, DWORD size, PDWORD) {
    lstrcpynA(id, gSetupMembers[data->DevInst].c_str(), size);
    return TRUE;
}
BOOL WINAPI RecDestroyList(HDEVINFO) {
    gRequests.push_back("destroy");
    return TRUE;
}

InstallerSystemCalls Recorded() {
    return {RecInstall,      RecUninstall,      RecAssociate,     RecDisassociate,
            RecGetClassDevs, RecEnumDeviceInfo, RecGetInstanceId, RecDestroyList};
}

size_t Count(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& r : gRequests) n += r.rfind(prefix, 0) == 0;
    return n;
}

// Entries of a table that a builder must no longer use once it has been made.
BOOL WINAPI StaleInstall(PCSTR, PCSTR) {
    gRequests.push_back("stale installer table");
    return FALSE;
}
DWORD WINAPI StaleModuleFileName(HMODULE, LPSTR, DWORD) {
    gRequests.push_back("stale display table");
    return 0;
}

// ---- registry and files ------------------------------------------------------------------

const DWORD kWin95 = 0xC0000004;
const DWORD kWin98 = 0xC0000A04;

std::string SystemDir() {
    char dir[MAX_PATH] = {};
    GetSystemDirectoryA(dir, sizeof(dir));
    return dir;
}

void WriteText(const std::string& path, const char* text) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text, DWORD(std::strlen(text)), &written, nullptr);
    CloseHandle(f);
}

// The "ICMProfile" value of a monitor's hardware key; "(none)" when it has none.
std::string IcmProfileOf(HKEY key) {
    char data[256] = {};
    DWORD size = sizeof(data);
    if (RegQueryValueExA(key, "ICMProfile", nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                         &size) != ERROR_SUCCESS) {
        return "(none)";
    }
    return data;
}

std::string TempDir(const char* name) {
    char base[MAX_PATH];
    GetTempPathA(sizeof(base), base);
    std::string dir = std::string(base) + name + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

bool MimeValue(DWORD* type, std::vector<BYTE>* data) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAcceptedDocumentsKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    BYTE buffer[256];
    DWORD size = sizeof(buffer);
    const bool ok = RegQueryValueExA(key, kMimeType, nullptr, type, buffer, &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (ok) data->assign(buffer, buffer + size);
    return ok;
}

// The built-in defaults as a monitor would carry them: 10-bit chromaticities, coefficients in
// hundredths (red c3 c2 c1 in slot 1; green and blue in slot 2).
const std::array<unsigned, 8> kChroma10 = {644, 331, 279, 607, 145, 67, 291, 327};

std::vector<uint8_t> ToVector(const EdidBuilder& b) {
    return std::vector<uint8_t>(b.Bytes().begin(), b.Bytes().end());
}

std::vector<uint8_t> CalibratedEdid(uint8_t checksum) {
    EdidBuilder b;
    b.Chromaticities(kChroma10)
        .Descriptor(1, 0x0F, {917, 1101, 127})
        .Descriptor(2, 0x0E, {2500, 5340, 209, 333, 681, 17})
        .Checksum(checksum);
    return ToVector(b);
}

std::vector<uint8_t> UncalibratedEdid(uint8_t checksum) {
    EdidBuilder b;
    b.Chromaticities(kChroma10).Checksum(checksum);
    return ToVector(b);
}

// The written profile's connection space and tag count, e.g. "XYZ  9"; "" when unreadable.
std::string ConnectionSpaceAndTagCount(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    BYTE header[132] = {};
    DWORD read = 0;
    ReadFile(file, header, sizeof(header), &read, nullptr);
    CloseHandle(file);
    if (read != sizeof(header)) return "";
    const unsigned count = header[128] << 24 | header[129] << 16 | header[130] << 8 | header[131];
    return std::string(reinterpret_cast<char*>(header + 20), 4) + " " + std::to_string(count);
}

const char kClass[] = "{4D36E96E-E325-11CE-BFC1-08002BE10318}";

class InstallerRun : public ::testing::Test {
  protected:
    void SetUp() override {
        gAdapters.clear();
        gDriverEdids.clear();
        gRequests.clear();
        gRefuseInstall = false;
        gRefuseAssociate = false;
        gSetupMembers = {"DISPLAY\\DEFAULT_MONITOR\\0000"};
        gSetupListInvalid = false;
        gVersion = kWin98;
        progDir_ = TempDir("hv-run-test");
        for (const std::string& f : ProfilesIn(progDir_)) DeleteFileA((progDir_ + f).c_str());
        gModulePath = progDir_ + "Huevanta.exe";
        HKEY key;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAcceptedDocumentsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
        RegDeleteValueA(key, kMimeType);
        RegCloseKey(key);
    }

    void AddMonitor(size_t adapter, const std::string& id, const std::string& key = "") {
        if (gAdapters.size() <= adapter) gAdapters.resize(adapter + 1);
        gAdapters[adapter].monitors.push_back({id, key});
    }

    std::string progDir_;
};

TEST_F(InstallerRun, TwoCalibratedMonitorsAreInstalledAndTheMimeValueSet) {
    AddMonitor(0, "MONITOR\\A\\0001");
    AddMonitor(0, "MONITOR\\B\\0002");
    gDriverEdids = {CalibratedEdid(0x11), CalibratedEdid(0x22)};
    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    EXPECT_EQ(0, builder.BuildAndInstallProfiles());

    // Per monitor: the earlier profile removed from where the new one will be installed, then
    // the new file installed and its installed path associated.
    const std::string colour = SystemDir() + "\\Color\\";
    const std::string setupMember = gSetupMembers[0];
    std::vector<std::string> expected;
    for (const auto& m : {std::make_pair("DISPLAY1_Monitor0_11.ICM", "MONITOR\\A\\0001"),
                          std::make_pair("DISPLAY1_Monitor1_22.ICM", "MONITOR\\B\\0002")}) {
        const std::string installed = colour + m.first;
        expected.insert(expected.end(), {"list 8", "disassociate " + installed + " " + setupMember,
                                         "uninstall " + installed + " delete", "destroy",
                                         "install " + progDir_ + m.first,
                                         "associate " + installed + " " + m.second});
    }
    EXPECT_EQ(expected, gRequests);
    // Only the file of the last monitor stays in the program directory.
    EXPECT_EQ(std::vector<std::string>{"DISPLAY1_Monitor1_22.ICM"}, ProfilesIn(progDir_));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(MimeValue(&type, &data));
    EXPECT_EQ(DWORD(REG_SZ), type);
    ASSERT_EQ(32u, data.size());
    EXPECT_EQ(0, std::memcmp(data.data(), "huevanta/embedded", 17));
    EXPECT_EQ(std::vector<BYTE>(15, 0), std::vector<BYTE>(data.begin() + 17, data.end()));
}

TEST_F(InstallerRun, AMonitorWithoutCalibrationGetsNothingAndRemovesTheMimeValue) {
    AddMonitor(0, "MONITOR\\A\\0001");
    AddMonitor(0, "MONITOR\\B\\0002");
    AddMonitor(1, "MONITOR\\C\\0003");
    gDriverEdids = {CalibratedEdid(0x11), UncalibratedEdid(0x22), CalibratedEdid(0x33)};
    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    builder.RegisterMimeType();
    builder.BuildAndInstallProfiles();

    EXPECT_EQ(2u, Count("install "));
    EXPECT_EQ(0u, Count("install " + progDir_ + "DISPLAY1_Monitor1"));
    EXPECT_EQ(std::vector<std::string>{"DISPLAY2_Monitor0_33.ICM"}, ProfilesIn(progDir_));
    DWORD type;
    std::vector<BYTE> data;
    EXPECT_FALSE(MimeValue(&type, &data));
}

TEST_F(InstallerRun, NoMonitorsStillRegistersTheMimeValue) {
    gAdapters.resize(2);  // two adapters, no monitors
    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    builder.BuildAndInstallProfiles();
    EXPECT_TRUE(gRequests.empty());
    DWORD type;
    std::vector<BYTE> data;
    EXPECT_TRUE(MimeValue(&type, &data));
}

TEST_F(InstallerRun, ImplausibleChromaticityPutsTheDefaultsIntoTheRecord) {
    AddMonitor(0, "MONITOR\\A\\0001");
    EdidBuilder b;
    b.Chromaticities({307, 307, 307, 307, 307, 307, 307, 307})  // all primaries at one point
        .Descriptor(1, 0x0F, {917, 1101, 127})
        .Descriptor(2, 0x0E, {2500, 5340, 209, 333, 681, 17});
    gDriverEdids = {ToVector(b)};
    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    builder.BuildAndInstallProfiles();

    const MonitorRecord* record = builder.m_enumerator.GetMonitorRecord(0, 0);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(0, std::memcmp(record->afChroma, DefaultChromaticity, sizeof(DefaultChromaticity)));
    EXPECT_EQ(0, std::memcmp(record->afCalib, DefaultCalibration, sizeof(DefaultCalibration)));
    EXPECT_EQ(0, std::memcmp(builder.m_afCalib, DefaultCalibration, sizeof(DefaultCalibration)));
    EXPECT_EQ(1u, Count("install "));
}

// The rewrite points an existing "ICMProfile" at the new file, also when installing or
// associating was refused; either refusal removes the MIME value.
TEST_F(InstallerRun, Windows98RewritesIcmProfileEvenWhenRefused) {
    const std::string device = "MONITOR\\HVRUNTEST\\0007";
    AddMonitor(0, device);
    for (const bool refuseInstall : {true, false}) {
        SCOPED_TRACE(refuseInstall ? "installation refused" : "association refused");
        gRefuseInstall = refuseInstall;
        gRefuseAssociate = !refuseInstall;
        gRequests.clear();
        gDriverEdids = {CalibratedEdid(0x5)};
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, device.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExA(key, "ICMProfile", 0, REG_BINARY, reinterpret_cast<const BYTE*>("old.icm"),
                       8);

        CProfileBuilder builder(Recorded(), ScriptedDisplay());
        ASSERT_TRUE(builder.RegisterMimeType());
        builder.BuildAndInstallProfiles();

        BYTE data[256] = {};
        DWORD type = 0, size = sizeof(data);
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "ICMProfile", nullptr, &type, data, &size));
        EXPECT_EQ(DWORD(REG_BINARY), type);
        const std::string name = "DISPLAY1_Monitor0_5.ICM";
        EXPECT_EQ(name.size() + 2, size);
        EXPECT_EQ(name, std::string(reinterpret_cast<char*>(data)));
        EXPECT_EQ(0, data[name.size() + 1]);
        RegCloseKey(key);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, device.c_str());

        // Both are requested whatever the other gave, association with the 9x device identifier.
        EXPECT_EQ(1u, Count("install "));
        EXPECT_EQ(1u, Count("associate "));
        EXPECT_NE(std::string::npos, gRequests.back().find(device));
        DWORD t;
        std::vector<BYTE> d;
        EXPECT_FALSE(MimeValue(&t, &d));
    }
}

// An "ICMProfile" value is only ever rewritten, never created.
TEST_F(InstallerRun, Windows95And98CreateNoIcmProfileValue) {
    const std::string device = "MONITOR\\HVRUNTEST\\0010";
    AddMonitor(0, device);
    for (const DWORD version : {kWin95, kWin98}) {
        SCOPED_TRACE(version == kWin95 ? "Windows 95" : "Windows 98");
        gVersion = version;
        gRequests.clear();
        gDriverEdids = {CalibratedEdid(0x7)};
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, device.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        CProfileBuilder builder(Recorded(), ScriptedDisplay());
        builder.BuildAndInstallProfiles();
        EXPECT_EQ(1u, Count("associate "));  // the chain reached the rewrite
        EXPECT_EQ("(none)", IcmProfileOf(key));
        RegCloseKey(key);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, device.c_str());
    }
}

// A profile that cannot be written: that monitor gets no installation, association or
// "ICMProfile" rewrite, the next monitor goes on, and the MIME value goes.
TEST_F(InstallerRun, AFailedWriteEndsThatMonitorsChain) {
    const std::string device = "MONITOR\\HVRUNTEST\\0009";
    AddMonitor(0, device);
    AddMonitor(0, "MONITOR\\B\\0002");
    gDriverEdids = {CalibratedEdid(0x11), CalibratedEdid(0x22)};
    // A directory of the profile's name: the deletions leave it, and the write fails.
    const std::string blocked = progDir_ + "DISPLAY1_Monitor0_11.ICM";
    ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, device.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegSetValueExA(key, "ICMProfile", 0, REG_BINARY, reinterpret_cast<const BYTE*>("old.icm"), 8);

    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    ASSERT_TRUE(builder.RegisterMimeType());
    builder.BuildAndInstallProfiles();
    RemoveDirectoryA(blocked.c_str());

    EXPECT_EQ("old.icm", IcmProfileOf(key));
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, device.c_str());
    EXPECT_EQ(0u, Count("install " + blocked));
    EXPECT_EQ(1u, Count("install " + progDir_ + "DISPLAY1_Monitor1_22.ICM"));
    EXPECT_EQ(1u, Count("associate "));
    EXPECT_NE(std::string::npos, gRequests.back().find("DISPLAY1_Monitor1_22.ICM MONITOR\\B"));
    DWORD t;
    std::vector<BYTE> d;
    EXPECT_FALSE(MimeValue(&t, &d));
}

// Without the program's own directory (its path unreadable, without a backslash, or cut at the
// end of the buffer) the run removes, deletes and writes nothing, here or anywhere else.
TEST_F(InstallerRun, WithoutTheProgramDirectoryNothingIsDeletedOrWritten) {
    const std::string current = TempDir("hv-run-current");
    for (const std::string& f : ProfilesIn(current)) DeleteFileA((current + f).c_str());
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(saved), saved);
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
    AddMonitor(0, "MONITOR\\A\\0001");
    const std::string cases[] = {"", "Huevanta.exe",
                                 progDir_ + std::string(300, 'x') + "\\Huevanta.exe"};
    for (const std::string& modulePath : cases) {
        SCOPED_TRACE(modulePath.substr(0, 40));
        gModulePath = modulePath;
        gRequests.clear();
        gDriverEdids = {CalibratedEdid(0x11)};
        WriteText(current + "Mine.ICM", "mine");
        WriteText(progDir_ + "Mine.ICM", "mine");

        CProfileBuilder builder(Recorded(), ScriptedDisplay());
        ASSERT_TRUE(builder.RegisterMimeType());
        builder.BuildAndInstallProfiles();

        EXPECT_EQ(std::vector<std::string>{"Mine.ICM"}, ProfilesIn(current));
        EXPECT_EQ(std::vector<std::string>{"Mine.ICM"}, ProfilesIn(progDir_));
        EXPECT_EQ(std::vector<std::string>{}, gRequests);
        DWORD t;
        std::vector<BYTE> d;
        EXPECT_FALSE(MimeValue(&t, &d));
    }
    SetCurrentDirectoryA(saved);
    DeleteFileA((current + "Mine.ICM").c_str());
}

// A DeviceID that fills its 128-character field has no terminator: it is read within the field,
// not on into the DeviceKey that follows it.
TEST_F(InstallerRun, ADeviceIdThatFillsItsFieldIsReadWithinIt) {
    const std::string id = "MONITOR\\" + std::string(120, 'I');
    ASSERT_EQ(128u, id.size());
    AddMonitor(0, id, "KEY");
    gDriverEdids = {CalibratedEdid(0x11)};
    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    builder.BuildAndInstallProfiles();
    ASSERT_EQ(1u, Count("associate "));
    EXPECT_EQ("associate " + SystemDir() + "\\Color\\DISPLAY1_Monitor0_11.ICM " + id,
              gRequests.back());
}

// The builder keeps its own copies of the two call tables: a caller's table may be a temporary
// (as in every test here), or change after the builder was made.
TEST_F(InstallerRun, KeepsItsOwnCopiesOfTheSystemCallTables) {
    AddMonitor(0, "MONITOR\\A\\0001");
    gDriverEdids = {CalibratedEdid(0x11)};
    InstallerSystemCalls calls = Recorded();
    DisplaySystemCalls display = ScriptedDisplay();
    CProfileBuilder builder(calls, display);
    calls.installColorProfileA = StaleInstall;
    display.getModuleFileNameA = StaleModuleFileName;
    builder.BuildAndInstallProfiles();
    EXPECT_EQ(0u, Count("stale"));
    EXPECT_EQ(1u, Count("install " + progDir_ + "DISPLAY1_Monitor0_11.ICM"));
}

TEST_F(InstallerRun, WindowsMeWritesTheMatrixVariantAndLeavesIcmProfileAlone) {
    gVersion = 0xC0005A04;  // Windows Me
    const std::string device = "MONITOR\\HVRUNTEST\\0008";
    AddMonitor(0, device);
    gDriverEdids = {CalibratedEdid(0x6)};
    HKEY key;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, device.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    RegSetValueExA(key, "ICMProfile", 0, REG_BINARY, reinterpret_cast<const BYTE*>("old.icm"), 8);

    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    builder.BuildAndInstallProfiles();

    char data[256] = {};
    DWORD size = sizeof(data);
    RegQueryValueExA(key, "ICMProfile", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    EXPECT_STREQ("old.icm", data);
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, device.c_str());

    EXPECT_EQ("XYZ  9", ConnectionSpaceAndTagCount(progDir_ + "DISPLAY1_Monitor0_6.ICM"));
}

TEST_F(InstallerRun, NtFamilyAssociatesByTheDeviceKeyFromItsBrace) {
    gVersion = 0x0A280105;  // XP
    // The monitor's EDID comes from its registry instance on this family.
    const std::string id = std::string("MONITOR\\HVRUNNT\\") + kClass + "\\0003";
    AddMonitor(0, id,
               std::string("\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\") +
                   kClass + "\\0003");
    const std::string instance = "SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\HVRUNNT\\1&2";
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, instance.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const std::string driver = std::string(kClass) + "\\0003";
    RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver.c_str()),
                   DWORD(driver.size() + 1));
    HKEY params;
    RegCreateKeyExA(key, "Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &params,
                    nullptr);
    const std::vector<uint8_t> edid = CalibratedEdid(0x3c);
    RegSetValueExA(params, "EDID", 0, REG_BINARY, edid.data(), 128);
    RegCloseKey(params);
    RegCloseKey(key);

    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    builder.BuildAndInstallProfiles();

    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (instance + "\\Device Parameters").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, instance.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\HVRUNNT");

    ASSERT_EQ(1u, Count("associate "));
    const std::string& assoc =
        *std::find_if(gRequests.begin(), gRequests.end(),
                      [](const std::string& r) { return r.rfind("associate ", 0) == 0; });
    EXPECT_NE(std::string::npos,
              assoc.find("\\Spool\\Drivers\\Color\\DISPLAY1_Monitor0_3c.ICM " + driver));
    // The earlier profile is removed from the 16 class device names first, at the place where
    // the new one is then installed.
    const std::string installed = SystemDir() + "\\Spool\\Drivers\\Color\\DISPLAY1_Monitor0_3c.ICM";
    EXPECT_EQ(16u, Count("disassociate " + installed + " " + kClass + "\\00"));
    EXPECT_EQ(16u, Count("uninstall " + installed + " delete"));
    EXPECT_EQ(32u, Count("disassociate ") + Count("uninstall "));
    EXPECT_EQ("Lab  10", ConnectionSpaceAndTagCount(progDir_ + "DISPLAY1_Monitor0_3c.ICM"));
}

// ---- removal of an earlier profile -------------------------------------------------------

TEST_F(InstallerRun, NtRemovalAsksSixteenDevicesInOrderThenDeletesTheFile) {
    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    builder.m_nOsFamily = OsFamilyNtPoint;
    const std::string path = progDir_ + "Old.ICM";
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
    builder.RemoveOldProfile(path);

    ASSERT_EQ(32u, gRequests.size());
    for (int n = 0; n < 16; ++n) {
        char device[64];
        wsprintfA(device, "%s\\%04d", kClass, n);
        EXPECT_EQ("disassociate " + path + " " + device, gRequests[2 * n]);
        EXPECT_EQ("uninstall " + path + " delete", gRequests[2 * n + 1]);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
}

TEST_F(InstallerRun, NineXRemovalWalksTheSetupListAndDeletesNothingElse) {
    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    builder.m_nOsFamily = OsFamilyWin9x;
    gSetupMembers = {"DISPLAY\\A\\0000", "DISPLAY\\B\\0001"};
    const std::string path = progDir_ + "Old.ICM";
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
    builder.RemoveOldProfile(path);

    const std::vector<std::string> expected = {"list 8",
                                               "disassociate " + path + " DISPLAY\\A\\0000",
                                               "uninstall " + path + " delete",
                                               "disassociate " + path + " DISPLAY\\B\\0001",
                                               "uninstall " + path + " delete",
                                               "destroy"};
    EXPECT_EQ(expected, gRequests);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));  // survives on 9x

    gRequests.clear();
    gSetupListInvalid = true;
    builder.RemoveOldProfile(path);
    EXPECT_EQ(std::vector<std::string>{"list 8"}, gRequests);
    DeleteFileA(path.c_str());
}

// ---- MIME value ------------------------------------------------------------------------

TEST_F(InstallerRun, MimeValueNeedsTheBrowserKeyAndKeepsOtherValues) {
    CProfileBuilder builder(Recorded(), ScriptedDisplay());
    HKEY key;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAcceptedDocumentsKey, 0, KEY_ALL_ACCESS, &key);
    RegSetValueExA(key, "image/x-other", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
    EXPECT_FALSE(builder.UnregisterMimeType());  // absent
    EXPECT_TRUE(builder.RegisterMimeType());
    EXPECT_TRUE(builder.RegisterMimeType());  // again
    EXPECT_TRUE(builder.UnregisterMimeType());
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "image/x-other", nullptr, nullptr, nullptr, nullptr));
    RegDeleteValueA(key, "image/x-other");
    RegCloseKey(key);

    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAcceptedDocumentsKey);
    EXPECT_FALSE(builder.RegisterMimeType());
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAcceptedDocumentsKey, 0, KEY_READ, &key));
    EXPECT_FALSE(builder.UnregisterMimeType());
}

TEST(UsesLutProfile, NtFamilyOnly) {
    EXPECT_FALSE(CProfileBuilder::UsesLutProfile(OsFamilyWinMe));
    EXPECT_FALSE(CProfileBuilder::UsesLutProfile(OsFamilyWin9x));
    EXPECT_TRUE(CProfileBuilder::UsesLutProfile(OsFamilyNt));
    EXPECT_TRUE(CProfileBuilder::UsesLutProfile(OsFamilyNtPoint));
}

}  // namespace
