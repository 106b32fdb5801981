// The library's module object: its lock count, the object map with a class factory per class
// (made once and kept), registration of the classes and the type library, and the type
// information that the dual interfaces dispatch through.
#pragma once

#include <oaidl.h>
#include <objbase.h>
#include <windows.h>

struct ObjectMapEntry {
    const CLSID* clsid;
    HRESULT (*create)(IUnknown* outer, REFIID riid, void** out);
    HRESULT (*updateRegistry)(BOOL registering);
};

class ComModule {
  public:
    void Init(const ObjectMapEntry* map, size_t count, HINSTANCE instance, const GUID* libid);
    void Term();

    LONG Lock() { return InterlockedIncrement(&locks_); }
    LONG Unlock() { return InterlockedDecrement(&locks_); }
    LONG GetLockCount() const { return locks_; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);
    HRESULT RegisterServer();
    HRESULT UnregisterServer();
    // Runs registry script resource id, replacing %MODULE% by the library's full path.
    HRESULT UpdateRegistryFromResource(UINT id, BOOL registering);

    // The type information of an interface of the library's type library: from the registered
    // library, else from the library's own resource. Kept until Term.
    HRESULT GetTypeInfo(REFIID iid, ITypeInfo** out);

    HINSTANCE instance() const { return instance_; }
    const char* path() const { return path_; }

  private:
    HRESULT LoadTypeLibrary(ITypeLib** out);
    HRESULT RegisterTypeLibrary();
    void UnregisterTypeLibrary();

    const ObjectMapEntry* map_ = nullptr;
    size_t count_ = 0;
    HINSTANCE instance_ = nullptr;
    const GUID* libid_ = nullptr;
    char path_[MAX_PATH] = {};
    HRESULT pathResult_ = S_OK;  // why path_ is empty: its full path could not be had
    LONG locks_ = 0;
    CRITICAL_SECTION guard_;
    IClassFactory* factories_[4] = {};
    static constexpr size_t kTypeInfos = 4;
    IID typeInfoIids_[kTypeInfos] = {};
    ITypeInfo* typeInfos_[kTypeInfos] = {};
};

extern ComModule g_module;
