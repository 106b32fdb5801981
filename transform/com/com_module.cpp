#include "transform/com/com_module.h"

#include <string>
#include <vector>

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

std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::vector<wchar_t> wide(n);
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    return std::wstring(wide.data());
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
    if (n == 0 || n >= MAX_PATH) path_[0] = 0;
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
    for (size_t i = 0; i < count_; ++i) {
        const HRESULT hr = map_[i].updateRegistry(TRUE);
        if (FAILED(hr)) return hr;
    }
    const std::wstring path = Widen(path_);
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLib(path.c_str(), &library);
    if (FAILED(hr)) return hr;
    std::wstring directory = path;
    const size_t slash = directory.find_last_of(L"\\/");
    directory.resize(slash == std::wstring::npos ? 0 : slash);
    hr = RegisterTypeLib(library, const_cast<wchar_t*>(path.c_str()),
                         directory.empty() ? nullptr : const_cast<wchar_t*>(directory.c_str()));
    library->Release();
    return hr;
}

HRESULT ComModule::UnregisterServer() {
    for (size_t i = 0; i < count_; ++i) map_[i].updateRegistry(FALSE);
    // Not every system's automation library has it: looked up at run time.
    typedef HRESULT(WINAPI * UnRegisterTypeLibFunction)(REFGUID, WORD, WORD, LCID, SYSKIND);
    HMODULE automation = GetModuleHandleA("oleaut32.dll");
    const auto unregister =
        automation ? reinterpret_cast<UnRegisterTypeLibFunction>(
                         reinterpret_cast<void*>(GetProcAddress(automation, "UnRegisterTypeLib")))
                   : nullptr;
    if (unregister) {
        GUID libid = *libid_;
        WORD major = 1, minor = 0;
        LCID lcid = 0x0409;
        SYSKIND kind = SYS_WIN32;
        ITypeLib* library = nullptr;
        if (SUCCEEDED(LoadTypeLib(Widen(path_).c_str(), &library))) {
            TLIBATTR* attributes = nullptr;
            if (SUCCEEDED(library->GetLibAttr(&attributes))) {
                libid = attributes->guid;
                major = attributes->wMajorVerNum, minor = attributes->wMinorVerNum;
                lcid = attributes->lcid, kind = attributes->syskind;
                library->ReleaseTLibAttr(attributes);
            }
            library->Release();
        }
        unregister(libid, major, minor, lcid, kind);
    }
    return S_OK;
}

HRESULT ComModule::UpdateRegistryFromResource(UINT id, BOOL registering) {
    return RunRegistryScript(instance_, id, registering, {{"MODULE", path_}});
}

HRESULT ComModule::LoadTypeLibrary(ITypeLib** out) {
    if (SUCCEEDED(LoadRegTypeLib(*libid_, 1, 0, 0x0409, out))) return S_OK;
    return LoadTypeLib(Widen(path_).c_str(), out);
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
