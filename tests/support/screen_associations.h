// The screen's profile as the system reports it, and the monitor's profile associations lifted
// for a test and put back after it (Win32 tests only; GetICMProfileA needs an X display).
#pragma once

// clang-format off
#include <windows.h>
#include <icm.h>  // needs windows.h first
// clang-format on

#include <cstring>
#include <string>
#include <vector>

#include "transform/correction/profile_reader.h"

inline std::string ScreenProfilePath() {
    HDC screen = GetDC(nullptr);
    char path[MAX_PATH] = {};
    DWORD size = sizeof path;
    const BOOL found = screen && GetICMProfileA(screen, &size, path);
    if (screen) ReleaseDC(nullptr, screen);
    return found ? path : "";
}

// The device name the installer associates with: the first monitor's device key from its first
// "{" on; empty when there is none.
inline std::string MonitorAssociationDevice() {
    DISPLAY_DEVICEA adapter = {};
    DISPLAY_DEVICEA monitor = {};
    adapter.cb = monitor.cb = sizeof(DISPLAY_DEVICEA);
    if (!EnumDisplayDevicesA(nullptr, 0, &adapter, 0) ||
        !EnumDisplayDevicesA(adapter.DeviceName, 0, &monitor, 0))
        return "";
    const char* key = std::strchr(monitor.DeviceKey, '{');
    return key ? key : "";
}

// Disassociates what the screen reports until it reports the system's sRGB profile; returns
// what was lifted, in order, leaving out the path forget (a test's own profile).
inline std::vector<std::string> LiftScreenProfiles(const std::string& device,
                                                   const std::string& forget = "") {
    std::vector<std::string> lifted;
    for (int i = 0; i < 16; ++i) {
        const std::string path = ScreenProfilePath();
        if (path.empty() || IsSystemSrgbProfilePath(path.c_str())) break;
        if (!DisassociateColorProfileFromDeviceA(nullptr, path.c_str(), device.c_str())) break;
        if (lstrcmpiA(path.c_str(), forget.c_str()) != 0) lifted.push_back(path);
    }
    return lifted;
}

inline void RestoreScreenProfiles(const std::string& device,
                                  const std::vector<std::string>& lifted) {
    for (auto it = lifted.rbegin(); it != lifted.rend(); ++it)
        AssociateColorProfileWithDeviceA(nullptr, it->c_str(), device.c_str());
}

// A profile of the test's own, installed into the colour directory under a name of its own and
// associated with the screen's monitor, as the installer does on the NT family; what the screen
// had before is lifted and put back when it ends (our own profile, left by an interrupted run,
// is removed first).
class ScreenTestProfile {
  public:
    // False when there is no monitor or colour directory.
    bool Begin(const std::string& name) {
        device_ = MonitorAssociationDevice();
        char dir[MAX_PATH];
        DWORD size = sizeof dir;
        if (device_.empty() || !GetColorDirectoryA(nullptr, dir, &size)) return false;
        name_ = name;
        installed_ = std::string(dir) + "\\" + name;
        lifted_ = LiftScreenProfiles(device_, installed_);
        UninstallColorProfileA(nullptr, installed_.c_str(), TRUE);
        return true;
    }
    // Installs a copy of source under the test's name and associates it; false on any failure
    // (GetLastError tells).
    bool Associate(const std::string& source) {
        char temp[MAX_PATH];
        if (!GetTempPathA(sizeof temp, temp)) return false;
        const std::string copy = std::string(temp) + name_;
        if (!CopyFileA(source.c_str(), copy.c_str(), FALSE)) return false;
        const BOOL installed = InstallColorProfileA(nullptr, copy.c_str());
        DeleteFileA(copy.c_str());
        return installed &&
               AssociateColorProfileWithDeviceA(nullptr, installed_.c_str(), device_.c_str());
    }
    ~ScreenTestProfile() {
        if (installed_.empty()) return;
        DisassociateColorProfileFromDeviceA(nullptr, installed_.c_str(), device_.c_str());
        UninstallColorProfileA(nullptr, installed_.c_str(), TRUE);
        RestoreScreenProfiles(device_, lifted_);
    }
    const std::string& installed() const { return installed_; }

  private:
    std::string device_, name_, installed_;
    std::vector<std::string> lifted_;
};
