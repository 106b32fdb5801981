// Makes the heap allocations of one loaded module fail on demand, to see what its COM methods,
// exports and functions answer when memory runs out: the module's import of the C runtime's
// malloc (under operator new and the standard library's containers) is pointed at a stand-in
// that, once armed, lets a given number of calls through and refuses every later one. One at a
// time; the import is put back when it goes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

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

    void* Swap(void* function) {
        DWORD protection;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
        void* previous = *slot_;
        *slot_ = function;
        VirtualProtect(slot_, sizeof *slot_, protection, &protection);
        return previous;
    }

    // The import-table slot of msvcrt.dll's malloc in the module, or null.
    static void** MallocSlot(HMODULE module) {
        if (!module) return nullptr;
        BYTE* base = reinterpret_cast<BYTE*>(module);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* d =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             d->Name; ++d) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "msvcrt.dll") != 0)
                continue;
            auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "malloc") == 0)
                    return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
        return nullptr;
    }

    void** slot_;
    static inline Malloc real_ = nullptr;
    static inline long left_ = 0;
    static inline bool armed_ = false, refused_ = false;
};
