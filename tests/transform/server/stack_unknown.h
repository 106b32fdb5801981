// IUnknown of a test's own object that lives on the test's stack: it serves one interface (and
// IUnknown), and its reference count means nothing, as the test outlives every holder.
#pragma once

#include <objbase.h>
#include <windows.h>

template <class Interface, const IID* Iid>
class StackUnknown : public Interface {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *Iid)) {
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};
