// The shipped transform library, loaded by the in-process tests from the deliverables tree, and
// the small COM holders they use.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

#include "HuevantaTransform_h.h"
#include "support/debug_text_capture.h"
#include "transform/dxt/dxtrans.h"

// Owns at most one COM reference: Reset releases it and clears the pointer, and the destructor
// calls Reset. Copying is deleted so one reference is never released twice. put() releases
// whatever is held before handing out the slot as void**, so filling an out-parameter into a used
// Ptr does not leak the old interface.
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

// Adds a reference and drops it again, so the net count is unchanged and the value returned by
// Release is the count the object had on entry.
inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

struct Library {
    // Loaded when the Library is built; if the load fails, module stays null and the constructor
    // leaves all four entry points null.
    HMODULE module = LoadLibraryA(HUEVANTA_TRANSFORM_DLL);
    HRESULT(WINAPI* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* canUnloadNow)() = nullptr;
    HRESULT(WINAPI* registerServer)() = nullptr;
    HRESULT(WINAPI* unregisterServer)() = nullptr;
    Library() {
        if (!module) return;
        registerServer = reinterpret_cast<decltype(registerServer)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
        getClassObject = reinterpret_cast<decltype(getClassObject)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        unregisterServer = reinterpret_cast<decltype(unregisterServer)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    }
};

inline Library& Dll() {
    // A function-local static: the library is loaded on first use, shared by every test in the
    // process, and never freed.
    static Library library;
    return library;
}

inline HRESULT Create(REFCLSID clsid, IUnknown* outer, REFIID riid, void** out) {
    // Without the export there is no class object to ask, so the call answers E_UNEXPECTED instead
    // of calling through null.
    if (!Dll().getClassObject) return E_UNEXPECTED;
    Ptr<IClassFactory> factory;
    HRESULT hr = Dll().getClassObject(clsid, IID_IClassFactory, factory.put());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, riid, out);
}

template <class T>
void CreateTransform(Ptr<T>& out, REFIID riid) {
    // ASSERT_EQ may only be used in a function returning void, which is why this helper returns
    // nothing. A failure ends this helper, not the calling test.
    ASSERT_EQ(Create(CLSID_Huevanta, nullptr, riid, out.put()), S_OK);
}

