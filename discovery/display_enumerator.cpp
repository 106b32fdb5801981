#include "discovery/display_enumerator.h"

#include <cstring>
#include <initializer_list>

#include "discovery/edid_decode.h"
#include "discovery/profile_naming.h"

namespace {

using EnumDisplayDevicesAFn = BOOL(WINAPI*)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);

// Bound by each Enumerate for the time it runs; absent on Windows 95 and NT 4.0.
EnumDisplayDevicesAFn g_pfnEnumDisplayDevicesA = nullptr;

constexpr char kEdidDriverPath[] = "\\\\.\\QZ_VESA.VXD";
constexpr DWORD kEdidDriverReadCode = 3;
constexpr char kDisplayEnumKey[] = "SYSTEM\\CurrentControlSet\\Enum\\DISPLAY";
constexpr DWORD kMaxInstances = 16;
constexpr DWORD kDriverTextSize = 128;
constexpr DWORD kRegistryNameSize = 256;
constexpr UINT kModulePathSize = 256;
constexpr UINT kWindowsDirSize = 256;
constexpr UINT kSystemDirSize = 128;

// An open registry key, closed when the holder goes.
class RegKey {
  public:
    RegKey() = default;
    ~RegKey() {
        if (m_key) RegCloseKey(m_key);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    bool OpenRead(const std::string& path) {
        return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &m_key) ==
               ERROR_SUCCESS;
    }
    HKEY get() const { return m_key; }

  private:
    HKEY m_key = nullptr;
};

// What a directory or path call left in its buffer: at most `length` characters, and nothing
// when the call failed or reported more than the buffer holds.
std::string ReturnedText(const char* buffer, UINT size, DWORD length) {
    if (length == 0 || length >= size) return std::string();
    return std::string(buffer, strnlen(buffer, length));
}

// The value straight into the block, which is cleared first; a value that is missing or does
// not fit leaves the block zero, whatever the query wrote.
void QueryEdidValue(HKEY key, uint8_t* block) {
    std::memset(block, 0, kEdidBlockSize);
    DWORD size = kEdidBlockSize;
    if (RegQueryValueExA(key, "EDID", nullptr, nullptr, block, &size) != ERROR_SUCCESS) {
        std::memset(block, 0, kEdidBlockSize);
    }
}

// "Driver", else "DrvInst", of at most 128 bytes; false when neither can be read.
bool QueryDriverText(HKEY key, std::string* text) {
    for (const char* name : {"Driver", "DrvInst"}) {
        char buffer[kDriverTextSize] = {};
        DWORD size = kDriverTextSize;
        if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS) {
            *text = std::string(buffer, strnlen(buffer, size));
            return true;
        }
    }
    return false;
}

}  // namespace

const DisplaySystemCalls& RealDisplaySystemCalls() {
    static const DisplaySystemCalls calls = {
        LoadLibraryA,       GetProcAddress,       FreeLibrary,         GetVersion,
        CreateFileA,        DeviceIoControl,      CloseHandle,         GetModuleHandleA,
        GetModuleFileNameA, GetWindowsDirectoryA, GetSystemDirectoryA,
    };
    return calls;
}

CDisplayEnumerator::CDisplayEnumerator(const DisplaySystemCalls& calls) : m_calls(calls) {}

CDisplayEnumerator::~CDisplayEnumerator() { FreeRecords(); }

int32_t CDisplayEnumerator::Enumerate() {
    HMODULE user32 = m_calls.loadLibraryA("User32.DLL");
    if (!user32) {
        g_pfnEnumDisplayDevicesA = nullptr;
        return 0;
    }
    g_pfnEnumDisplayDevicesA = reinterpret_cast<EnumDisplayDevicesAFn>(
        reinterpret_cast<void*>(m_calls.getProcAddress(user32, "EnumDisplayDevicesA")));

    if (g_pfnEnumDisplayDevicesA) {
        for (DWORD device = 0;; ++device) {
            DISPLAY_DEVICEA dd;
            std::memset(&dd, 0, sizeof dd);
            dd.cb = sizeof dd;
            if (!g_pfnEnumDisplayDevicesA(nullptr, device, &dd, 0)) break;
            // Adapters off the desktop take no index.
            if (!(dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;

            auto adapter = std::make_unique<AdapterRecord>();  // value-initialised: all zero
            adapter->ddAdapter = dd;
            AdapterRecord& a = *adapter;
            m_arAdapters.push_back(std::move(adapter));
            ++m_nAdapters;

            for (DWORD m = 0;; ++m) {
                std::memset(&dd, 0, sizeof dd);
                dd.cb = sizeof dd;
                if (!g_pfnEnumDisplayDevicesA(a.ddAdapter.DeviceName, m, &dd, 0)) break;
                auto monitor = std::make_unique<MonitorRecord>();
                monitor->ddMonitor = dd;
                a.monitors.push_back(std::move(monitor));
                ++a.nMonitors;
            }
        }
    }

    m_calls.freeLibrary(user32);
    g_pfnEnumDisplayDevicesA = nullptr;
    GetOsFamily();
    return m_nAdapters;
}

int32_t CDisplayEnumerator::GetOsFamily() {
    const DWORD version = m_calls.getVersion();
    const DWORD major = version & 0xFF;
    const DWORD minor = (version >> 8) & 0xFF;
    if ((version & 0x80000000u) == 0) {
        m_nOsFamily = minor > 0 ? OsFamilyNtPoint : OsFamilyNt;
    } else {
        m_nOsFamily = (major == 4 && minor == 90) ? OsFamilyWinMe : OsFamilyWin9x;
    }
    return m_nOsFamily;
}

MonitorRecord* CDisplayEnumerator::GetMonitorRecord(int32_t adapter, int32_t monitor) {
    if (m_nAdapters == 0 || adapter < 0 || adapter >= m_nAdapters) return nullptr;
    AdapterRecord* a = m_arAdapters[static_cast<size_t>(adapter)].get();
    if (!a || a->nMonitors == 0 || monitor < 0 || monitor >= a->nMonitors) return nullptr;
    return a->monitors[static_cast<size_t>(monitor)].get();
}

int32_t CDisplayEnumerator::GetMonitorCount(int32_t adapter) const {
    if (adapter < 0 || adapter >= m_nAdapters) return 0;
    const AdapterRecord* a = m_arAdapters[static_cast<size_t>(adapter)].get();
    return a ? a->nMonitors : 0;
}

void CDisplayEnumerator::FreeRecords() {
    // Adapters in index order, each one's monitors in index order: profile path, then record;
    // then the monitor array and the adapter record.
    for (auto& adapter : m_arAdapters) {
        if (!adapter) continue;
        for (auto& monitor : adapter->monitors) {
            if (!monitor) continue;
            monitor->pstrProfilePath.reset();
            monitor.reset();
        }
        adapter->monitors.clear();
        adapter->monitors.shrink_to_fit();
        adapter.reset();
    }
}

void CDisplayEnumerator::ReadEdid(int32_t adapter, int32_t monitor) {
    MonitorRecord* record = GetMonitorRecord(adapter, monitor);
    if (!record) return;
    if (IsNtFamily(m_nOsFamily)) {
        ReadEdidNt(*record);
    } else {
        ReadEdidWin9x(*record);
    }
}

void CDisplayEnumerator::ReadEdidWin9x(MonitorRecord& record) {
    // The maker's driver fills the block in place; it is loaded for the call only.
    HANDLE driver =
        m_calls.createFileA(kEdidDriverPath, 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (driver != INVALID_HANDLE_VALUE) {
        DWORD status = 0;
        DWORD returned = 0;
        m_calls.deviceIoControl(driver, kEdidDriverReadCode, record.abEdid, 4, &status,
                                sizeof status, &returned, nullptr);
        m_calls.closeHandle(driver);
        // The status word alone tells whether the block was filled.
        if (status != 0) return;
    }

    RegKey key;
    if (!key.OpenRead("ENUM\\" + FieldText(record.ddMonitor.DeviceID))) return;
    QueryEdidValue(key.get(), record.abEdid);
}

void CDisplayEnumerator::ReadEdidNt(MonitorRecord& record) {
    const std::string id = FieldText(record.ddMonitor.DeviceID);
    const std::string modelPath = kDisplayEnumKey + ModelPartOfDeviceId(id);
    RegKey modelKey;
    if (!modelKey.OpenRead(modelPath)) return;

    for (DWORD k = 0; k < kMaxInstances; ++k) {
        char name[kRegistryNameSize] = {};
        DWORD nameSize = kRegistryNameSize;
        const LONG rc =
            RegEnumKeyExA(modelKey.get(), k, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) continue;

        const std::string instancePath = modelPath + "\\" + std::string(name, nameSize);
        RegKey instanceKey;
        if (!instanceKey.OpenRead(instancePath)) continue;

        // The instance whose driver text stands in the DeviceID (case-sensitive) is the one.
        std::string driver;
        if (!QueryDriverText(instanceKey.get(), &driver)) continue;
        if (id.find(driver) == std::string::npos) continue;

        RegKey parametersKey;
        if (!parametersKey.OpenRead(instancePath + "\\Device Parameters")) continue;

        QueryEdidValue(parametersKey.get(), record.abEdid);
        return;
    }
}

float* CDisplayEnumerator::GetChromaticity(int32_t adapter, int32_t monitor) {
    MonitorRecord* record = GetMonitorRecord(adapter, monitor);
    if (!record) return nullptr;
    DecodeChromaticity(record->abEdid, record->afChroma);
    return record->afChroma;
}

float* CDisplayEnumerator::GetCalibration(int32_t adapter, int32_t monitor) {
    MonitorRecord* record = GetMonitorRecord(adapter, monitor);
    if (!record) return nullptr;
    if (!DecodeCalibration(record->abEdid, record->afCalib, &record->nRedDesc,
                           &record->nGreenBlueDesc)) {
        return nullptr;
    }
    return record->afCalib;
}

std::string* CDisplayEnumerator::MakeProfilePath(int32_t adapter, int32_t monitor) {
    MonitorRecord* record = GetMonitorRecord(adapter, monitor);
    if (!record) return nullptr;

    std::string programDir;
    if (HMODULE self = m_calls.getModuleHandleA(nullptr)) {
        char path[kModulePathSize] = {};
        const DWORD length = m_calls.getModuleFileNameA(self, path, kModulePathSize);
        // A failed call gives no directory, and so does a path that filled the buffer: it may
        // have been cut (the systems differ in the length they report then), and its last
        // backslash would name a directory above the program's.
        if (length < kModulePathSize - 1) {
            programDir = ProgramDirFromModulePath(ReturnedText(path, kModulePathSize, length));
        }
    } else {
        char windowsDir[kWindowsDirSize] = {};
        const UINT length = m_calls.getWindowsDirectoryA(windowsDir, kWindowsDirSize);
        programDir = FallbackProgramDir(ReturnedText(windowsDir, kWindowsDirSize, length));
    }
    m_strProgramDir = programDir;

    const std::string fileName =
        MakeProfileFileName(FieldText(record->ddMonitor.DeviceName), record->abEdid[127]);

    // A system directory that does not fit with its terminator is left out.
    char systemDir[kSystemDirSize] = {};
    const UINT length = m_calls.getSystemDirectoryA(systemDir, kSystemDirSize);
    m_strInstalledPath = ReturnedText(systemDir, kSystemDirSize, length) +
                         ColourDirectoryFor(m_nOsFamily) + fileName;
    m_strProfileName = fileName;

    if (!record->pstrProfilePath) record->pstrProfilePath = std::make_unique<std::string>();
    *record->pstrProfilePath = programDir + fileName;
    return record->pstrProfilePath.get();
}

const char* CDisplayEnumerator::GetAssociationDeviceName(int32_t adapter, int32_t monitor) {
    MonitorRecord* record = GetMonitorRecord(adapter, monitor);
    if (!record) return nullptr;
    return IsNtFamily(m_nOsFamily) ? record->ddMonitor.DeviceKey : record->ddMonitor.DeviceID;
}
