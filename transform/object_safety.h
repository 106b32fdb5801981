// The transform's own object safety: a fixed table of four interfaces, each with a word of
// enabled options. Scripts may call and persist the object through these interfaces only.
#pragma once

#include <objsafe.h>
#include <ocidl.h>
#include <windows.h>

class IObjectSafetyImpl : public IObjectSafety {
  public:
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

  private:
    struct Entry {
        const IID* iid;
        DWORD enabled;
    };
    Entry* Find(REFIID riid);

    Entry entries_[4] = {{&IID_IDispatch, 0},
                         {&IID_IPersistPropertyBag, 0},
                         {&IID_IPersistStorage, 0},
                         {&IID_IPersistStream, 0}};
};
