// The interface library double: scripted by the test, reporting every call. Shared by the
// double and the test that loads it.
#pragma once

#include <cstdint>

constexpr int kNvDoubleMaxI2cCalls = 16;

struct NvDoubleScript {
    uint32_t allocRootStatus;
    uint32_t allocDeviceStatus;
    uint32_t freeStatus;
    uint32_t clientHandle;  // handed out by NvRmAllocRoot9x
    // By the number of the I2C call since the script was set: its status, and (bit n of the mask)
    // a data word written into the request record after it was read.
    uint32_t i2cStatus[kNvDoubleMaxI2cCalls];
    uint32_t i2cDataMask;
    uint32_t i2cData[kNvDoubleMaxI2cCalls];
};

enum NvDoubleExport : uint32_t {
    kNvAllocRoot9x = 1,
    kNvAllocDevice9x,
    kNvFree9x,
    kNvI2CAccess9x,
};

struct NvDoubleCall {
    uint32_t which;    // NvDoubleExport
    uint32_t args[4];  // the 32-bit arguments as they came
    // NvRmAllocDevice9x: the 32-byte buffer; NvRmI2CAccess9x: the 20-byte request record, both as
    // they were when the call arrived.
    uint8_t bytes[32];
};

using NvDoubleObserver = void (*)(const NvDoubleCall* call);
// Exported as "NvDoubleSetScript": a new script, and who hears of every call from now on.
using NvDoubleSetScriptFunction = void (*)(const NvDoubleScript* script, NvDoubleObserver observer);
