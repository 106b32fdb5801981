// IUnknown of a test's own object that lives on the test's stack: it serves one interface (and
// IUnknown). Counted, it keeps its references in refs for the test to check; otherwise its count
// means nothing, as the test outlives every holder.
#pragma once

#include <objbase.h>
#include <windows.h>

template <class Interface, const IID* Iid, bool Counted = false>
class StackUnknown : public Interface {
  public:
    LONG refs = 1;  // kept where Counted

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *Iid)) {
            *out = static_cast<Interface*>(this);
            if (Counted) AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Counted ? ULONG(++refs) : 2; }
    STDMETHODIMP_(ULONG) Release() override { return Counted ? ULONG(--refs) : 1; }
};
