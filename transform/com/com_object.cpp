#include "transform/com/com_object.h"

#include "transform/com/com_module.h"

ObjectRoot::ObjectRoot() : inner_(this) {
    InitializeCriticalSection(&lock_);
    g_module.Lock();
}

ObjectRoot::~ObjectRoot() {
    DeleteCriticalSection(&lock_);
    g_module.Unlock();
}

HRESULT ObjectRoot::InnerQueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *out = &inner_;
        InnerAddRef();
        return S_OK;
    }
    if (void* found = FindInterface(riid)) {
        static_cast<IUnknown*>(found)->AddRef();
        *out = found;
        return S_OK;
    }
    if (IsEqualIID(riid, IID_IMarshal) && marshaler_) return marshaler_->QueryInterface(riid, out);
    return E_NOINTERFACE;
}

HRESULT ObjectRoot::AggregateFreeThreadedMarshaler() {
    return CoCreateFreeThreadedMarshaler(ControllingUnknown(), &marshaler_);
}

void ObjectRoot::ReleaseFreeThreadedMarshaler() {
    if (marshaler_) marshaler_->Release();
    marshaler_ = nullptr;
}

ULONG ObjectRoot::InnerAddRef() { return ULONG(InterlockedIncrement(&refs_)); }

ULONG ObjectRoot::InnerRelease() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
        refs_ = 1;  // a stray AddRef/Release pair in FinalRelease must not delete twice
        FinalRelease();
        delete this;
    }
    return ULONG(left);
}
