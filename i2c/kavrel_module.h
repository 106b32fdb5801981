// The library's process-wide request state and its load and unload steps, which the module entry
// runs at process attach and detach.
#pragma once

#include <windows.h>

#include "i2c/request_flow.h"

// The one request record and the bus flag; zero at load.
extern I2cBus g_i2cBus;

// Reads the driver version, chooses the path and binds the driver; FALSE fails the load.
BOOL KavrelProcessAttach();
// Unbinds the driver, only when the attach bound it.
void KavrelProcessDetach();
