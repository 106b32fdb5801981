// Inside a COM method or an export, a failed allocation of the standard library becomes
// E_OUTOFMEMORY: no exception leaves the library.
#pragma once

#include <windows.h>

#include <exception>
#include <new>

template <class Step>
HRESULT CatchOutOfMemory(Step step) {
    // The C++ runtime allocates a thread's exception state at the thread's first exception, and
    // ends the process when it cannot: taken here, before the step, the exception that reports
    // a failed allocation needs no memory of its own.
    // (The call is declared pure: its result is kept, or the call would go.)
    volatile int pending = std::uncaught_exceptions();
    (void)pending;
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
