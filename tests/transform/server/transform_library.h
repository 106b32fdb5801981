// The shipped transform library, loaded by the in-process tests from the deliverables tree, and
// the small COM holders they use.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

#include "HuevantaTransform_h.h"
#include "transform/dxt/dxtrans.h"

template <class T>
struct Ptr {
    T* p = nullptr;
    Ptr() = default;
    Ptr(const Ptr&) = delete;
    ~Ptr() { Reset(); }
    void Reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T* operator->() const { return p; }
    void** put() {
        Reset();
        return reinterpret_cast<void**>(&p);
    }
};

inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

struct Library {
    HMODULE module = LoadLibraryA(HUEVANTA_TRANSFORM_DLL);
    HRESULT(WINAPI* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* canUnloadNow)() = nullptr;
    HRESULT(WINAPI* unregisterServer)() = nullptr;
    Library() {
        if (!module) return;
        getClassObject = reinterpret_cast<decltype(getClassObject)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        unregisterServer = reinterpret_cast<decltype(unregisterServer)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    }
};

inline Library& Dll() {
    static Library library;
    return library;
}

inline HRESULT Create(REFCLSID clsid, IUnknown* outer, REFIID riid, void** out) {
    if (!Dll().getClassObject) return E_UNEXPECTED;
    Ptr<IClassFactory> factory;
    HRESULT hr = Dll().getClassObject(clsid, IID_IClassFactory, factory.put());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, riid, out);
}

template <class T>
void CreateTransform(Ptr<T>& out, REFIID riid) {
    ASSERT_EQ(Create(CLSID_Huevanta, nullptr, riid, out.put()), S_OK);
}

// The lines the library writes to the debugger output while it lives: OutputDebugStringA raises
// DBG_PRINTEXCEPTION_C, which a vectored handler sees before the system prints it.
class DebugOutput {
  public:
    DebugOutput() : handler_(AddVectoredExceptionHandler(1, &DebugOutput::Handler)) {
        Current() = this;
    }
    ~DebugOutput() {
        Current() = nullptr;
        if (handler_) RemoveVectoredExceptionHandler(handler_);
    }
    std::vector<std::string> lines;

  private:
    static DebugOutput*& Current() {
        static DebugOutput* current = nullptr;
        return current;
    }
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* e) {
        const EXCEPTION_RECORD* r = e->ExceptionRecord;
        if (r->ExceptionCode == 0x40010006 && r->NumberParameters >= 2 && Current())
            Current()->lines.emplace_back(
                reinterpret_cast<const char*>(r->ExceptionInformation[1]),
                size_t(r->ExceptionInformation[0]) ? size_t(r->ExceptionInformation[0]) - 1 : 0);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    void* handler_;
};
