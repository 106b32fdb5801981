#include "transform/object_safety.h"

#include <ocidl.h>

IObjectSafetyImpl::Entry* IObjectSafetyImpl::Find(REFIID riid) {
    for (Entry& entry : entries_)
        if (IsEqualIID(*entry.iid, riid)) return &entry;
    return nullptr;
}

STDMETHODIMP IObjectSafetyImpl::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported,
                                                          DWORD* enabled) {
    OutputDebugStringA("IObjectSafetyImpl::GetInterfaceSafetyOptions\n");
    if (!supported || !enabled) return E_POINTER;
    if (const Entry* entry = Find(riid)) {
        *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
        *enabled = entry->enabled & INTERFACESAFE_FOR_UNTRUSTED_CALLER;
        return S_OK;
    }
    *supported = *enabled = 0;
    return E_NOINTERFACE;
}

STDMETHODIMP IObjectSafetyImpl::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
    OutputDebugStringA("IObjectSafetyImpl::SetInterfaceSafetyOptions\n");
    Entry* entry = Find(riid);
    if (!entry) return E_NOINTERFACE;
    entry->enabled = mask & enabled;
    return S_OK;
}
