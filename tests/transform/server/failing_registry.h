// Makes one kind of registry call of one loaded module fail for one key or value name, to see
// what registration does with a key it cannot read or write: the module's import of the call is
// pointed at a stand-in that refuses the named key or value and passes every other call through.
// One at a time; the import is put back when it goes.
#pragma once

#include <windows.h>

#include <string>

#include "tests/transform/server/import_slot.h"

class FailingRegistry {
  public:
    enum Call {
        OpenWithAllAccess,  // RegOpenKeyExA of the key, asking for all access: access denied
        OpenForReading,     // RegOpenKeyExA of the key, asking to read it: access denied
        ReadValue,          // RegEnumValueA reaching the value: more data than announced
        WriteValue,         // RegSetValueExA of the value: access denied
    };

    FailingRegistry(HMODULE module, Call call, const char* name)
        : slot_(ImportSlot(module, "advapi32.dll", Function(call))) {
        call_ = call;
        name_ = name;
        refused_ = false;
        if (slot_) real_ = SwapImport(slot_, StandIn(call));
    }
    ~FailingRegistry() {
        if (slot_) SwapImport(slot_, real_);
    }
    FailingRegistry(const FailingRegistry&) = delete;
    FailingRegistry& operator=(const FailingRegistry&) = delete;

    bool Patched() const { return slot_ != nullptr; }
    // True once a call was refused.
    static bool Refused() { return refused_; }

  private:
    static const char* Function(Call call) {
        if (call == ReadValue) return "RegEnumValueA";
        if (call == WriteValue) return "RegSetValueExA";
        return "RegOpenKeyExA";
    }
    static void* StandIn(Call call) {
        if (call == ReadValue) return reinterpret_cast<void*>(&EnumValue);
        if (call == WriteValue) return reinterpret_cast<void*>(&SetValue);
        return reinterpret_cast<void*>(&OpenKey);
    }
    static bool Named(const char* name) { return name && lstrcmpiA(name, name_.c_str()) == 0; }
    static LONG Refuse(LONG status) {
        refused_ = true;
        return status;
    }

    static LONG WINAPI OpenKey(HKEY key, const char* name, DWORD options, REGSAM access,
                               HKEY* out) {
        const REGSAM asked = call_ == OpenWithAllAccess ? KEY_ALL_ACCESS : KEY_READ;
        if (Named(name) && (access & asked) == asked) return Refuse(ERROR_ACCESS_DENIED);
        return reinterpret_cast<decltype(&OpenKey)>(real_)(key, name, options, access, out);
    }
    static LONG WINAPI EnumValue(HKEY key, DWORD index, char* name, DWORD* nameLength,
                                 DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
        const LONG status = reinterpret_cast<decltype(&EnumValue)>(real_)(
            key, index, name, nameLength, reserved, type, data, size);
        if (status == ERROR_SUCCESS && Named(name)) return Refuse(ERROR_MORE_DATA);
        return status;
    }
    static LONG WINAPI SetValue(HKEY key, const char* name, DWORD reserved, DWORD type,
                                const BYTE* data, DWORD size) {
        if (Named(name)) return Refuse(ERROR_ACCESS_DENIED);
        return reinterpret_cast<decltype(&SetValue)>(real_)(key, name, reserved, type, data, size);
    }

    void** slot_;
    static inline void* real_ = nullptr;
    static inline Call call_ = OpenWithAllAccess;
    static inline std::string name_;
    static inline bool refused_ = false;
};
