// Display discovery on Win32: the adapters attached to the desktop, their monitors, the
// operating-system family, each monitor's EDID and the names derived from it.
// The enumerator owns every record; callers hold (adapter, monitor) indexes and pointers into
// records, valid until the enumerator is destroyed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "discovery/colour_types.h"

struct MonitorRecord {
    DISPLAY_DEVICEA ddMonitor;
    uint8_t abEdid[kEdidBlockSize];
    std::unique_ptr<std::string> pstrProfilePath;  // created by MakeProfilePath
    float afChroma[kChromaticityCount];
    float afCalib[kCalibrationCount];
    int32_t nRedDesc;
    int32_t nGreenBlueDesc;
};

struct AdapterRecord {
    DISPLAY_DEVICEA ddAdapter;
    std::vector<std::unique_ptr<MonitorRecord>> monitors;  // position = monitor index
    int32_t nMonitors;
};

// The system calls display discovery makes; defaults are the real ones. Tests replace single
// entries to show what Wine cannot (several adapters, the 9x EDID driver, other versions).
struct DisplaySystemCalls {
    HMODULE(WINAPI* loadLibraryA)(LPCSTR);
    FARPROC(WINAPI* getProcAddress)(HMODULE, LPCSTR);
    BOOL(WINAPI* freeLibrary)(HMODULE);
    DWORD(WINAPI* getVersion)(void);
    HANDLE(WINAPI* createFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* deviceIoControl)
    (HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* closeHandle)(HANDLE);
    HMODULE(WINAPI* getModuleHandleA)(LPCSTR);
    DWORD(WINAPI* getModuleFileNameA)(HMODULE, LPSTR, DWORD);
    UINT(WINAPI* getWindowsDirectoryA)(LPSTR, UINT);
    UINT(WINAPI* getSystemDirectoryA)(LPSTR, UINT);
};

const DisplaySystemCalls& RealDisplaySystemCalls();

// Text of a fixed-size field of a system record, which may fill the field without a terminator.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The same for a pointer to a monitor's DeviceID or DeviceKey (GetAssociationDeviceName).
constexpr size_t kDeviceTextField = sizeof(DISPLAY_DEVICEA::DeviceID);
static_assert(sizeof(DISPLAY_DEVICEA::DeviceKey) == kDeviceTextField, "one bound for both fields");
inline std::string DeviceFieldText(const char* field) {
    return field ? std::string(field, strnlen(field, kDeviceTextField)) : std::string();
}

class CDisplayEnumerator {
  public:
    explicit CDisplayEnumerator(const DisplaySystemCalls& calls = RealDisplaySystemCalls());
    ~CDisplayEnumerator();
    CDisplayEnumerator(const CDisplayEnumerator&) = delete;
    CDisplayEnumerator& operator=(const CDisplayEnumerator&) = delete;

    int32_t Enumerate();
    int32_t GetOsFamily();
    MonitorRecord* GetMonitorRecord(int32_t adapter, int32_t monitor);
    int32_t GetAdapterCount() const { return m_nAdapters; }
    int32_t GetMonitorCount(int32_t adapter) const;

    void ReadEdid(int32_t adapter, int32_t monitor);

    float* GetChromaticity(int32_t adapter, int32_t monitor);
    float* GetCalibration(int32_t adapter, int32_t monitor);

    std::string* MakeProfilePath(int32_t adapter, int32_t monitor);
    std::string GetInstalledProfilePath() const { return m_strInstalledPath; }
    const char* GetAssociationDeviceName(int32_t adapter, int32_t monitor);

    // Set by MakeProfilePath for the monitor named last; read by the installer's run.
    std::string m_strProgramDir;
    std::string m_strProfileName;
    std::string m_strInstalledPath;

  private:
    void FreeRecords();
    void ReadEdidWin9x(MonitorRecord& record);
    void ReadEdidNt(MonitorRecord& record);

    // A copy: a table of function pointers is small, and a copy cannot outlive its source.
    const DisplaySystemCalls m_calls;
    int32_t m_nAdapters = 0;
    std::vector<std::unique_ptr<AdapterRecord>> m_arAdapters;  // position = adapter index
    int32_t m_nOsFamily = OsFamilyWinMe;
};
