// IUnknown of a plain object that is never aggregated and serves one interface (with those it
// derives from): the class factories and the in-memory surfaces and their pointers.
#pragma once

#include <objbase.h>
#include <windows.h>

template <class Interface>
class SimpleUnknown : public Interface {
  public:
    virtual ~SimpleUnknown() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !Serves(riid)) return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        const LONG refs = InterlockedIncrement(&refs_);
        OnReferences(refs, true);
        return ULONG(refs);
    }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG refs = InterlockedDecrement(&refs_);
        OnReferences(refs, false);
        if (refs == 0) delete this;
        return ULONG(refs);
    }

  protected:
    // The interfaces served besides IUnknown.
    virtual bool Serves(REFIID riid) const = 0;
    // Told the reference count after each AddRef (added) and Release.
    virtual void OnReferences(LONG, bool /*added*/) {}

  private:
    LONG refs_ = 1;
};
