// Probe run under Wine beside the installer (the demo's): stages a monitor, reports what the
// system holds afterwards.
//   probe stage EDIDHEX            Wine's monitor gets the EDID (NT-family place); browser key made
//   probe icm                      the profile GetICMProfileA reports for the screen
//   probe value KEY NAME           type, size and bytes of HKLM\KEY\NAME
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int Stage(const char* hexPath) {
    std::ifstream in(hexPath);
    std::vector<BYTE> edid;
    std::string digits;
    for (char c; in.get(c);) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        edid.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    if (edid.empty() || edid.size() > 256) return 2;
    // Wine builds its display keys with the desktop: bring it up before writing into them.
    HDC dc = GetDC(nullptr);
    ReleaseDC(nullptr, dc);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                        "SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\Default_Monitor\\0000&0000\\Device Parameters",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    RegSetValueExA(key, "EDID", 0, REG_BINARY, edid.data(), static_cast<DWORD>(edid.size()));
    RegCloseKey(key);
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Accepted Documents",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    RegCloseKey(key);
    return 0;
}

int Icm() {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return 2;
    char path[MAX_PATH] = {};
    DWORD size = sizeof(path);
    const BOOL ok = GetICMProfileA(dc, &size, path);
    ReleaseDC(nullptr, dc);
    if (!ok) return 1;
    std::printf("%s\n", path);
    return 0;
}

int Value(const char* keyPath, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        std::printf("no key\n");
        return 3;
    }
    BYTE data[1024] = {};
    DWORD type = 0, size = sizeof(data);
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        std::printf("no value\n");
        return 1;
    }
    std::printf("type=%lu size=%lu data=", type, size);
    for (DWORD i = 0; i < size; ++i) std::printf("%02X", data[i]);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "stage") == 0) return Stage(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "icm") == 0) return Icm();
    if (argc == 4 && std::strcmp(argv[1], "value") == 0) return Value(argv[2], argv[3]);
    std::fprintf(stderr, "usage: probe stage EDIDHEX | probe icm | probe value KEY NAME\n");
    return 2;
}
