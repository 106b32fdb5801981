// Win32 probe beside the status window's driver:
//   status_probe metrics    SM_CXFULLSCREEN and SM_CYFULLSCREEN, as the program centres by them
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "metrics") == 0) {
        std::printf("%d %d\n", GetSystemMetrics(SM_CXFULLSCREEN),
                    GetSystemMetrics(SM_CYFULLSCREEN));
        return 0;
    }
    std::fprintf(stderr, "usage: status_probe metrics\n");
    return 2;
}
