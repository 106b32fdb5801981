// Huevanta.exe: gives every calibrated monitor its display profile. Shows nothing, ignores its
// command line, always exits 0.
#include <windows.h>

#include "installer/profile_builder.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        CProfileBuilder builder;
        builder.BuildAndInstallProfiles();
    } catch (...) {
        // Nothing is reported to the user; the exit code stays 0.
    }
    return 0;
}
