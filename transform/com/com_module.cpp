#include "transform/com/com_module.h"

#include <string>
#include <vector>

#include "common/win32_resource.h"
#include "transform/com/out_of_memory.h"
#include "transform/com/registrar_win32.h"
#include "transform/com/simple_unknown.h"

ComModule g_module;

namespace {

// A class factory of the object map. The module holds one reference from the first request
// until Term; every further reference (a client holding the factory) keeps the library loaded.
class ClassFactory : public SimpleUnknown<IClassFactory> {
  public:
    explicit ClassFactory(const ObjectMapEntry* entry) : entry_(entry) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        return entry_->create(outer, riid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            g_module.Lock();
        else
            g_module.Unlock();
        return S_OK;
    }

  protected:
    bool Serves(REFIID riid) const override { return IsEqualIID(riid, IID_IClassFactory); }
    // The module's own reference (from the first request until Term) does not lock it.
    void OnReferences(LONG refs, bool added) override {
        if (added && refs == 2) g_module.Lock();
        if (!added && refs == 1) g_module.Unlock();
    }

  private:
    const ObjectMapEntry* entry_;
};

// A GUID as registry key text in the ANSI code page ("{...}", 39 characters); false when it
// cannot be written.
bool GuidText(const GUID& guid, char (&text)[40]) {
    wchar_t wide[40];
    return StringFromGUID2(guid, wide, 40) &&
           WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
}

// The interface keys (HKCR\Interface\{iid}) that registering the type library writes and
// removing it deletes, for the library's own interfaces and for the platform's IDXEffect, which
// it carries. A key that was there before and points at another library (or at none) belongs
// to that library: it is read first and put back exactly as it was afterwards. A key that is
// there but cannot be read whole, or put back, is not protected: status says so, and the caller
// leaves the type-library step undone rather than lose it.
class ForeignInterfaceKeys {
  public:
    ForeignInterfaceKeys(ITypeLib* library, const GUID& libid) {
        char ours[40];
        if (!GuidText(libid, ours)) {
            status_ = E_UNEXPECTED;
            return;
        }
        interfacesOpened_ =
            RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface", 0, KEY_ALL_ACCESS, interfaces_.put());
        const UINT count = library->GetTypeInfoCount();
        for (UINT i = 0; i < count && SUCCEEDED(status_); ++i) {
            TYPEKIND kind;
            if (FAILED(status_ = library->GetTypeInfoType(i, &kind))) break;
            if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) continue;
            ITypeInfo* info = nullptr;
            TYPEATTR* attributes = nullptr;
            if (FAILED(status_ = library->GetTypeInfo(i, &info))) break;
            GUID iid = GUID_NULL;
            if (SUCCEEDED(status_ = info->GetTypeAttr(&attributes))) {
                iid = attributes->guid;
                info->ReleaseTypeAttr(attributes);
            }
            info->Release();
            if (SUCCEEDED(status_) && !IsEqualGUID(iid, GUID_NULL)) Save(iid, ours);
        }
    }
    ForeignInterfaceKeys(const ForeignInterfaceKeys&) = delete;
    ForeignInterfaceKeys& operator=(const ForeignInterfaceKeys&) = delete;

    // S_OK when every key of another library is held and can be put back.
    HRESULT status() const { return status_; }

    // Puts every held key back; the first failure, after trying them all.
    HRESULT Restore() const {
        HRESULT result = S_OK;
        for (const RegistryTree& key : saved_) {
            const LONG written = WriteRegistryTree(interfaces_.get(), key);
            if (written != ERROR_SUCCESS && SUCCEEDED(result)) result = HRESULT_FROM_WIN32(written);
        }
        return result;
    }

  private:
    void Save(const GUID& iid, const char* ours) {
        char name[40];
        if (!GuidText(iid, name)) {
            status_ = E_UNEXPECTED;
            return;
        }
        for (const RegistryTree& key : saved_)
            if (lstrcmpiA(key.name.c_str(), name) == 0) return;  // dual: two type infos
        RegistryTree key;
        LONG read = ERROR_SUCCESS;
        if (interfaces_) {
            read = ReadRegistryTree(interfaces_.get(), name, &key);
        } else {
            // The interface keys cannot be written: one that is there could not be put back.
            UniqueRegKey probe;
            read = RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("Interface\\") + name).c_str(), 0,
                                 KEY_READ, probe.put());
            if (read == ERROR_SUCCESS) read = interfacesOpened_;
        }
        if (read == ERROR_FILE_NOT_FOUND) return;  // none there: the key will be this library's
        if (read != ERROR_SUCCESS) {
            status_ = HRESULT_FROM_WIN32(read);
            return;
        }
        const RegistryTree* typeLib = nullptr;
        for (const RegistryTree& subkey : key.subkeys)
            if (lstrcmpiA(subkey.name.c_str(), "TypeLib") == 0) typeLib = &subkey;
        if (typeLib) {
            for (const RegistryTree::Value& value : typeLib->values) {
                if (!value.name.empty() || value.type != REG_SZ) continue;
                const std::string points(value.data.begin(), value.data.end());
                if (lstrcmpiA(points.c_str(), ours) == 0) return;  // this library's own
            }
        }
        saved_.push_back(std::move(key));
    }

    UniqueRegKey interfaces_;
    LONG interfacesOpened_ = ERROR_SUCCESS;
    HRESULT status_ = S_OK;
    std::vector<RegistryTree> saved_;
};

// A type library held until the scope ends, an allocation failure included.
struct HeldTypeLib {
    ITypeLib* p = nullptr;
    HeldTypeLib() = default;
    HeldTypeLib(const HeldTypeLib&) = delete;
    HeldTypeLib& operator=(const HeldTypeLib&) = delete;
    ~HeldTypeLib() {
        if (p) p->Release();
    }
};

// Whether a type library is the library of the given LIBID; its attributes, when it is and out
// is given.
bool AttributesIfLibrary(ITypeLib* library, const GUID& libid, TLIBATTR* out = nullptr) {
    TLIBATTR* attributes = nullptr;
    if (FAILED(library->GetLibAttr(&attributes))) return false;
    const bool same = IsEqualGUID(attributes->guid, libid);
    if (same && out) *out = *attributes;
    library->ReleaseTLibAttr(attributes);
    return same;
}

// A path as wide text, without allocating; empty when it cannot be converted.
struct WidePath {
    wchar_t text[MAX_PATH];
};
WidePath Widen(const char* path) {
    WidePath wide;
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide.text, MAX_PATH)) wide.text[0] = 0;
    return wide;
}

}  // namespace

void ComModule::Init(const ObjectMapEntry* map, size_t count, HINSTANCE instance,
                     const GUID* libid) {
    map_ = map;
    count_ = count < 4 ? count : 4;
    instance_ = instance;
    libid_ = libid;
    InitializeCriticalSection(&guard_);
    const DWORD n = GetModuleFileNameA(instance, path_, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        path_[0] = 0;
        pathResult_ = n ? HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)
                        : HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND);
    }
}

void ComModule::Term() {
    for (IClassFactory*& factory : factories_) {
        if (factory) factory->Release();
        factory = nullptr;
    }
    for (ITypeInfo*& info : typeInfos_) {
        if (info) info->Release();
        info = nullptr;
    }
    DeleteCriticalSection(&guard_);
}

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < count_; ++i) {
        if (!IsEqualCLSID(clsid, *map_[i].clsid)) continue;
        EnterCriticalSection(&guard_);
        if (!factories_[i]) factories_[i] = new (std::nothrow) ClassFactory(&map_[i]);
        IClassFactory* factory = factories_[i];
        LeaveCriticalSection(&guard_);
        if (!factory) return E_OUTOFMEMORY;
        return factory->QueryInterface(riid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::RegisterServer() {
    // Without the library's full path the scripts would register an empty server path.
    if (!path_[0]) return pathResult_;
    for (size_t i = 0; i < count_; ++i) {
        const HRESULT hr = map_[i].updateRegistry(TRUE);
        if (FAILED(hr)) return hr;
    }
    return CatchOutOfMemory([this] { return RegisterTypeLibrary(); });
}

HRESULT ComModule::RegisterTypeLibrary() {
    WidePath path = Widen(path_);
    HeldTypeLib library;
    HRESULT hr = LoadTypeLib(path.text, &library.p);
    if (FAILED(hr)) return hr;
    WidePath directory = path;
    wchar_t* slash = nullptr;
    for (wchar_t* c = directory.text; *c; ++c)
        if (*c == L'\\' || *c == L'/') slash = c;
    if (slash) *slash = 0;
    const ForeignInterfaceKeys foreign(library.p, *libid_);
    if (FAILED(foreign.status())) return foreign.status();
    hr = RegisterTypeLib(library.p, path.text, slash ? directory.text : nullptr);
    const HRESULT restored = foreign.Restore();
    return FAILED(hr) ? hr : restored;
}

HRESULT ComModule::UnregisterServer() {
    for (size_t i = 0; i < count_; ++i) map_[i].updateRegistry(FALSE);
    CatchOutOfMemory([this] {
        UnregisterTypeLibrary();
        return S_OK;
    });
    return S_OK;
}

void ComModule::UnregisterTypeLibrary() {
    // Not every system's automation library has it: looked up at run time.
    typedef HRESULT(WINAPI * UnRegisterTypeLibFunction)(REFGUID, WORD, WORD, LCID, SYSKIND);
    HMODULE automation = GetModuleHandleA("oleaut32.dll");
    const auto unregister =
        automation ? reinterpret_cast<UnRegisterTypeLibFunction>(
                         reinterpret_cast<void*>(GetProcAddress(automation, "UnRegisterTypeLib")))
                   : nullptr;
    if (!unregister) return;
    // Removal reads the file registered under the LIBID (for the version and locale it is given),
    // deletes the interface keys of that file's interfaces, then that locale's entry. A stale or
    // reused entry can name another library's file, whose keys removal would then delete: the
    // step runs only when the library registered there is this one, and protects the interface
    // keys of that library. The version and locale are the module's own library's or, where the
    // module's path cannot be read (unknown, or not held by the ANSI code page), the registered
    // library's.
    TLIBATTR asked;
    bool known = false;
    {
        HeldTypeLib own;
        known = SUCCEEDED(LoadTypeLib(Widen(path_).text, &own.p)) &&
                AttributesIfLibrary(own.p, *libid_, &asked);
    }
    if (!known) {
        HeldTypeLib registered;
        known = SUCCEEDED(LoadRegTypeLib(*libid_, 1, 0, 0x0409, &registered.p)) &&
                AttributesIfLibrary(registered.p, *libid_, &asked);
    }
    if (!known) return;
    // The lookup removal makes.
    HeldTypeLib library;
    if (FAILED(LoadRegTypeLib(*libid_, asked.wMajorVerNum, asked.wMinorVerNum, asked.lcid,
                              &library.p)) ||
        !AttributesIfLibrary(library.p, *libid_))
        return;
    const ForeignInterfaceKeys foreign(library.p, *libid_);
    if (FAILED(foreign.status())) return;  // another library's key would be lost: left registered
    unregister(*libid_, asked.wMajorVerNum, asked.wMinorVerNum, asked.lcid, asked.syskind);
    foreign.Restore();
}

HRESULT ComModule::UpdateRegistryFromResource(UINT id, BOOL registering) {
    return CatchOutOfMemory([&] {
        return RunRegistryScript(instance_, id, registering, {{"MODULE", path_}});
    });
}

HRESULT ComModule::LoadTypeLibrary(ITypeLib** out) {
    if (SUCCEEDED(LoadRegTypeLib(*libid_, 1, 0, 0x0409, out))) return S_OK;
    return LoadTypeLib(Widen(path_).text, out);
}

HRESULT ComModule::GetTypeInfo(REFIID iid, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    EnterCriticalSection(&guard_);
    HRESULT hr = S_OK;
    size_t slot = kTypeInfos;
    for (size_t i = 0; i < kTypeInfos && slot == kTypeInfos; ++i) {
        if (typeInfos_[i] && IsEqualIID(typeInfoIids_[i], iid)) slot = i;
    }
    if (slot == kTypeInfos) {
        for (size_t i = 0; i < kTypeInfos && slot == kTypeInfos; ++i)
            if (!typeInfos_[i]) slot = i;
        ITypeLib* library = nullptr;
        hr = slot == kTypeInfos ? E_OUTOFMEMORY : LoadTypeLibrary(&library);
        if (SUCCEEDED(hr)) {
            hr = library->GetTypeInfoOfGuid(iid, &typeInfos_[slot]);
            if (SUCCEEDED(hr)) typeInfoIids_[slot] = iid;
            library->Release();
        }
    }
    if (SUCCEEDED(hr)) {
        *out = typeInfos_[slot];
        (*out)->AddRef();
    }
    LeaveCriticalSection(&guard_);
    return hr;
}
