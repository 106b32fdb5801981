// Removal of an earlier profile of the same file name before the new one is written:
// disassociated from up to 16 monitor devices, uninstalled with deletion of the file.
#include <cstdio>

#include "installer/profile_builder.h"

namespace {
// Monitor device setup class; on the NT family its text forms the device names.
const GUID kMonitorClass = {0x4d36e96e, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const char kMonitorClassText[] = "{4D36E96E-E325-11CE-BFC1-08002BE10318}";
const int kDeviceNames = 16;
}  // namespace

void CProfileBuilder::RemoveOldProfile(const std::string& installedPath) {
    const char* path = installedPath.c_str();
    if (IsNtFamily(m_nOsFamily)) {
        for (int n = 0; n < kDeviceNames; ++n) {
            char device[128] = {};
            wsprintfA(device, "%s\\%04d", kMonitorClassText, n);
            m_calls.disassociateColorProfileFromDeviceA(nullptr, path, device);
            m_calls.uninstallColorProfileA(nullptr, path, TRUE);
        }
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) DeleteFileA(path);
        return;
    }

    HDEVINFO list = m_calls.setupDiGetClassDevsA(&kMonitorClass, nullptr, nullptr, DIGCF_PROFILE);
    if (list == INVALID_HANDLE_VALUE) return;
    for (DWORD member = 0; member < kDeviceNames; ++member) {
        SP_DEVINFO_DATA info = {};
        info.cbSize = sizeof(info);
        if (!m_calls.setupDiEnumDeviceInfo(list, member, &info)) continue;
        char id[128] = {};
        m_calls.setupDiGetDeviceInstanceIdA(list, &info, id, sizeof(id), nullptr);
        m_calls.disassociateColorProfileFromDeviceA(nullptr, path, id);
        m_calls.uninstallColorProfileA(nullptr, path, TRUE);
    }
    m_calls.setupDiDestroyDeviceInfoList(list);
}
