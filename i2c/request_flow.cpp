#include "i2c/request_flow.h"

uint32_t I2cAcquire(I2cBus& bus, const I2cDriver& driver) {
    bus.request.command = kI2cCommandAcquire;
    bus.request.flags = 0;
    bus.request.port = kI2cPortAcquire;
    return driver.send(driver.client, driver.deviceObject, &bus.request);
}

uint32_t I2cRelease(I2cBus& bus, const I2cDriver& driver) {
    // The port stays as the transfer before it left it.
    bus.request.command = kI2cCommandRelease;
    bus.request.flags = 0;
    return driver.send(driver.client, driver.deviceObject, &bus.request);
}

int32_t I2cTransfer(I2cBus& bus, const I2cDriver& driver, uint16_t command, uint32_t* data,
                    uint16_t flags) {
    if (!bus.acquired) {
        if (I2cAcquire(bus, driver) != 0) {
            driver.debugOutput("Kavrel: Unable to acquire i2c handle. ERROR!!!\n");
            return kI2cNotAcquired;
        }
        bus.acquired = true;
    }

    I2cRequestRecord& request = bus.request;
    request.flags = flags;
    request.command = command;
    request.port = (flags & kI2cFlagPort1) ? 1 : 2;
    if (command & kI2cCommandSendData) request.data = *data & 0xFF;

    const uint32_t status = driver.send(driver.client, driver.deviceObject, &request);

    // Only the caller's command, as sent, lets the data pointer be written: a driver that sets
    // the bit in the record must not make the library write where the caller offered nothing.
    // The release follows the record's flags word, as the driver left it.
    if (command & kI2cCommandReturnData) *data = request.data;
    if (!(request.flags & kI2cFlagRelease) && status == 0) return 0;

    if (I2cRelease(bus, driver) != 0) {
        driver.debugOutput("Kavrel: Unable to release i2c handle. ERROR!!!\n");
        return kI2cNotReleased;
    }
    bus.acquired = false;
    return static_cast<int32_t>(status);
}
