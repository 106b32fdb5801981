// Test double of the board's 9x interface library "NvApi9x.dll". Built in several variants, each
// lacking one of the four driver exports, from one source and a .def file per variant.
#include "nvapi9x_double.h"

#include <windows.h>

#include <cstring>

namespace {

NvDoubleScript g_script;
NvDoubleObserver g_observer;
int g_i2cCalls;

uint32_t Word(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

void Report(const NvDoubleCall& call) {
    if (g_observer) g_observer(&call);
}

}  // namespace

extern "C" {

void NvDoubleSetScript(const NvDoubleScript* script, NvDoubleObserver observer) {
    g_script = *script;
    g_observer = observer;
    g_i2cCalls = 0;
}

uint32_t WINAPI NvRmAllocRoot9x(uint32_t* client) {
    Report({kNvAllocRoot9x, {Word(client)}, {}});
    *client = g_script.clientHandle;
    return g_script.allocRootStatus;
}

uint32_t WINAPI NvRmAllocDevice9x(uint32_t client, uint32_t object, uint32_t objectClass,
                                  void* buffer) {
    NvDoubleCall call = {kNvAllocDevice9x, {client, object, objectClass, Word(buffer)}, {}};
    std::memcpy(call.bytes, buffer, 32);
    Report(call);
    return g_script.allocDeviceStatus;
}

uint32_t WINAPI NvRmFree9x(uint32_t client, uint32_t parent, uint32_t object) {
    Report({kNvFree9x, {client, parent, object}, {}});
    return g_script.freeStatus;
}

uint32_t WINAPI NvRmI2CAccess9x(uint32_t client, uint32_t deviceObject, uint32_t* record) {
    NvDoubleCall call = {kNvI2CAccess9x, {client, deviceObject, Word(record)}, {}};
    std::memcpy(call.bytes, record, 20);
    Report(call);
    const int n = g_i2cCalls++;
    if (n >= kNvDoubleMaxI2cCalls) return 0;
    if (g_script.i2cDataMask & (1u << n)) record[4] = g_script.i2cData[n];
    return g_script.i2cStatus[n];
}

}  // extern "C"
