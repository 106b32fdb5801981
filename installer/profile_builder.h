// The profile installer's run: every monitor of every desktop-attached adapter gets an ICC
// display profile built from its EDID, written, installed and associated; at the end the
// browser MIME value is set or removed.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <cstdint>
#include <string>

#include "discovery/display_enumerator.h"
#include "installer/monitor_model.h"

// Colour-management and device-setup calls of the run; defaults are the real ones. Tests replace
// entries to see the requests made and to refuse an installation.
struct InstallerSystemCalls {
    BOOL(WINAPI* installColorProfileA)(PCSTR machine, PCSTR profile);
    BOOL(WINAPI* uninstallColorProfileA)(PCSTR machine, PCSTR profile, BOOL deleteFile);
    BOOL(WINAPI* associateColorProfileWithDeviceA)(PCSTR machine, PCSTR profile, PCSTR device);
    BOOL(WINAPI* disassociateColorProfileFromDeviceA)(PCSTR machine, PCSTR profile, PCSTR device);
    HDEVINFO(WINAPI* setupDiGetClassDevsA)
    (const GUID* cls, PCSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI* setupDiEnumDeviceInfo)(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA data);
    BOOL(WINAPI* setupDiGetDeviceInstanceIdA)
    (HDEVINFO list, PSP_DEVINFO_DATA data, PSTR id, DWORD size, PDWORD required);
    BOOL(WINAPI* setupDiDestroyDeviceInfoList)(HDEVINFO list);
};

const InstallerSystemCalls& RealInstallerSystemCalls();

// Browser key and MIME type announced after a fully successful run.
inline constexpr const char kAcceptedDocumentsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Accepted Documents";
inline constexpr const char kMimeType[] = "huevanta/embedded";

class CProfileBuilder : public CMonitorModel {
  public:
    explicit CProfileBuilder(const InstallerSystemCalls& calls = RealInstallerSystemCalls(),
                             const DisplaySystemCalls& displayCalls = RealDisplaySystemCalls());

    int BuildAndInstallProfiles();

    static bool UsesLutProfile(int32_t family);
    void RemoveOldProfile(const std::string& installedPath);
    bool RegisterMimeType();
    bool UnregisterMimeType();

    int32_t m_nOsFamily = OsFamilyWinMe;
    CDisplayEnumerator m_enumerator;

  private:
    void DeleteProgramDirProfiles();
    void RewriteIcmProfile(const std::string& deviceName);

    // A copy, like the enumerator's table: callers may pass a temporary.
    const InstallerSystemCalls m_calls;
};
