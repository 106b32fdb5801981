#include "i2c/kavrel.h"

#include "i2c/driver_binding.h"
#include "i2c/kavrel_module.h"

I2cBus g_i2cBus;

namespace {

bool g_driverBound;

void DebugOutput(const char* text) { OutputDebugStringA(text); }

}  // namespace

BOOL KavrelProcessAttach() {
    ReadDriverVersionClass();
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    // By the major version alone: NT 4.0 takes the interface library too.
    WinNtPath = version.dwMajorVersion > 4;
    if (!nvInit()) {
        OutputDebugStringA("nvInit failed\n");
        return FALSE;
    }
    g_driverBound = true;
    return TRUE;
}

void KavrelProcessDetach() {
    // A failed attach is followed by a detach too (from the system and from the run-time
    // start-up code), with nothing bound to free.
    if (!g_driverBound) return;
    nvDeinit();
    g_driverBound = false;
}

extern "C" LONG WINAPI nvuI2CAccess32(DWORD command, DWORD* data, DWORD flags) {
    const I2cDriver driver = {SendI2cRequest, DebugOutput, ClientHandle, DeviceObjectHandle};
    static_assert(sizeof(DWORD) == sizeof(uint32_t), "the data value is 32 bits");
    return I2cTransfer(g_i2cBus, driver, static_cast<uint16_t>(command),
                       reinterpret_cast<uint32_t*>(data), static_cast<uint16_t>(flags));
}
