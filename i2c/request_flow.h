// The request flow of the board I2C library: acquire the bus when it is not held, carry the
// caller's transfer, release the bus when asked or when the transfer failed. Portable: the
// driver is reached through the one call in I2cDriver.
#pragma once

#include <cstdint>

// The record that the driver reads and writes through its address during every call. Its layout
// belongs to the driver: five little-endian 32-bit words.
struct I2cRequestRecord {
    uint32_t reserved;  // never written by the library
    uint32_t command;
    uint32_t port;
    uint32_t flags;
    uint32_t data;
};
static_assert(sizeof(I2cRequestRecord) == 20, "the driver reads a 20-byte record");

// Bits of the caller's words that the library acts on; every other bit goes to the driver as it
// is, and no value is refused.
constexpr uint32_t kI2cCommandSendData = 0x03;  // either bit: send the caller's low byte
constexpr uint32_t kI2cCommandReturnData = 0x04;
constexpr uint32_t kI2cFlagRelease = 0x02;
constexpr uint32_t kI2cFlagPort1 = 0x80;

constexpr uint32_t kI2cCommandAcquire = 1;
constexpr uint32_t kI2cCommandRelease = 2;
constexpr uint32_t kI2cPortAcquire = 2;

constexpr int32_t kI2cNotAcquired = 254;
constexpr int32_t kI2cNotReleased = 253;

// The request state of a process: one record, never cleared between requests (a word that a
// request does not set keeps what the previous request or the driver left), and whether the
// library holds the bus. Zero at load.
struct I2cBus {
    I2cRequestRecord request;
    bool acquired;
};

// What the request flow needs of the bound driver: the call that carries the record (the
// driver's status, 0 for success), the two objects every request names, and where the
// diagnostic texts go.
struct I2cDriver {
    uint32_t (*send)(uint32_t client, uint32_t deviceObject, I2cRequestRecord* record);
    void (*debugOutput)(const char* text);
    uint32_t client;
    uint32_t deviceObject;
};

// Each fills the record for its command and sends it; the driver's status.
uint32_t I2cAcquire(I2cBus& bus, const I2cDriver& driver);
uint32_t I2cRelease(I2cBus& bus, const I2cDriver& driver);

// One request of the caller. data is read when command has a bit of 0x03 and written when it has
// 0x04, and not touched otherwise. Result: 0, kI2cNotAcquired, kI2cNotReleased or the driver's
// non-zero status of the transfer.
int32_t I2cTransfer(I2cBus& bus, const I2cDriver& driver, uint16_t command, uint32_t* data,
                    uint16_t flags);
