// Reference counting for the library's COM objects, alone or aggregated: every object has a
// non-delegating inner IUnknown; its interfaces delegate IUnknown to the controlling one (the
// outer object's when aggregated). The object lock is a critical section (multithreaded root).
#pragma once

#include <objbase.h>
#include <windows.h>

#include <new>

#include "transform/com/object_lock.h"

class ObjectRoot : public ObjectLock {
  public:
    ObjectRoot();
    ~ObjectRoot() override;
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    IUnknown* ControllingUnknown() { return outer_ ? outer_ : &inner_; }
    IUnknown* InnerUnknown() { return &inner_; }
    HRESULT InnerQueryInterface(REFIID riid, void** out);
    ULONG InnerAddRef();
    virtual ULONG InnerRelease();

    void Lock() override { EnterCriticalSection(&lock_); }
    void Unlock() override { LeaveCriticalSection(&lock_); }

    // The interface map: the interface pointer for riid (without a reference), or null.
    virtual void* FindInterface(REFIID riid) = 0;
    virtual HRESULT FinalConstruct() { return S_OK; }
    virtual void FinalRelease() {}

    void SetOuter(IUnknown* outer) { outer_ = outer; }

  protected:
    // Aggregates the free-threaded marshaler on the controlling IUnknown (FinalConstruct), which
    // then serves IMarshal; released again in FinalRelease.
    HRESULT AggregateFreeThreadedMarshaler();
    void ReleaseFreeThreadedMarshaler();

  private:
    class Inner : public IUnknown {
      public:
        explicit Inner(ObjectRoot* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
            return owner_->InnerQueryInterface(riid, out);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return owner_->InnerAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner_->InnerRelease(); }

      private:
        ObjectRoot* owner_;
    };

    Inner inner_;
    LONG refs_ = 0;
    IUnknown* outer_ = nullptr;
    IUnknown* marshaler_ = nullptr;
    CRITICAL_SECTION lock_;
};

// Put in the most derived class: its IUnknown members, for every interface it derives from.
#define HUEVANTA_DELEGATING_IUNKNOWN                                                  \
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {                   \
        return ControllingUnknown()->QueryInterface(riid, out);                       \
    }                                                                                 \
    STDMETHODIMP_(ULONG) AddRef() override { return ControllingUnknown()->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return ControllingUnknown()->Release(); }

// Makes a T (alone, or aggregated by outer, which then must ask for IUnknown), runs its
// FinalConstruct and hands out riid; a failed FinalConstruct destroys it.
template <class T>
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    T* object = new (std::nothrow) T();
    if (!object) return E_OUTOFMEMORY;
    object->SetOuter(outer);
    object->InnerAddRef();  // keeps it alive through FinalConstruct
    HRESULT hr = object->FinalConstruct();
    if (SUCCEEDED(hr)) hr = object->InnerQueryInterface(riid, out);
    object->InnerRelease();
    return hr;
}
