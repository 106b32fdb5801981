// Makes the heap allocations of one loaded module fail on demand, to see what its COM methods,
// exports and functions answer when memory runs out: the module's import of the C runtime's
// malloc (under operator new and the standard library's containers) is pointed at a stand-in
// that, once armed, lets a given number of calls through and refuses every later one. One at a
// time; the import is put back when it goes.
#pragma once

#include <windows.h>

#include <cstddef>

#include "tests/transform/server/import_slot.h"

class FailingAllocation {
  public:
    explicit FailingAllocation(HMODULE module) : slot_(MallocSlot(module)) {
        if (slot_) real_ = reinterpret_cast<Malloc>(Swap(reinterpret_cast<void*>(&StandIn)));
    }
    ~FailingAllocation() {
        if (slot_) Swap(reinterpret_cast<void*>(real_));
    }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    bool Patched() const { return slot_ != nullptr; }
    // After `allowed` more allocations, every allocation fails.
    void Arm(long allowed) {
        left_ = allowed;
        refused_ = false;
        armed_ = true;
    }
    // Ends the failures; true when an allocation was refused since Arm.
    bool Disarm() {
        armed_ = false;
        return refused_;
    }

  private:
    using Malloc = void*(__cdecl*)(size_t);

    static void* __cdecl StandIn(size_t size) {
        if (armed_ && left_-- <= 0) {
            refused_ = true;
            return nullptr;
        }
        return real_(size);
    }

    void* Swap(void* function) { return SwapImport(slot_, function); }

    // The import-table slot of msvcrt.dll's malloc in the module, or null.
    static void** MallocSlot(HMODULE module) { return ImportSlot(module, "msvcrt.dll", "malloc"); }

    void** slot_;
    static inline Malloc real_ = nullptr;
    static inline long left_ = 0;
    static inline bool armed_ = false, refused_ = false;
};
