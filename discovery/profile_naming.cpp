#include "discovery/profile_naming.h"

#include <cstdio>

namespace {

// Substring with clamping: a negative start counts as 0, a negative count gives the empty
// text, a count beyond the end stops at the end.
std::string ClampedMid(const std::string& text, long first, long count) {
    const long length = static_cast<long>(text.size());
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (first > length) return std::string();
    if (first + count > length) count = length - first;
    return text.substr(static_cast<size_t>(first), static_cast<size_t>(count));
}

long FindOrMinusOne(const std::string& text, char c) {
    const size_t pos = text.find(c);
    return pos == std::string::npos ? -1 : static_cast<long>(pos);
}

}  // namespace

std::string ProgramDirFromModulePath(const std::string& modulePath) {
    const size_t lastBackslash = modulePath.rfind('\\');
    if (lastBackslash == std::string::npos) return std::string();
    return modulePath.substr(0, lastBackslash + 1);
}

std::string FallbackProgramDir(const std::string& windowsDir) {
    // Without a Windows directory there is no drive letter to put in front.
    std::string dir = windowsDir.empty() ? std::string() : windowsDir.substr(0, 1);
    dir += ":\\PROGRAM FILES\\TALVEX\\HUEVANTA\\";
    return dir;
}

std::string MakeProfileFileName(const std::string& deviceName, uint8_t checksum) {
    // The display part of the name onwards; "Display" is looked for first, wherever it stands.
    size_t start = deviceName.find("Display");
    if (start == std::string::npos) start = deviceName.find("DISPLAY");
    if (start == std::string::npos) start = 0;

    std::string name = deviceName.substr(start);
    for (char& c : name) {
        if (c == '\\') c = '_';
    }
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "_%x.ICM", static_cast<unsigned>(checksum));
    return name + suffix;
}

const char* ColourDirectoryFor(int32_t family) {
    return IsNtFamily(family) ? "\\Spool\\Drivers\\Color\\" : "\\Color\\";
}

std::string ModelPartOfDeviceId(const std::string& deviceId) {
    // From the first "\" up to, not including, the character just before the first "{":
    // MONITOR\ABC1234\{...} gives \ABC1234.
    const long backslash = FindOrMinusOne(deviceId, '\\');
    const long brace = FindOrMinusOne(deviceId, '{');
    return ClampedMid(deviceId, backslash, brace - backslash - 1);
}

std::string AssociationNameFromDeviceText(const std::string& text, int32_t family) {
    if (!IsNtFamily(family)) return text;
    const size_t brace = text.find('{');
    if (brace == std::string::npos || brace == 0) return text;
    return text.substr(brace);
}
