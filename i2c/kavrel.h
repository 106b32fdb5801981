// The board I2C library's one export, for a C or C++ caller that links against Kavrel.dll's
// import library. A caller may also bind it with GetProcAddress (name "nvuI2CAccess32", or
// ordinal 1).
//
// command: a 16-bit command word (upper bits ignored). Bits 0x01 and 0x02 send the low byte of
//   *data; bit 0x04 stores the record's 32-bit data word into *data after the transfer.
// data: read or written as command asks, not touched otherwise.
// flags: a 16-bit flags word (upper bits ignored). 0x80 selects port 1 (else port 2); 0x02
//   releases the bus after the transfer.
// Result: 0 success; 254 the bus was not acquired; 253 the bus was not released; any other value
// is the driver's status of the transfer. One caller at a time: calls must not overlap.
#pragma once

#include <windows.h>

#ifdef KAVREL_BUILD
#define KAVREL_API
#else
#define KAVREL_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

KAVREL_API LONG WINAPI nvuI2CAccess32(DWORD command, DWORD* data, DWORD flags);

#ifdef __cplusplus
}
#endif
