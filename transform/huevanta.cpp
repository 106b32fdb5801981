#include "transform/huevanta.h"

#include <olectl.h>

#include "transform/correction/correction.h"
#include "transform/correction/display_profile.h"
#include "transform/correction/floating_point_scope.h"
#include "transform/correction/row_correction.h"
#include "transform/resource.h"
#include "transform/work_band.h"

namespace {

const wchar_t kThresholdName[] = L"HuevantaThreshold";
constexpr DISPID kThresholdDispid = 1;

bool Writable(void* p, UINT_PTR size) { return p && !IsBadWritePtr(p, size); }

// Which instruction set corrects the rows, for the debugger output.
const char* RowKernelTrace(RowKernel kernel) {
    switch (kernel) {
        case RowKernel::Sse2:
            return "Row kernel: SSE2\n";
        case RowKernel::Avx2:
            return "Row kernel: AVX2\n";
        case RowKernel::Avx512:
            return "Row kernel: AVX-512\n";
        default:
            return "Row kernel: scalar\n";
    }
}

}  // namespace

HRESULT CHuevanta::UpdateRegistry(BOOL registering) {
    return RegisterTransform(CLSID_Huevanta, IDR_HUEVANTA, 1, &CATID_DXImageTransform, 0, nullptr,
                             registering);
}

void* CHuevanta::FindInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IHuevanta)) return static_cast<IHuevanta*>(this);
    if (IsEqualIID(riid, IID_IDispatch))
        return static_cast<IDispatch*>(static_cast<IHuevanta*>(this));
    if (IsEqualIID(riid, IID_IDXEffect))
        return static_cast<IDXEffect*>(static_cast<IHuevanta*>(this));
    // Answers before the base's object safety, which is never reached.
    if (IsEqualIID(riid, IID_IObjectSafety)) return static_cast<IObjectSafety*>(this);
    if (IsEqualIID(riid, IID_IPersistStorage)) return static_cast<IPersistStorage*>(this);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return static_cast<ISpecifyPropertyPages*>(this);
    if (IsEqualIID(riid, IID_IPersistPropertyBag)) return static_cast<IPersistPropertyBag*>(this);
    if (IsEqualIID(riid, IID_IOleObject)) return static_cast<IOleObject*>(this);
    return FindBaseInterface(riid);
}

HRESULT CHuevanta::FinalConstruct() { return AggregateFreeThreadedMarshaler(); }

void CHuevanta::FinalRelease() {
    ReleaseFreeThreadedMarshaler();
    clientSite_.Set(*this, nullptr);
}

STDMETHODIMP CHuevanta::get_Capabilities(LONG* value) {
    if (!Writable(value, sizeof *value)) return E_POINTER;
    *value = 0;
    return S_OK;
}

STDMETHODIMP CHuevanta::get_HuevantaThreshold(SHORT* value) {
    if (!Writable(value, sizeof *value)) return E_POINTER;
    *value = SHORT(threshold_);
    return S_OK;
}

STDMETHODIMP CHuevanta::put_HuevantaThreshold(SHORT value) {
    if (value < 0 || value > 255) return E_INVALIDARG;
    StoreSetting(*this, &threshold_, BYTE(value), &m_dwGenerationId);
    return S_OK;
}

HRESULT CHuevanta::OnSetup(DWORD) {
    OutputDebugStringA("OnSetup invoked\n");
    DXBNDS bounds;
    const HRESULT hr = InputSurface(0)->GetBounds(&bounds);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CHuevanta::WorkProc(const CDXTWorkInfoNTo1& info, BOOL* continueFlag) {
    // The host's floating-point state may be anything; ours holds for the whole call, tables
    // and rows, and the host's comes back on every path.
    FloatingPointScope arithmetic;
    OutputDebugStringA("WorkProc invoked\n");
    IDXARGBReadPtr* in = nullptr;
    HRESULT hr =
        InputSurface(0)->LockSurface(&info.DoBnds, LockTimeOut(), DXLOCKF_READ, IID_IDXARGBReadPtr,
                                     reinterpret_cast<void**>(&in), nullptr);
    if (FAILED(hr)) return hr;
    IDXARGBReadWritePtr* out = nullptr;
    hr = OutputSurface()->LockSurface(&info.OutputBnds, LockTimeOut(), DXLOCKF_READWRITE,
                                      IID_IDXARGBReadWritePtr, reinterpret_cast<void**>(&out),
                                      nullptr);
    if (FAILED(hr)) {
        in->Release();
        return hr;
    }
    OutputDebugStringA("Locked input and output surfaces\n");

    CorrectionState state;
    const bool correct = LoadDisplayProfile(&state);
    if (correct && state.rowTables) OutputDebugStringA(RowKernelTrace(ChosenRowKernel()));
    const bool done =
        CorrectBandRows(in, out, ULONG(info.DoBnds.Width()), ULONG(info.DoBnds.Height()),
                        continueFlag, DoOver() != FALSE, OutputSampleFormat(), &state, correct);
    ReleaseCorrectionTables(&state);
    OutputDebugStringA("leaving WorkProc\n");
    out->Release();
    in->Release();
    return done ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CHuevanta::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_Huevanta;
    return S_OK;
}

IPersistStreamInit* CHuevanta::OuterStreamPersistence() {
    IPersistStreamInit* stream = nullptr;
    if (FAILED(ControllingUnknown()->QueryInterface(IID_IPersistStreamInit,
                                                    reinterpret_cast<void**>(&stream))))
        return nullptr;
    return stream;
}

STDMETHODIMP CHuevanta::IsDirty() {
    IPersistStreamInit* stream = OuterStreamPersistence();
    if (!stream) return E_FAIL;
    const HRESULT hr = stream->IsDirty();
    stream->Release();
    return hr;
}

STDMETHODIMP CHuevanta::InitNew(IStorage*) {
    IPersistStreamInit* stream = OuterStreamPersistence();
    if (!stream) return E_FAIL;
    const HRESULT hr = stream->InitNew();
    stream->Release();
    return hr;
}

STDMETHODIMP CHuevanta::Load(IStorage* storage) {
    IPersistStreamInit* persistence = OuterStreamPersistence();
    if (!persistence) return E_FAIL;
    IStream* contents = nullptr;
    HRESULT hr = storage ? storage->OpenStream(L"Contents", nullptr,
                                               STGM_DIRECT | STGM_SHARE_EXCLUSIVE, 0, &contents)
                         : E_POINTER;
    if (SUCCEEDED(hr)) {
        hr = persistence->Load(contents);
        contents->Release();
    }
    persistence->Release();
    return hr;
}

STDMETHODIMP CHuevanta::Save(IStorage* storage, BOOL) {
    IPersistStreamInit* persistence = OuterStreamPersistence();
    if (!persistence) return E_FAIL;
    IStream* contents = nullptr;
    HRESULT hr =
        storage ? storage->CreateStream(
                      L"Contents", STGM_DIRECT | STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_WRITE, 0,
                      0, &contents)
                : E_POINTER;
    if (SUCCEEDED(hr)) {
        hr = persistence->Save(contents, TRUE);
        contents->Release();
    }
    persistence->Release();
    return hr;
}

STDMETHODIMP CHuevanta::SaveCompleted(IStorage*) { return S_OK; }
STDMETHODIMP CHuevanta::HandsOffStorage() { return S_OK; }

STDMETHODIMP CHuevanta::InitNew() { return S_OK; }

STDMETHODIMP CHuevanta::Load(IPropertyBag* bag, IErrorLog* log) {
    if (!bag) return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    // A bag without the property (E_INVALIDARG: no value of that name) leaves the threshold as it
    // is; any other failure of the bag is the load's.
    const HRESULT read = bag->Read(kThresholdName, &value, log);
    if (read == E_INVALIDARG) return S_OK;
    if (FAILED(read)) return read;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS parameters = {&value, &put, 1, 1};
    const HRESULT hr = static_cast<IHuevanta*>(this)->Invoke(
        kThresholdDispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &parameters, nullptr,
        nullptr, nullptr);
    VariantClear(&value);
    return FAILED(hr) ? E_FAIL : S_OK;
}

STDMETHODIMP CHuevanta::Save(IPropertyBag* bag, BOOL, BOOL) {
    if (!bag) return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    HRESULT hr = static_cast<IHuevanta*>(this)->Invoke(kThresholdDispid, IID_NULL,
                                                       LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                                       &none, &value, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = bag->Write(kThresholdName, &value);
    VariantClear(&value);
    return hr;
}

STDMETHODIMP CHuevanta::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_HuevantaPP;
    pages->cElems = 1;
    return S_OK;
}

STDMETHODIMP CHuevanta::SetClientSite(IOleClientSite* site) {
    clientSite_.Set(*this, site);
    return S_OK;
}

STDMETHODIMP CHuevanta::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = clientSite_.Get(*this);
    return S_OK;
}

STDMETHODIMP CHuevanta::EnumVerbs(IEnumOLEVERB** verbs) {
    return OleRegEnumVerbs(CLSID_Huevanta, verbs);
}

STDMETHODIMP CHuevanta::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_Huevanta;
    return S_OK;
}

STDMETHODIMP CHuevanta::GetUserType(DWORD form, LPOLESTR* type) {
    return OleRegGetUserType(CLSID_Huevanta, form, type);
}

STDMETHODIMP CHuevanta::GetMiscStatus(DWORD aspect, DWORD* status) {
    return OleRegGetMiscStatus(CLSID_Huevanta, aspect, status);
}
