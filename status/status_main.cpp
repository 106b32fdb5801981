// HuevantaStatus.exe: shows whether the first monitor carries the maker's calibration data and
// opens the product and maker web sites. Exit code 0 on every path.
#include <windows.h>

#include "status/status_program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    try {
        // Discovery runs in every instance, a second one included, before the single-instance
        // test.
        DiscoverFirstMonitor();
        RunStatusWindow(instance, showCommand);
    } catch (...) {
        // Only an allocation failure gets here; the exit code stays 0 on every path.
    }
    return 0;
}
