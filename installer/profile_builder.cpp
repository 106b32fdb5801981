#include "installer/profile_builder.h"

#include <icm.h>

#include <cstring>

#include "common/win32_resource.h"
#include "discovery/profile_naming.h"

const InstallerSystemCalls& RealInstallerSystemCalls() {
    static const InstallerSystemCalls calls = {
        InstallColorProfileA,
        UninstallColorProfileA,
        AssociateColorProfileWithDeviceA,
        DisassociateColorProfileFromDeviceA,
        SetupDiGetClassDevsA,
        SetupDiEnumDeviceInfo,
        SetupDiGetDeviceInstanceIdA,
        SetupDiDestroyDeviceInfoList,
    };
    return calls;
}

CProfileBuilder::CProfileBuilder(const InstallerSystemCalls& calls,
                                 const DisplaySystemCalls& displayCalls)
    : m_enumerator(displayCalls), m_calls(calls) {}

bool CProfileBuilder::UsesLutProfile(int32_t family) {
    return family != OsFamilyWinMe && family != OsFamilyWin9x;
}

int CProfileBuilder::BuildAndInstallProfiles() {
    m_enumerator.Enumerate();
    const int32_t adapters = m_enumerator.GetAdapterCount();
    bool bAllWritten = true;
    bool bAllInstalled = true;
    m_nOsFamily = m_enumerator.GetOsFamily();
    const bool lut = UsesLutProfile(m_nOsFamily);

    for (int32_t adapter = 0; adapter < adapters; ++adapter) {
        const int32_t monitors = m_enumerator.GetMonitorCount(adapter);
        for (int32_t monitor = 0; monitor < monitors; ++monitor) {
            m_enumerator.ReadEdid(adapter, monitor);
            float* cal = m_enumerator.GetCalibration(adapter, monitor);
            float* chroma = m_enumerator.GetChromaticity(adapter, monitor);
            if (cal == nullptr || chroma == nullptr) {
                bAllWritten = false;
                continue;
            }
            // Implausible data of either kind: both are replaced, in the monitor's record too.
            if (!IsCalibrationPlausible(cal, chroma)) {
                std::memcpy(cal, DefaultCalibration, sizeof(DefaultCalibration));
                std::memcpy(chroma, DefaultChromaticity, sizeof(DefaultChromaticity));
            }
            BuildMonitorModel(cal, chroma);

            const std::string* path = m_enumerator.MakeProfilePath(adapter, monitor);
            // Without the program's own directory the deletions below, and the new file, would
            // land in whatever the current directory is: nothing is removed or written for this
            // monitor, and it counts as not written.
            if (m_enumerator.m_strProgramDir.empty()) {
                bAllWritten = false;
                continue;
            }
            RemoveOldProfile(m_enumerator.GetInstalledProfilePath());
            DeleteProgramDirProfiles();

            const int written =
                lut ? WriteLabLutProfile(path->c_str()) : WriteXyzMatrixProfile(path->c_str());
            if (written != 0) {
                bAllWritten = false;
                continue;
            }

            const std::string device = AssociationNameFromDeviceText(
                DeviceFieldText(m_enumerator.GetAssociationDeviceName(adapter, monitor)),
                m_nOsFamily);
            if (!m_calls.installColorProfileA(nullptr, path->c_str())) bAllInstalled = false;
            if (!m_calls.associateColorProfileWithDeviceA(
                    nullptr, m_enumerator.m_strInstalledPath.c_str(), device.c_str())) {
                bAllInstalled = false;
            }
            if (m_nOsFamily == OsFamilyWin9x) RewriteIcmProfile(device);
        }
    }

    if (bAllWritten && bAllInstalled) {
        RegisterMimeType();
    } else {
        UnregisterMimeType();
    }
    return 0;
}

// Removes every "*.ICM" of the program directory: copies of earlier runs and of the monitor
// written before this one. Failed deletions are of no consequence.
void CProfileBuilder::DeleteProgramDirProfiles() {
    const std::string& dir = m_enumerator.m_strProgramDir;
    const std::string pattern = dir + "*.ICM";
    WIN32_FIND_DATAA found;
    UniqueFindHandle search(FindFirstFileA(pattern.c_str(), &found));
    if (!search) return;
    do {
        DeleteFileA((dir + found.cFileName).c_str());
    } while (FindNextFileA(search.get(), &found));
}

// Windows 95/98 keep the monitor's profile name in its hardware key; an existing value is
// pointed at the new file (name followed by two zero bytes, type as found).
void CProfileBuilder::RewriteIcmProfile(const std::string& deviceName) {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, deviceName.c_str(), 0, KEY_ALL_ACCESS, key.put()) !=
        ERROR_SUCCESS) {
        return;
    }
    BYTE current[256] = {};
    DWORD type = 0;
    DWORD size = sizeof(current);
    if (RegQueryValueExA(key.get(), "ICMProfile", nullptr, &type, current, &size) !=
        ERROR_SUCCESS) {
        return;
    }
    char name[128] = {};
    const std::string& profileName = m_enumerator.m_strProfileName;
    // A name that would not leave its two zero bytes inside the buffer is not written at all.
    if (profileName.size() > sizeof(name) - 2) return;
    std::memcpy(name, profileName.data(), profileName.size());
    RegSetValueExA(key.get(), "ICMProfile", 0, type, reinterpret_cast<const BYTE*>(name),
                   static_cast<DWORD>(profileName.size() + 2));
}
