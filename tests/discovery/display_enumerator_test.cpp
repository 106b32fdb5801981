// The enumerator under Wine: system calls scripted through its seam where Wine cannot show a
// case (several adapters, other Windows versions, the maker's EDID driver, program paths), real
// registry keys written into the prefix for the EDID searches, and the real calls once each.
#include "discovery/display_enumerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/profile_naming.h"
#include "support/edid_builder.h"

namespace {

// ---- Scripted system ------------------------------------------------------------------------

struct FakeMonitor {
    std::string name;
    std::string id;
    std::string key;
    DWORD flags;
};

struct FakeAdapter {
    std::string name;
    DWORD flags;
    std::vector<FakeMonitor> monitors;
};

struct FakeSystem {
    // Display enumeration.
    bool libraryLoads = true;
    bool hasEnumFunction = true;
    std::vector<FakeAdapter> adapters;
    std::string libraryAskedFor;
    std::string functionAskedFor;
    int freedLibraries = 0;
    int badRecords = 0;  // records handed in not cleared, or without cb
    std::vector<std::string> monitorQueries;
    // Version.
    DWORD version = 0x0A280105;  // XP
    int versionCalls = 0;
    // EDID driver.
    bool driverOpens = false;
    DWORD driverStatus = 0;
    BOOL ioctlResult = TRUE;
    std::vector<uint8_t> driverData;
    int driverOpenCalls = 0;
    std::string openedPath;
    DWORD openAccess = 99, openShare = 99, openDisposition = 99, openFlags = 0;
    DWORD ioctlCode = 0, ioctlInLength = 0, ioctlOutLength = 0;
    DWORD statusBeforeCall = 99, returnedBeforeCall = 99;
    int closedHandles = 0;
    // Program and system paths.
    bool hasModuleHandle = true;
    std::string modulePath = "C:\\Program Files\\Tools\\HUEVANTA.EXE";
    std::string windowsDir = "C:\\WINDOWS";
    std::string systemDir = "C:\\WINDOWS\\system32";
    DWORD modulePathSize = 0;
    UINT systemDirSize = 0;
};

FakeSystem g_fake;
const HMODULE kFakeUser32 = reinterpret_cast<HMODULE>(0x7E410000);
const HMODULE kFakeSelf = reinterpret_cast<HMODULE>(0x00400000);
const HANDLE kDriverHandle = reinterpret_cast<HANDLE>(0x1234);

// A text that fills its field leaves no terminator, as a driver may hand it over.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

void Fill(DISPLAY_DEVICEA* dd, const std::string& name, const std::string& text, DWORD flags,
          const std::string& id, const std::string& key) {
    CopyField(dd->DeviceName, name);
    CopyField(dd->DeviceString, text);
    dd->StateFlags = flags;
    CopyField(dd->DeviceID, id);
    CopyField(dd->DeviceKey, key);
}

BOOL WINAPI FakeEnumDisplayDevices(LPCSTR device, DWORD n, PDISPLAY_DEVICEA dd, DWORD flags) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(dd);
    bool cleared = dd->cb == sizeof *dd && flags == 0;
    for (size_t i = sizeof dd->cb; i < sizeof *dd; ++i) cleared = cleared && bytes[i] == 0;
    if (!cleared) ++g_fake.badRecords;

    if (!device) {
        if (n >= g_fake.adapters.size()) return FALSE;
        const FakeAdapter& a = g_fake.adapters[n];
        Fill(dd, a.name, "Scripted Adapter", a.flags, "PCI\\VEN_10DE", "\\Registry\\Video");
        return TRUE;
    }
    g_fake.monitorQueries.push_back(std::string(device) + "#" + std::to_string(n));
    for (const FakeAdapter& a : g_fake.adapters) {
        if (a.name != device) continue;
        if (n >= a.monitors.size()) return FALSE;
        const FakeMonitor& m = a.monitors[n];
        Fill(dd, m.name, "Scripted Monitor", m.flags, m.id, m.key);
        return TRUE;
    }
    return FALSE;
}

HMODULE WINAPI FakeLoadLibrary(LPCSTR name) {
    g_fake.libraryAskedFor = name;
    return g_fake.libraryLoads ? kFakeUser32 : nullptr;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    g_fake.functionAskedFor = name;
    if (module != kFakeUser32 || !g_fake.hasEnumFunction) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeEnumDisplayDevices));
}

BOOL WINAPI FakeFreeLibrary(HMODULE module) {
    if (module == kFakeUser32) ++g_fake.freedLibraries;
    return TRUE;
}

DWORD WINAPI FakeGetVersion() {
    ++g_fake.versionCalls;
    return g_fake.version;
}

HANDLE WINAPI FakeCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                             DWORD disposition, DWORD flags, HANDLE) {
    ++g_fake.driverOpenCalls;
    g_fake.openedPath = path;
    g_fake.openAccess = access;
    g_fake.openShare = share;
    g_fake.openDisposition = disposition;
    g_fake.openFlags = flags;
    return g_fake.driverOpens ? kDriverHandle : INVALID_HANDLE_VALUE;
}

BOOL WINAPI FakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inLength, LPVOID out,
                                DWORD outLength, LPDWORD returned, LPOVERLAPPED) {
    if (handle != kDriverHandle) return FALSE;
    g_fake.ioctlCode = code;
    g_fake.ioctlInLength = inLength;
    g_fake.ioctlOutLength = outLength;
    g_fake.statusBeforeCall = *static_cast<DWORD*>(out);
    g_fake.returnedBeforeCall = *returned;
    // The driver writes into the input buffer in place.
    std::memcpy(in, g_fake.driverData.data(), g_fake.driverData.size());
    *static_cast<DWORD*>(out) = g_fake.driverStatus;
    *returned = 4;
    return g_fake.ioctlResult;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    if (handle == kDriverHandle) ++g_fake.closedHandles;
    return TRUE;
}

HMODULE WINAPI FakeGetModuleHandle(LPCSTR name) {
    return name == nullptr && g_fake.hasModuleHandle ? kFakeSelf : nullptr;
}

// Copies as much as fits; a text that does not fit with its terminator is cut.
DWORD WINAPI FakeGetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
    g_fake.modulePathSize = size;
    if (module != kFakeSelf || size == 0) return 0;
    const std::string& p = g_fake.modulePath;
    const size_t n = p.size() < size ? p.size() : size - 1;
    std::memcpy(buffer, p.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(p.size() < size ? n : size);
}

// Directory calls: the length written, or the size needed (with terminator) when it does not fit.
UINT CopyDirectory(const std::string& dir, LPSTR buffer, UINT size) {
    if (dir.size() + 1 > size) return static_cast<UINT>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<UINT>(dir.size());
}

UINT WINAPI FakeGetWindowsDirectory(LPSTR buffer, UINT size) {
    return CopyDirectory(g_fake.windowsDir, buffer, size);
}

UINT WINAPI FakeGetSystemDirectory(LPSTR buffer, UINT size) {
    g_fake.systemDirSize = size;
    return CopyDirectory(g_fake.systemDir, buffer, size);
}

DisplaySystemCalls ScriptedCalls() {
    DisplaySystemCalls calls = RealDisplaySystemCalls();
    calls.loadLibraryA = FakeLoadLibrary;
    calls.getProcAddress = FakeGetProcAddress;
    calls.freeLibrary = FakeFreeLibrary;
    calls.getVersion = FakeGetVersion;
    calls.createFileA = FakeCreateFile;
    calls.deviceIoControl = FakeDeviceIoControl;
    calls.closeHandle = FakeCloseHandle;
    calls.getModuleHandleA = FakeGetModuleHandle;
    calls.getModuleFileNameA = FakeGetModuleFileName;
    calls.getWindowsDirectoryA = FakeGetWindowsDirectory;
    calls.getSystemDirectoryA = FakeGetSystemDirectory;
    return calls;
}

const DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
const DWORD kWin98 = 0xC0000A04;
const DWORD kWinMe = 0xC0005A04;
const DWORD kWin2000 = 0x08930005;
const DWORD kWinXp = 0x0A280105;
const char kMonitorClass[] = "{4d36e96e-e325-11ce-bfc1-08002be10318}";

class ScriptedTest : public ::testing::Test {
  protected:
    void SetUp() override { g_fake = FakeSystem(); }

    // One attached adapter with one monitor of the given DeviceID.
    void OneMonitor(const std::string& id, const std::string& key = "") {
        g_fake.adapters = {
            {"\\\\.\\DISPLAY1", kAttached, {{"\\\\.\\DISPLAY1\\Monitor0", id, key, kAttached}}}};
    }

    DisplaySystemCalls calls = ScriptedCalls();
};

// ---- Enumeration ----------------------------------------------------------------------------

TEST_F(ScriptedTest, RecordsAttachedAdaptersAndAllTheirMonitors) {
    g_fake.adapters = {
        {"\\\\.\\DISPLAY1",
         kAttached | DISPLAY_DEVICE_PRIMARY_DEVICE,
         {{"\\\\.\\DISPLAY1\\Monitor0", "MONITOR\\A", "KeyA", kAttached},
          {"\\\\.\\DISPLAY1\\Monitor1", "MONITOR\\B", "KeyB", 0}}},
        {"\\\\.\\DISPLAY2", 0, {{"\\\\.\\DISPLAY2\\Monitor0", "MONITOR\\X", "KeyX", kAttached}}},
        {"\\\\.\\DISPLAY3", kAttached, {{"\\\\.\\DISPLAY3\\Monitor0", "MONITOR\\C", "KeyC", 0}}},
        {"\\\\.\\DISPLAY4", kAttached, {}},  // the monitor call fails at once
    };
    CDisplayEnumerator e(calls);
    EXPECT_EQ(e.Enumerate(), 3);
    EXPECT_EQ(e.GetAdapterCount(), 3);
    EXPECT_EQ(g_fake.libraryAskedFor, "User32.DLL");
    EXPECT_EQ(g_fake.functionAskedFor, "EnumDisplayDevicesA");
    EXPECT_EQ(g_fake.freedLibraries, 1);
    EXPECT_EQ(g_fake.versionCalls, 1);
    EXPECT_EQ(g_fake.badRecords, 0) << "every call gets a cleared record with cb set";
    // The detached adapter is never asked for monitors.
    const std::vector<std::string> queries = {"\\\\.\\DISPLAY1#0", "\\\\.\\DISPLAY1#1",
                                              "\\\\.\\DISPLAY1#2", "\\\\.\\DISPLAY3#0",
                                              "\\\\.\\DISPLAY3#1", "\\\\.\\DISPLAY4#0"};
    EXPECT_EQ(g_fake.monitorQueries, queries);

    EXPECT_EQ(e.GetMonitorCount(0), 2);
    EXPECT_EQ(e.GetMonitorCount(1), 1);
    EXPECT_EQ(e.GetMonitorCount(2), 0);
    EXPECT_EQ(e.GetMonitorRecord(2, 0), nullptr);

    struct Expected {
        int adapter, monitor;
        const char* name;
        const char* id;
        DWORD flags;
    } expected[] = {
        {0, 0, "\\\\.\\DISPLAY1\\Monitor0", "MONITOR\\A", kAttached},
        {0, 1, "\\\\.\\DISPLAY1\\Monitor1", "MONITOR\\B", 0},
        {1, 0, "\\\\.\\DISPLAY3\\Monitor0", "MONITOR\\C", 0},
    };
    for (const auto& x : expected) {
        const MonitorRecord* r = e.GetMonitorRecord(x.adapter, x.monitor);
        ASSERT_NE(r, nullptr) << x.name;
        EXPECT_STREQ(r->ddMonitor.DeviceName, x.name);
        EXPECT_STREQ(r->ddMonitor.DeviceID, x.id);
        EXPECT_EQ(r->ddMonitor.StateFlags, x.flags);
        EXPECT_EQ(r->ddMonitor.cb, sizeof(DISPLAY_DEVICEA));
        // Untouched records are all zero.
        for (uint8_t b : r->abEdid) ASSERT_EQ(b, 0);
        EXPECT_EQ(r->pstrProfilePath, nullptr);
        for (float f : r->afChroma) EXPECT_EQ(f, 0.0f);
        for (float f : r->afCalib) EXPECT_EQ(f, 0.0f);
        EXPECT_EQ(r->nRedDesc, 0);
        EXPECT_EQ(r->nGreenBlueDesc, 0);
    }
}

TEST_F(ScriptedTest, NoAttachedAdapterRecordsNothing) {
    g_fake.adapters = {{"\\\\.\\DISPLAY1", 0, {{"\\\\.\\DISPLAY1\\Monitor0", "M", "K", 0}}}};
    CDisplayEnumerator e(calls);
    EXPECT_EQ(e.Enumerate(), 0);
    EXPECT_EQ(e.GetMonitorRecord(0, 0), nullptr);
    EXPECT_EQ(e.GetMonitorCount(0), 0);
    EXPECT_TRUE(g_fake.monitorQueries.empty());
}

TEST_F(ScriptedTest, MissingLibraryOrFunction) {
    OneMonitor("MONITOR\\A");
    {
        g_fake.libraryLoads = false;
        CDisplayEnumerator e(calls);
        EXPECT_EQ(e.Enumerate(), 0);
        EXPECT_EQ(g_fake.versionCalls, 0) << "the family is not classified";
        EXPECT_TRUE(g_fake.functionAskedFor.empty());
        EXPECT_EQ(e.GetMonitorRecord(0, 0), nullptr);
    }
    {
        g_fake = FakeSystem();
        OneMonitor("MONITOR\\A");
        g_fake.hasEnumFunction = false;  // Windows 95, NT 4.0
        CDisplayEnumerator e(calls);
        EXPECT_EQ(e.Enumerate(), 0);
        EXPECT_EQ(g_fake.freedLibraries, 1);
        EXPECT_EQ(g_fake.versionCalls, 1);
        EXPECT_EQ(e.GetMonitorRecord(0, 0), nullptr);
    }
}

TEST_F(ScriptedTest, IndexesOutOfRangeFindNoRecord) {
    OneMonitor("MONITOR\\A\\{x}\\0001", "Key\\{x}\\0001");
    CDisplayEnumerator e(calls);
    ASSERT_EQ(e.Enumerate(), 1);
    ASSERT_NE(e.GetMonitorRecord(0, 0), nullptr);
    ASSERT_NE(e.MakeProfilePath(0, 0), nullptr);
    const std::string installed = e.GetInstalledProfilePath();
    const std::string name = e.m_strProfileName;

    const int pairs[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {7, 7}, {-1, -1}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
        EXPECT_EQ(e.GetMonitorRecord(p[0], p[1]), nullptr);
        EXPECT_EQ(e.GetChromaticity(p[0], p[1]), nullptr);
        EXPECT_EQ(e.GetCalibration(p[0], p[1]), nullptr);
        EXPECT_EQ(e.MakeProfilePath(p[0], p[1]), nullptr);
        EXPECT_EQ(e.GetAssociationDeviceName(p[0], p[1]), nullptr);
        e.ReadEdid(p[0], p[1]);
    }
    EXPECT_EQ(e.GetMonitorCount(-1), 0);
    EXPECT_EQ(e.GetMonitorCount(1), 0);
    // Nothing was named or read for a missing record.
    EXPECT_EQ(e.GetInstalledProfilePath(), installed);
    EXPECT_EQ(e.m_strProfileName, name);
    EXPECT_EQ(g_fake.driverOpenCalls, 0);
}

TEST_F(ScriptedTest, OsFamilyFromVersion) {
    struct Case {
        DWORD version;
        int32_t family;
        const char* why;
    } cases[] = {
        {kWinMe, OsFamilyWinMe, "4.90, 9x"},
        {0xC0000004, OsFamilyWin9x, "4.0, 9x (95)"},
        {kWin98, OsFamilyWin9x, "4.10, 9x (98)"},
        {0xC0005A05, OsFamilyWin9x, "5.90, 9x: only 4.90 is Me"},
        {0x05650004, OsFamilyNt, "4.0, NT"},
        {kWin2000, OsFamilyNt, "5.0, NT"},
        {kWinXp, OsFamilyNtPoint, "5.1, NT"},
        {0x04213303, OsFamilyNtPoint, "3.51, NT"},
        {0x1DB10106, OsFamilyNtPoint, "6.1, NT"},
    };
    for (const auto& c : cases) {
        g_fake.version = c.version;
        CDisplayEnumerator e(calls);
        EXPECT_EQ(e.GetOsFamily(), c.family) << c.why;
    }
}

TEST_F(ScriptedTest, DecodersWorkOnTheRecordsBlockAndOverwriteIt) {
    OneMonitor("MONITOR\\A");
    CDisplayEnumerator e(calls);
    ASSERT_EQ(e.Enumerate(), 1);
    MonitorRecord* r = e.GetMonitorRecord(0, 0);

    // All-zero block: zeros for the chromaticities, no calibration.
    EXPECT_EQ(e.GetCalibration(0, 0), nullptr);
    EXPECT_EQ(r->nRedDesc, -1);
    float* chroma = e.GetChromaticity(0, 0);
    ASSERT_EQ(chroma, r->afChroma);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chroma[i], 0.0f);

    EdidBuilder b;
    b.Byte(0x19, 0x80).Byte(0x1B, 0xA0).ModelId(0x52019851).Word(0x39, 0x0465);
    std::memcpy(r->abEdid, b.data(), kEdidBlockSize);
    float* calib = e.GetCalibration(0, 0);
    ASSERT_EQ(calib, r->afCalib);
    EXPECT_FLOAT_EQ(calib[3], 11.25f);
    calib[3] = 1.0f;  // a caller's value is replaced by the next decoding
    chroma[0] = 1.0f;
    EXPECT_FLOAT_EQ(e.GetCalibration(0, 0)[3], 11.25f);
    EXPECT_EQ(e.GetChromaticity(0, 0)[0], 0.626953125f);
    EXPECT_EQ(r->nRedDesc, 0);
    EXPECT_EQ(r->nGreenBlueDesc, 0);
}

// ---- Registry fixtures ----------------------------------------------------------------------

bool KeyExists(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void CreateKey(const std::string& path) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    RegCloseKey(key);
}

void SetValue(const std::string& path, const char* name, DWORD type, const void* data,
              size_t size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data),
                             static_cast<DWORD>(size)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetText(const std::string& path, const char* name, const std::string& text) {
    SetValue(path, name, REG_SZ, text.c_str(), text.size() + 1);
}

void SetBytes(const std::string& path, const char* name, const std::vector<uint8_t>& bytes) {
    SetValue(path, name, REG_BINARY, bytes.data(), bytes.size());
}

void DeleteTree(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return;
    }
    std::vector<std::string> children;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        children.emplace_back(name, size);
    }
    RegCloseKey(key);
    for (const std::string& child : children) DeleteTree(path + "\\" + child);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    return bytes;
}

std::vector<uint8_t> BlockOf(const MonitorRecord* r) {
    return std::vector<uint8_t>(r->abEdid, r->abEdid + kEdidBlockSize);
}

// A model of its own per test, under the display enumeration tree, removed afterwards.
class NtRegistryTest : public ScriptedTest {
  protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        g_fake.version = kWinXp;
        model = std::string("HvtDisc") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        modelPath = "SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\" + model;
        driverText = std::string(kMonitorClass) + "\\0001";
        deviceId = "MONITOR\\" + model + "\\" + driverText;
        DeleteTree(modelPath);
        OneMonitor(deviceId);
    }
    void TearDown() override { DeleteTree(modelPath); }

    std::string Instance(const std::string& name) const { return modelPath + "\\" + name; }
    std::string Parameters(const std::string& name) const {
        return Instance(name) + "\\Device Parameters";
    }
    // A fresh enumerator whose one record holds a marker in its block, after ReadEdid.
    const MonitorRecord* Read() {
        enumerator = std::make_unique<CDisplayEnumerator>(calls);
        enumerator->Enumerate();
        MonitorRecord* r = enumerator->GetMonitorRecord(0, 0);
        std::memset(r->abEdid, 0xAA, kEdidBlockSize);
        enumerator->ReadEdid(0, 0);
        return r;
    }

    std::string model, modelPath, driverText, deviceId;
    std::unique_ptr<CDisplayEnumerator> enumerator;
    const std::vector<uint8_t> marker = std::vector<uint8_t>(kEdidBlockSize, 0xAA);
    const std::vector<uint8_t> zero = std::vector<uint8_t>(kEdidBlockSize, 0);
};

TEST_F(NtRegistryTest, ModelKeyFromDeviceIdAndDriverMatch) {
    const auto edid = Pattern(256, 1);
    SetText(Instance("0000"), "Driver", driverText);
    SetBytes(Parameters("0000"), "EDID", edid);
    EXPECT_EQ(BlockOf(Read()), edid);
    EXPECT_EQ(g_fake.driverOpenCalls, 0) << "the NT family never asks the EDID driver";
}

TEST_F(NtRegistryTest, ShortEdidValueLeavesTheRestZero) {
    auto edid = Pattern(128, 3);
    SetText(Instance("0000"), "Driver", driverText);
    SetBytes(Parameters("0000"), "EDID", edid);
    edid.resize(256, 0);
    EXPECT_EQ(BlockOf(Read()), edid);
}

TEST_F(NtRegistryTest, DrvInstWhenNoDriverValue) {
    const auto edid = Pattern(256, 2);
    SetText(Instance("0000"), "DrvInst", driverText);
    SetBytes(Parameters("0000"), "EDID", edid);
    EXPECT_EQ(BlockOf(Read()), edid);
}

TEST_F(NtRegistryTest, DriverLongerThan128BytesIsUnreadable) {
    // The long "Driver" is passed over for "DrvInst", which matches.
    const auto edid = Pattern(256, 4);
    SetText(Instance("0000"), "Driver", std::string(200, 'x'));
    SetText(Instance("0000"), "DrvInst", driverText);
    SetBytes(Parameters("0000"), "EDID", edid);
    EXPECT_EQ(BlockOf(Read()), edid);

    // Without "DrvInst" the instance is skipped.
    DeleteTree(modelPath);
    SetText(Instance("0000"), "Driver", std::string(128, 'x'));
    SetBytes(Parameters("0000"), "EDID", edid);
    EXPECT_EQ(BlockOf(Read()), marker);
}

TEST_F(NtRegistryTest, DriverTextIsMatchedCaseSensitively) {
    std::string upper = driverText;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    SetText(Instance("0000"), "Driver", upper);
    SetBytes(Parameters("0000"), "EDID", Pattern(256, 5));
    EXPECT_EQ(BlockOf(Read()), marker) << "no match: the block is left as it was";
}

TEST_F(NtRegistryTest, EmptyDriverTextMatches) {
    const auto edid = Pattern(256, 6);
    SetText(Instance("0000"), "Driver", "");
    SetBytes(Parameters("0000"), "EDID", edid);
    EXPECT_EQ(BlockOf(Read()), edid);
}

TEST_F(NtRegistryTest, OnlySixteenInstancesAreSearched) {
    // Seventeen instances "00".."16", only the last one matching: not found.
    for (int i = 0; i < 17; ++i) {
        char name[4];
        snprintf(name, sizeof name, "%02d", i);
        SetText(Instance(name), "Driver", i == 16 ? driverText : "{other}\\0001");
        SetBytes(Parameters(name), "EDID", Pattern(256, static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(BlockOf(Read()), marker);

    // With the match in the sixteenth instance it is found.
    SetText(Instance("15"), "Driver", driverText);
    EXPECT_EQ(BlockOf(Read()), Pattern(256, 15));
}

TEST_F(NtRegistryTest, MatchWithoutDeviceParametersGoesOnToTheNextInstance) {
    const auto edid = Pattern(256, 7);
    SetText(Instance("0000"), "Driver", driverText);
    SetText(Instance("0001"), "Driver", "{other}");
    SetBytes(Parameters("0001"), "EDID", Pattern(256, 8));
    SetText(Instance("0002"), "Driver", driverText);
    SetBytes(Parameters("0002"), "EDID", edid);
    EXPECT_EQ(BlockOf(Read()), edid);
}

TEST_F(NtRegistryTest, MatchWithoutEdidClearsTheBlockAndEndsTheSearch) {
    SetText(Instance("0000"), "Driver", driverText);
    CreateKey(Parameters("0000"));
    SetText(Instance("0001"), "Driver", driverText);
    SetBytes(Parameters("0001"), "EDID", Pattern(256, 9));
    EXPECT_EQ(BlockOf(Read()), zero);
}

TEST_F(NtRegistryTest, EdidLongerThanTheBlockLeavesItZero) {
    SetText(Instance("0000"), "Driver", driverText);
    SetBytes(Parameters("0000"), "EDID", Pattern(300, 10));
    EXPECT_EQ(BlockOf(Read()), zero);
}

TEST_F(NtRegistryTest, MissingModelKeyLeavesTheBlock) {
    EXPECT_FALSE(KeyExists(modelPath));
    EXPECT_EQ(BlockOf(Read()), marker);
}

// ---- 9x family: the maker's EDID driver, then "ENUM\" + DeviceID ---------------------------

class Win9xTest : public NtRegistryTest {
  protected:
    void SetUp() override {
        NtRegistryTest::SetUp();
        g_fake.version = kWin98;
        enumHadKey = KeyExists("ENUM");
        enumPath = "ENUM\\MONITOR\\" + model;
        DeleteTree(enumPath);
    }
    void TearDown() override {
        DeleteTree(enumPath);
        if (!enumHadKey) {
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, "ENUM\\MONITOR");  // only if empty
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, "ENUM");
        }
        NtRegistryTest::TearDown();
    }
    std::string HardwareKey() const { return "ENUM\\" + deviceId; }

    bool enumHadKey = false;
    std::string enumPath;
};

TEST_F(Win9xTest, DriverStatusNonZeroTakesTheDriversData) {
    SetBytes(HardwareKey(), "EDID", Pattern(256, 11));
    g_fake.driverOpens = true;
    g_fake.driverStatus = 1;
    g_fake.ioctlResult = FALSE;  // the return value is not what decides
    g_fake.driverData = Pattern(128, 12);

    // The driver writes in place and the block is not cleared first: beyond what it wrote,
    // the block keeps what it held.
    auto expected = Pattern(128, 12);
    expected.resize(256, 0xAA);
    EXPECT_EQ(BlockOf(Read()), expected);

    EXPECT_EQ(g_fake.openedPath, "\\\\.\\QZ_VESA.VXD");
    EXPECT_EQ(g_fake.openAccess, 0u);
    EXPECT_EQ(g_fake.openShare, 0u);
    EXPECT_EQ(g_fake.openDisposition, 0u);
    EXPECT_EQ(g_fake.openFlags, static_cast<DWORD>(FILE_FLAG_DELETE_ON_CLOSE));
    EXPECT_EQ(g_fake.ioctlCode, 3u);
    EXPECT_EQ(g_fake.ioctlInLength, 4u);
    EXPECT_EQ(g_fake.ioctlOutLength, 4u);
    EXPECT_EQ(g_fake.statusBeforeCall, 0u);
    EXPECT_EQ(g_fake.returnedBeforeCall, 0u);
    EXPECT_EQ(g_fake.closedHandles, 1);
}

TEST_F(Win9xTest, DriverStatusZeroReadsTheHardwareKey) {
    const auto edid = Pattern(256, 13);
    SetBytes(HardwareKey(), "EDID", edid);
    g_fake.driverOpens = true;
    g_fake.driverStatus = 0;
    g_fake.driverData = Pattern(256, 14);
    EXPECT_EQ(BlockOf(Read()), edid);
    EXPECT_EQ(g_fake.closedHandles, 1);
}

TEST_F(Win9xTest, NoDriverReadsTheHardwareKey) {
    auto edid = Pattern(100, 15);
    SetBytes(HardwareKey(), "EDID", edid);
    edid.resize(256, 0);  // the block is cleared before the query
    EXPECT_EQ(BlockOf(Read()), edid);
    EXPECT_EQ(g_fake.driverOpenCalls, 1);
    EXPECT_EQ(g_fake.closedHandles, 0);
}

TEST_F(Win9xTest, MissingHardwareKeyLeavesTheBlock) {
    g_fake.driverOpens = true;
    g_fake.driverData = Pattern(256, 16);  // written, but status 0
    EXPECT_EQ(BlockOf(Read()), Pattern(256, 16));

    g_fake.driverOpens = false;
    EXPECT_EQ(BlockOf(Read()), marker);
}

TEST_F(Win9xTest, HardwareKeyProblemsLeaveTheBlockZero) {
    CreateKey(HardwareKey());  // no "EDID" value
    EXPECT_EQ(BlockOf(Read()), zero);
    SetBytes(HardwareKey(), "EDID", Pattern(300, 17));
    EXPECT_EQ(BlockOf(Read()), zero);
}

TEST_F(Win9xTest, WindowsMeReadsLikeWin98) {
    g_fake.version = kWinMe;
    const auto edid = Pattern(256, 18);
    SetBytes(HardwareKey(), "EDID", edid);
    EXPECT_EQ(BlockOf(Read()), edid);
    EXPECT_EQ(g_fake.driverOpenCalls, 1);
}

// ---- Profile paths --------------------------------------------------------------------------

class ProfilePathTest : public ScriptedTest {
  protected:
    void Enumerate(DWORD version, uint8_t checksum = 0x3C) {
        g_fake.version = version;
        g_fake.adapters = {{"\\\\.\\DISPLAY1",
                            kAttached,
                            {{"\\\\.\\DISPLAY1\\Monitor0", "MONITOR\\A\\{x}\\0000",
                              "\\Registry\\Machine\\Class\\{x}\\0000", kAttached},
                             {"\\\\.\\DISPLAY1\\Monitor1", "MONITOR\\B\\{y}\\0001",
                              "\\Registry\\Machine\\Class\\{y}\\0001", kAttached}}}};
        e = std::make_unique<CDisplayEnumerator>(calls);
        ASSERT_EQ(e->Enumerate(), 1);
        e->GetMonitorRecord(0, 0)->abEdid[127] = checksum;
        e->GetMonitorRecord(0, 1)->abEdid[127] = 0x05;
    }
    std::unique_ptr<CDisplayEnumerator> e;
};

TEST_F(ProfilePathTest, NtFamilyNamesAndPaths) {
    Enumerate(kWinXp);
    const std::string* path = e->MakeProfilePath(0, 0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(*path, "C:\\Program Files\\Tools\\DISPLAY1_Monitor0_3c.ICM");
    EXPECT_EQ(e->m_strProgramDir, "C:\\Program Files\\Tools\\");
    EXPECT_EQ(e->m_strProfileName, "DISPLAY1_Monitor0_3c.ICM");
    EXPECT_EQ(e->GetInstalledProfilePath(),
              "C:\\WINDOWS\\system32\\Spool\\Drivers\\Color\\DISPLAY1_Monitor0_3c.ICM");
    EXPECT_EQ(g_fake.modulePathSize, 256u);
    EXPECT_EQ(g_fake.systemDirSize, 128u);
    EXPECT_STREQ(e->GetAssociationDeviceName(0, 0), "\\Registry\\Machine\\Class\\{x}\\0000");
}

TEST_F(ProfilePathTest, Win9xFamilyNamesAndPaths) {
    g_fake.systemDir = "C:\\WINDOWS\\SYSTEM";
    Enumerate(kWin98);
    e->MakeProfilePath(0, 0);
    EXPECT_EQ(e->GetInstalledProfilePath(), "C:\\WINDOWS\\SYSTEM\\Color\\DISPLAY1_Monitor0_3c.ICM");
    EXPECT_STREQ(e->GetAssociationDeviceName(0, 0), "MONITOR\\A\\{x}\\0000");

    Enumerate(kWinMe);
    e->MakeProfilePath(0, 0);
    EXPECT_EQ(e->GetInstalledProfilePath(), "C:\\WINDOWS\\SYSTEM\\Color\\DISPLAY1_Monitor0_3c.ICM");
    EXPECT_STREQ(e->GetAssociationDeviceName(0, 0), "MONITOR\\A\\{x}\\0000");
}

TEST_F(ProfilePathTest, ProgramDirectoryIsThatOfTheProgramWhateverItsName) {
    // A path that fills the buffer may be cut: its last backslash could name a directory
    // above the program's, so it gives none, as a failed call and a path without one do.
    const std::string longDir = "C:\\" + std::string(244, 'd') + "\\";
    const struct {
        std::string modulePath;
        std::string dir;
    } cases[] = {
        {"C:\\Program Files\\Tools\\HUEVANTA.EXE", "C:\\Program Files\\Tools\\"},
        {"C:\\Tools\\Setup.exe", "C:\\Tools\\"},
        {"D:\\x\\huevanta.exe", "D:\\x\\"},
        {longDir + "Hv.exe", longDir},                            // 254 characters
        {longDir + "Hue.exe", ""},                                // 255: fills the buffer
        {longDir + std::string(40, 's') + "\\Huevanta.exe", ""},  // cut
        {"Huevanta.exe", ""},
        {"", ""},  // the call fails
    };
    for (const auto& c : cases) {
        g_fake.modulePath = c.modulePath;
        Enumerate(kWinXp);
        EXPECT_EQ(*e->MakeProfilePath(0, 0), c.dir + "DISPLAY1_Monitor0_3c.ICM") << c.modulePath;
        EXPECT_EQ(e->m_strProgramDir, c.dir);
    }
}

TEST_F(ProfilePathTest, WithoutModuleHandleTheDefaultProgramDirectory) {
    g_fake.hasModuleHandle = false;
    g_fake.windowsDir = "D:\\WINNT";
    Enumerate(kWin2000);
    EXPECT_EQ(*e->MakeProfilePath(0, 0),
              "D:\\PROGRAM FILES\\TALVEX\\HUEVANTA\\DISPLAY1_Monitor0_3c.ICM");
    EXPECT_EQ(e->m_strProgramDir, "D:\\PROGRAM FILES\\TALVEX\\HUEVANTA\\");
}

TEST_F(ProfilePathTest, SystemDirectoryThatDoesNotFitIsLeftOut) {
    const std::string fits = "C:\\" + std::string(124, 's');  // 127 characters
    g_fake.systemDir = fits;
    Enumerate(kWinXp);
    e->MakeProfilePath(0, 0);
    EXPECT_EQ(e->GetInstalledProfilePath(),
              fits + "\\Spool\\Drivers\\Color\\DISPLAY1_Monitor0_3c.ICM");

    g_fake.systemDir = fits + "s";  // 128 characters: no room for the terminator
    e->MakeProfilePath(0, 0);
    EXPECT_EQ(e->GetInstalledProfilePath(), "\\Spool\\Drivers\\Color\\DISPLAY1_Monitor0_3c.ICM");
}

TEST_F(ProfilePathTest, EachMonitorKeepsItsOwnPath) {
    Enumerate(kWinXp);
    EXPECT_EQ(e->GetInstalledProfilePath(), "");
    std::string* first = e->MakeProfilePath(0, 0);
    std::string* second = e->MakeProfilePath(0, 1);
    ASSERT_NE(first, second);
    EXPECT_EQ(*first, "C:\\Program Files\\Tools\\DISPLAY1_Monitor0_3c.ICM");
    EXPECT_EQ(*second, "C:\\Program Files\\Tools\\DISPLAY1_Monitor1_5.ICM");
    EXPECT_EQ(e->m_strProfileName, "DISPLAY1_Monitor1_5.ICM");
    EXPECT_EQ(e->GetInstalledProfilePath(),
              "C:\\WINDOWS\\system32\\Spool\\Drivers\\Color\\DISPLAY1_Monitor1_5.ICM");

    // Naming the first again gives the same string object and the same strings.
    EXPECT_EQ(e->MakeProfilePath(0, 0), first);
    EXPECT_EQ(*first, "C:\\Program Files\\Tools\\DISPLAY1_Monitor0_3c.ICM");
    EXPECT_EQ(e->m_strProfileName, "DISPLAY1_Monitor0_3c.ICM");
    EXPECT_EQ(e->GetMonitorRecord(0, 0)->pstrProfilePath.get(), first);
}

// ---- The real calls under Wine --------------------------------------------------------------

std::string OwnDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir = path;
    return dir.substr(0, dir.rfind('\\') + 1);
}

TEST(RealSystem, EnumeratesWinesDisplayAndNamesTheProfileBesideTheProgram) {
    CDisplayEnumerator e;
    ASSERT_GE(e.Enumerate(), 1);
    ASSERT_GE(e.GetMonitorCount(0), 1);
    const MonitorRecord* r = e.GetMonitorRecord(0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->ddMonitor.DeviceName).rfind("\\\\.\\DISPLAY", 0), 0u)
        << r->ddMonitor.DeviceName;

    const std::string* path = e.MakeProfilePath(0, 0);
    ASSERT_NE(path, nullptr);
    // The program directory is where this test program lies, whatever it is called.
    EXPECT_EQ(e.m_strProgramDir, OwnDirectory());
    EXPECT_NE(GetFileAttributesA((e.m_strProgramDir + "discovery_enumerator_test.exe").c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(*path, e.m_strProgramDir + e.m_strProfileName);

    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const int32_t family = e.GetOsFamily();
    EXPECT_EQ(e.GetInstalledProfilePath(),
              std::string(system) + ColourDirectoryFor(family) + e.m_strProfileName);
}

TEST(RealSystem, ReadsTheEdidOfWinesMonitorFromTheRegistry) {
    CDisplayEnumerator e;
    ASSERT_GE(e.Enumerate(), 1);
    if (!IsNtFamily(e.GetOsFamily())) GTEST_SKIP() << "the prefix reports a 9x version";
    const MonitorRecord* r = e.GetMonitorRecord(0, 0);
    ASSERT_NE(r, nullptr);

    // Find the instance the enumerator should find, and give it an EDID for the test.
    const std::string id = r->ddMonitor.DeviceID;
    const std::string modelPath =
        "SYSTEM\\CurrentControlSet\\Enum\\DISPLAY" + ModelPartOfDeviceId(id);
    HKEY model;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, modelPath.c_str(), 0, KEY_READ, &model),
              ERROR_SUCCESS)
        << modelPath;
    char name[256];
    DWORD size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(model, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(model);
    const std::string parameters = modelPath + "\\" + name + "\\Device Parameters";

    EdidBuilder b;
    b.StandardHeader().ModelId(0x52019851).Chromaticity(EdidBuilder::RedX, 642).ValidChecksum();
    const std::vector<uint8_t> edid(b.Bytes().begin(), b.Bytes().end());
    SetBytes(parameters, "EDID", edid);
    e.ReadEdid(0, 0);
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key, "EDID");
        RegCloseKey(key);
    }
    EXPECT_EQ(BlockOf(r), edid);
    EXPECT_NE(e.GetCalibration(0, 0), nullptr);
    EXPECT_EQ(e.GetChromaticity(0, 0)[0], 642 / 1024.0f);
}

}  // namespace
