// Test probe run under Wine beside the installer: reports what the system now holds.
//   probe icm                      the profile GetICMProfileA reports for the screen
//   probe value KEY NAME           type, size and bytes of HKLM\KEY\NAME
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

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
    if (argc == 2 && std::strcmp(argv[1], "icm") == 0) return Icm();
    if (argc == 4 && std::strcmp(argv[1], "value") == 0) return Value(argv[2], argv[3]);
    std::fprintf(stderr, "usage: probe icm | probe value KEY NAME\n");
    return 2;
}
