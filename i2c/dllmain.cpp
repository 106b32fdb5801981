#include <windows.h>

#include "i2c/kavrel_module.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return KavrelProcessAttach();
        case DLL_PROCESS_DETACH:
            KavrelProcessDetach();
            return TRUE;
        default:  // thread attach and detach: nothing to do
            return TRUE;
    }
}
