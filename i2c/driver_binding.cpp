#include "i2c/driver_binding.h"

#include <cstring>

#include "common/win32_resource.h"

DriverEscapeSystem g_driverEscapeSystem = {ExtEscape};

bool WinNtPath;
uint32_t DriverVersionClass;
uint32_t ClientHandle;

namespace {

// The entry points of NvApi9x.dll: 32-bit arguments, the callee removes them.
using NvRmAllocRoot9xFunction = uint32_t(WINAPI*)(uint32_t* client);
using NvRmAllocDevice9xFunction = uint32_t(WINAPI*)(uint32_t client, uint32_t object,
                                                    uint32_t objectClass, void* buffer);
using NvRmFree9xFunction = uint32_t(WINAPI*)(uint32_t client, uint32_t parent, uint32_t object);
using NvRmI2CAccess9xFunction = uint32_t(WINAPI*)(uint32_t client, uint32_t deviceObject,
                                                  I2cRequestRecord* request);

HMODULE NvApi9xModule;
NvRmAllocRoot9xFunction NvRmAllocRoot9x;
NvRmAllocDevice9xFunction NvRmAllocDevice9x;
NvRmFree9xFunction NvRmFree9x;
NvRmI2CAccess9xFunction NvRmI2CAccess9x;

struct DcTraits {
    static HDC Invalid() { return nullptr; }
    static bool IsValid(HDC dc) { return dc != nullptr; }
    static void Close(HDC dc) { DeleteDC(dc); }
};
using UniqueDc = UniqueResource<HDC, DcTraits>;

// The driver takes addresses as 32-bit words: this library is 32-bit only.
static_assert(sizeof(void*) == sizeof(uint32_t),
              "the driver takes addresses as 32-bit words: Kavrel builds for 32-bit Windows only");
uint32_t AddressWord(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// One escape on a device context of its own: input and output records of the same size, at most
// eight words. False when the escape did not reach the driver.
bool CallEscape(const char* deviceName, int escape, const uint32_t* in, uint32_t* out, int size) {
    UniqueDc dc;
    if (!CreateDisplayDc(deviceName, dc.put())) return false;
    return g_driverEscapeSystem.extEscape(dc.get(), escape, size, reinterpret_cast<LPCSTR>(in),
                                          size, reinterpret_cast<LPSTR>(out)) > 0;
}

// Version class 6 drivers take the short records of escapes 0x7023 and 0x7039.
bool ShortRecords() { return DriverVersionClass == 6; }

template <typename Function>
bool BindExport(const char* name, const char* missingText, Function* slot) {
    *slot =
        reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(NvApi9xModule, name)));
    if (*slot) return true;
    OutputDebugStringA(missingText);
    return false;
}

void Unbind9x() {
    NvRmAllocRoot9x = nullptr;
    NvRmAllocDevice9x = nullptr;
    NvRmFree9x = nullptr;
    NvRmI2CAccess9x = nullptr;
    if (NvApi9xModule) FreeLibrary(NvApi9xModule);
    NvApi9xModule = nullptr;
}

int InitWinNt(void* deviceBuffer) {
    if (NvRmAllocRootWinNt(kDisplayDevice, &ClientHandle) != 0) {
        OutputDebugStringA("NvRmAllocRootWinNt() call failed!\n");
        return 0;
    }
    if (NvRmAllocDeviceWinNt(kDisplayDevice, ClientHandle, DeviceObjectHandle, kDeviceObjectClass,
                             deviceBuffer) == 0) {
        return 1;
    }
    OutputDebugStringA("NvRmAllocDeviceWinNt() call failed!\n");
    NvRmFreeWinNt(kDisplayDevice, ClientHandle, 0, ClientHandle);
    OutputDebugStringA("Freeing RM Client.\n");
    return 0;
}

int Init9x(void* deviceBuffer) {
    // By bare name: the system's search order finds the driver's library.
    NvApi9xModule = LoadLibraryA("NvApi9x.dll");
    if (!NvApi9xModule) {
        OutputDebugStringA("Load NvApi9x.dll error\n");
        return 0;
    }
    const bool bound =
        BindExport("NvRmAllocRoot9x", "Load NvRmAllocRoot9x error\n", &NvRmAllocRoot9x) &&
        BindExport("NvRmAllocDevice9x", "Load NvRmAllocDevice9x error\n", &NvRmAllocDevice9x) &&
        BindExport("NvRmFree9x", "Load NvRmFree9x error\n", &NvRmFree9x) &&
        BindExport("NvRmI2CAccess9x", "Load NvRmI2cAccess9x error\n", &NvRmI2CAccess9x);
    if (!bound) {
        Unbind9x();
        return 0;
    }
    if (NvRmAllocRoot9x(&ClientHandle) != 0) {
        OutputDebugStringA("NvRmAllocRoot() call failed!\n");
        Unbind9x();
        return 0;
    }
    if (NvRmAllocDevice9x(ClientHandle, DeviceObjectHandle, kDeviceObjectClass, deviceBuffer) ==
        0) {
        return 1;
    }
    OutputDebugStringA("NvRmAllocDevice() call failed!\n");
    NvRmFree9x(ClientHandle, 0, ClientHandle);
    OutputDebugStringA("Freeing RM Client.\n");
    Unbind9x();
    return 0;
}

}  // namespace

bool CreateDisplayDc(const char* deviceName, HDC* dc) {
    if (!deviceName) return false;
    *dc = CreateDCA(nullptr, deviceName, nullptr, nullptr);
    return *dc != nullptr;
}

uint32_t NvRmAllocRootWinNt(const char* deviceName, uint32_t* client) {
    *client = 0;
    const uint32_t in[3] = {};
    uint32_t out[3] = {};
    if (!CallEscape(deviceName, kEscapeAllocRoot, in, out, sizeof in)) return 1;
    *client = out[0];
    return out[2];
}

uint32_t NvRmAllocDeviceWinNt(const char* deviceName, uint32_t client, uint32_t object,
                              uint32_t objectClass, void* buffer) {
    const uint32_t in[8] = {client, object, objectClass, AddressWord(buffer)};
    uint32_t out[8] = {};
    const int size = ShortRecords() ? 20 : 32;
    if (!CallEscape(deviceName, kEscapeAllocDevice, in, out, size)) return 1;
    return out[4];
}

uint32_t NvRmFreeWinNt(const char* deviceName, uint32_t client, uint32_t parent, uint32_t object) {
    const uint32_t in[4] = {client, parent, object};
    uint32_t out[4] = {};
    if (!CallEscape(deviceName, kEscapeFree, in, out, sizeof in)) return 1;
    return out[3];
}

uint32_t NvRmI2CAccessWinNt(const char* deviceName, uint32_t client, uint32_t deviceObject,
                            I2cRequestRecord* request) {
    // The driver reads and writes the record itself through its address.
    const uint32_t in[6] = {client, deviceObject, AddressWord(request), sizeof *request};
    uint32_t out[6] = {};
    const int size = ShortRecords() ? 20 : 24;
    if (!CallEscape(deviceName, kEscapeI2cAccess, in, out, size)) return 1;
    return out[4];
}

uint32_t SendI2cRequest(uint32_t client, uint32_t deviceObject, I2cRequestRecord* request) {
    if (WinNtPath) return NvRmI2CAccessWinNt(kDisplayDevice, client, deviceObject, request);
    return NvRmI2CAccess9x(client, deviceObject, request);
}

int nvInit() {
    // Lent to the driver for the device allocation only; never read back.
    uint8_t DeviceBuffer[32] = {};
    return WinNtPath ? InitWinNt(DeviceBuffer) : Init9x(DeviceBuffer);
}

int nvDeinit() {
    // The device object before the client; statuses are not looked at, and no release of the
    // bus goes out first.
    if (WinNtPath) {
        NvRmFreeWinNt(kDisplayDevice, ClientHandle, ClientHandle, DeviceObjectHandle);
        NvRmFreeWinNt(kDisplayDevice, ClientHandle, ClientHandle, ClientHandle);
    } else {
        NvRmFree9x(ClientHandle, ClientHandle, DeviceObjectHandle);
        NvRmFree9x(ClientHandle, ClientHandle, ClientHandle);
        Unbind9x();
    }
    return 1;
}

void ReadDriverVersionClass() {
    DriverVersionClass = 0;
    static const char kFileName[] = "\\nv4_disp.dll";
    char path[120];
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length == 0 || length + sizeof kFileName > sizeof path) return;  // does not fit
    std::memcpy(path + length, kFileName, sizeof kFileName);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return;
    if (void* data = GlobalLock(block)) {
        VS_FIXEDFILEINFO* info = nullptr;
        UINT infoSize = 0;
        if (GetFileVersionInfoA(path, 0, size, data) &&
            VerQueryValueA(data, "\\", reinterpret_cast<void**>(&info), &infoSize) && info &&
            infoSize >= sizeof *info) {
            const uint16_t build = LOWORD(info->dwFileVersionLS);
            DriverVersionClass = build < 1000 ? 6 : 7;
        }
        GlobalUnlock(block);
    }
    GlobalFree(block);
}
