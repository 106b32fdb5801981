// Binding of the board's display driver, on one of two paths chosen at load: the 9x interface
// library "NvApi9x.dll" (major Windows version 4 and below) or display-driver escapes on
// "\\.\Display1" (version 5 on). Start-up allocates a client and one device object, which every
// request names; shut-down frees them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "i2c/request_flow.h"

// Process-wide, zero at load.
extern bool WinNtPath;
extern uint32_t DriverVersionClass;  // 6 or 7 from the file version of nv4_disp.dll, else 0
extern uint32_t ClientHandle;

// The one device object, a handle of the library's choosing.
constexpr uint32_t DeviceObjectHandle = 0xDABBADDD;
constexpr uint32_t kDeviceObjectClass = 0x80;
constexpr char kDisplayDevice[] = "\\\\.\\Display1";

// Escape codes of the NT display driver.
constexpr int kEscapeAllocRoot = 0x7022;
constexpr int kEscapeAllocDevice = 0x7023;
constexpr int kEscapeFree = 0x7029;
constexpr int kEscapeI2cAccess = 0x7039;

// 1 when the driver is bound and the client and device object are allocated; 0 otherwise, with
// nothing left allocated or loaded.
int nvInit();
// Frees the device object, then the client, and unbinds; always 1.
int nvDeinit();
void ReadDriverVersionClass();

bool CreateDisplayDc(const char* deviceName, HDC* dc);
uint32_t NvRmAllocRootWinNt(const char* deviceName, uint32_t* client);
uint32_t NvRmAllocDeviceWinNt(const char* deviceName, uint32_t client, uint32_t object,
                              uint32_t objectClass, void* buffer);
uint32_t NvRmFreeWinNt(const char* deviceName, uint32_t client, uint32_t parent, uint32_t object);
uint32_t NvRmI2CAccessWinNt(const char* deviceName, uint32_t client, uint32_t deviceObject,
                            I2cRequestRecord* request);

// The I2C call of the path chosen at load.
uint32_t SendI2cRequest(uint32_t client, uint32_t deviceObject, I2cRequestRecord* request);

// The escape call, replaceable by tests: no display driver here answers these escapes.
// Default: ExtEscape.
struct DriverEscapeSystem {
    int(WINAPI* extEscape)(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out);
};
extern DriverEscapeSystem g_driverEscapeSystem;
