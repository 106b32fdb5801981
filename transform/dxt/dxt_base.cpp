/*
 * Implements the shared COM side of a transform with one input and one output surface. Setup
 * queries both surfaces and their formats under the object lock and swaps them in only when all
 * succeed. Execute passes ReadSettings and RunBand, with this object as context, to
 * ExecuteInBands. ExecuteInBands holds the same lock for the whole run and calls WorkProc once per
 * band on Win32 threads. Setters that change what is drawn take the lock and raise
 * m_dwGenerationId; getters check the out pointer and copy the field out.
 */
#include "transform/dxt/dxt_base.h"

#include <comcat.h>

#include <new>

#include "transform/com/com_module.h"

namespace {

// Bands on Win32 threads; Join waits for the thread's end and closes its handle.
class Win32TaskThreads : public TaskThreads {
  public:
    // The thread owns the Call block once CreateThread succeeds. On failure the block is deleted
    // here, and the null handle makes RunBands run the band on the caller's thread.
    void* Start(void (*routine)(void*), void* argument) override {
        Call* call = new (std::nothrow) Call{routine, argument};
        if (!call) return nullptr;
        DWORD id;
        HANDLE thread = CreateThread(nullptr, 0, Trampoline, call, 0, &id);
        if (!thread) delete call;
        return thread;
    }
    void Join(void* thread) override {
        WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
        CloseHandle(static_cast<HANDLE>(thread));
    }

  private:
    struct Call {
        void (*routine)(void*);
        void* argument;
    };
    // Copies the call out before freeing its block, so the block is freed whatever the routine
    // then does.
    static DWORD WINAPI Trampoline(void* argument) {
        const Call call = *static_cast<Call*>(argument);
        delete static_cast<Call*>(argument);
        call.routine(call.argument);
        return 0;
    }
};

// Writable out locations: a pointer that cannot take size bytes is refused.
bool Writable(void* p, UINT_PTR size) { return p && !IsBadWritePtr(p, size); }

// A report of zero processors is taken as one, so maxBands_ starts at 1 or more.
ULONG ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

}  // namespace

// Bands start at the processor count capped at kMaxImageBands: 8 processors give 4, 2 give 2.
CDXBaseNTo1::CDXBaseNTo1() {
    const ULONG processors = ProcessorCount();
    maxBands_ = processors < kMaxImageBands ? processors : kMaxImageBands;
}

CDXBaseNTo1::~CDXBaseNTo1() { ReleaseSurfaces(); }

// Each match is cast to its own base so the caller gets that interface's address within the
// object; any other IID gives null.
void* CDXBaseNTo1::FindBaseInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IDXTransform)) return static_cast<IDXTransform*>(this);
    if (IsEqualIID(riid, IID_IDXBaseObject)) return static_cast<IDXBaseObject*>(this);
    if (IsEqualIID(riid, IID_IObjectWithSite)) return static_cast<IObjectWithSite*>(this);
    if (IsEqualIID(riid, IID_IDXSurfacePick)) return static_cast<IDXSurfacePick*>(this);
    if (IsEqualIID(riid, IID_IDXBandSettings)) return static_cast<IDXBandSettings*>(this);
    return nullptr;
}

STDMETHODIMP CDXBaseNTo1::GetGenerationId(ULONG* id) {
    if (!Writable(id, sizeof *id)) return E_POINTER;
    *id = m_dwGenerationId;
    return S_OK;
}

STDMETHODIMP CDXBaseNTo1::IncrementGenerationId(BOOL) {
    ObjectLockHolder hold(*this);
    ++m_dwGenerationId;
    return S_OK;
}

STDMETHODIMP CDXBaseNTo1::GetObjectSize(ULONG* size) {
    if (!Writable(size, sizeof *size)) return E_POINTER;
    *size = sizeof *this;
    return S_OK;
}

// Resets the formats and doOver_ along with the surfaces, so no blend setting outlives them; used
// by the destructor and by Setup.
void CDXBaseNTo1::ReleaseSurfaces() {
    if (input_) input_->Release();
    if (output_) output_->Release();
    input_ = output_ = nullptr;
    inputFormat_ = outputFormat_ = 0;
    doOver_ = FALSE;
}

STDMETHODIMP CDXBaseNTo1::Setup(IUnknown* const* inputs, ULONG inputCount, IUnknown* const* outputs,
                                ULONG outputCount, DWORD flags) {
    ObjectLockHolder hold(*this);
    // Zero inputs and zero outputs tear the setup down, which still counts as a change.
    if (inputCount == 0 && outputCount == 0) {
        ReleaseSurfaces();
        ++m_dwGenerationId;
        return S_OK;
    }
    if (inputCount != 1 || outputCount != 1 || !inputs || !outputs || !inputs[0] || !outputs[0])
        return E_INVALIDARG;
    // Both interfaces and both formats are gathered before the current surfaces are touched, so a
    // failure here releases only the new references and leaves the old setup in place.
    IDXSurface* input = nullptr;
    IDXSurface* output = nullptr;
    HRESULT hr = inputs[0]->QueryInterface(IID_IDXSurface, reinterpret_cast<void**>(&input));
    if (SUCCEEDED(hr))
        hr = outputs[0]->QueryInterface(IID_IDXSurface, reinterpret_cast<void**>(&output));
    DXSAMPLEFORMAT inputFormat = 0, outputFormat = 0;
    if (SUCCEEDED(hr)) hr = input->GetPixelFormat(&inputFormat);
    if (SUCCEEDED(hr)) hr = output->GetPixelFormat(&outputFormat);
    if (FAILED(hr)) {
        if (input) input->Release();
        if (output) output->Release();
        return hr;
    }
    ReleaseSurfaces();
    input_ = input, output_ = output;
    inputFormat_ = inputFormat, outputFormat_ = outputFormat;
    // Blending with the output is on only when the flag asks for it and the input format has
    // transparency or translucency.
    doOver_ = (miscFlags_ & DXTMF_BLEND_WITH_OUTPUT) &&
              (inputFormat & (DXPF_TRANSPARENCY | DXPF_TRANSLUCENCY));
    ++m_dwGenerationId;
    hr = OnSetup(flags);
    // A failed OnSetup leaves the object with no surfaces at all, not with the earlier ones.
    if (FAILED(hr)) ReleaseSurfaces();
    return hr;
}

HRESULT CDXBaseNTo1::OnSetup(DWORD) { return S_OK; }

// Adapts one band to WorkProc's work info, with the input and output rows as ExecuteInBands placed
// them.
int32_t CDXBaseNTo1::RunBand(void* context, const WorkBand& band, const int32_t* continueFlag) {
    const CDXTWorkInfoNTo1 info = {band.DoBnds, band.OutputBnds};
    // The flag belongs to the band and is never written by the work routine.
    return static_cast<CDXBaseNTo1*>(context)->WorkProc(info, const_cast<BOOL*>(continueFlag));
}

// Runs under the lock ExecuteInBands holds, so the surfaces and maxBands_ cannot change mid-read.
// Before Setup it gives E_UNEXPECTED, which ends Execute before any band runs.
int32_t CDXBaseNTo1::ReadSettings(void* context, ExecutionSettings* settings) {
    const CDXBaseNTo1* base = static_cast<CDXBaseNTo1*>(context);
    if (!base->input_ || !base->output_) return E_UNEXPECTED;
    settings->maxBands = base->maxBands_;
    HRESULT hr = base->input_->GetBounds(&settings->input);
    if (SUCCEEDED(hr)) hr = base->output_->GetBounds(&settings->output);
    return hr;
}

// The GUID argument is ignored. The thread object lives on this stack, which lasts until every
// band thread has been joined.
STDMETHODIMP CDXBaseNTo1::Execute(const GUID*, const DXBNDS* clip, const DXVEC* placement) {
    Win32TaskThreads threads;
    return HRESULT(ExecuteInBands(*this, clip, placement, &threads, ReadSettings, RunBand, this));
}

STDMETHODIMP CDXBaseNTo1::SetMiscFlags(DWORD flags) {
    ObjectLockHolder hold(*this);
    // Only a real change raises the generation; doOver_ is worked out again against the current
    // input format.
    if (flags != miscFlags_) {
        miscFlags_ = flags;
        doOver_ = (miscFlags_ & DXTMF_BLEND_WITH_OUTPUT) &&
                  (inputFormat_ & (DXPF_TRANSPARENCY | DXPF_TRANSLUCENCY));
        ++m_dwGenerationId;
    }
    return S_OK;
}

STDMETHODIMP CDXBaseNTo1::GetMiscFlags(DWORD* flags) {
    if (!Writable(flags, sizeof *flags)) return E_POINTER;
    *flags = miscFlags_;
    return S_OK;
}

// Out pointers are checked before the lock is taken. A point inside the input's half-open bounds
// maps to input 0 at the same coordinates: with left 0 and right 100, x = 99 is picked, and x =
// 100 gives S_FALSE with the outputs untouched.
STDMETHODIMP CDXBaseNTo1::PointPick(const DXVEC* point, ULONG* input, DXVEC* inputPoint) {
    if (!point || !Writable(input, sizeof *input) || !Writable(inputPoint, sizeof *inputPoint))
        return E_POINTER;
    ObjectLockHolder hold(*this);
    DXBNDS bounds;
    if (!input_ || FAILED(input_->GetBounds(&bounds))) return E_UNEXPECTED;
    if (point->x < bounds.left || point->x >= bounds.right || point->y < bounds.top ||
        point->y >= bounds.bottom)
        return S_FALSE;
    *input = 0;
    *inputPoint = *point;
    return S_OK;
}

STDMETHODIMP CDXBaseNTo1::SetSite(IUnknown* site) {
    site_.Set(*this, site);
    return S_OK;
}

STDMETHODIMP CDXBaseNTo1::GetSite(REFIID riid, void** site) {
    if (!site) return E_POINTER;
    *site = nullptr;
    // Get hands back a reference of its own, released once QueryInterface has taken the one
    // returned. With no site, *site stays null and the result is E_FAIL.
    IUnknown* held = site_.Get(*this);
    if (!held) return E_FAIL;
    const HRESULT hr = held->QueryInterface(riid, site);
    held->Release();
    return hr;
}

STDMETHODIMP CDXBaseNTo1::SetMaxBands(ULONG bands) {
    // The range check needs no lock; values outside 1 to kMaxImageBands are refused.
    if (bands < 1 || bands > kMaxImageBands) return E_INVALIDARG;
    ObjectLockHolder hold(*this);
    maxBands_ = bands;
    return S_OK;
}

STDMETHODIMP CDXBaseNTo1::GetMaxBands(ULONG* bands) {
    if (!Writable(bands, sizeof *bands)) return E_POINTER;
    *bands = maxBands_;
    return S_OK;
}

HRESULT CDXBaseNTo1::GetEffectProgress(float* progress) {
    if (!Writable(progress, sizeof *progress)) return E_POINTER;
    *progress = progress_;
    return S_OK;
}

HRESULT CDXBaseNTo1::PutEffectProgress(float progress) {
    // Written as a negated range test so that NaN is refused too.
    if (!(progress >= 0.0f && progress <= 1.0f)) return E_INVALIDARG;
    ObjectLockHolder hold(*this);
    progress_ = progress;
    ++m_dwGenerationId;
    return S_OK;
}

HRESULT CDXBaseNTo1::GetEffectStepResolution(float* step) {
    if (!Writable(step, sizeof *step)) return E_POINTER;
    *step = stepResolution_;
    return S_OK;
}

HRESULT CDXBaseNTo1::GetEffectDuration(float* duration) {
    if (!Writable(duration, sizeof *duration)) return E_POINTER;
    *duration = duration_;
    return S_OK;
}

HRESULT CDXBaseNTo1::PutEffectDuration(float duration) {
    // Zero, negatives and NaN are refused.
    if (!(duration > 0.0f)) return E_INVALIDARG;
    StoreSetting(*this, &duration_, duration, &m_dwGenerationId);
    return S_OK;
}

HRESULT CDXBaseNTo1::RegisterTransform(REFCLSID clsid, UINT scriptId, ULONG implementedCount,
                                       const CATID* implemented, ULONG requiredCount,
                                       const CATID* required, BOOL registering) {
    ICatRegister* categories = nullptr;
    // Unregistering removes the categories before running the registry script, ignores every
    // failure and always returns S_OK.
    if (!registering) {
        if (SUCCEEDED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr,
                                       CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                       reinterpret_cast<void**>(&categories)))) {
            if (implementedCount)
                categories->UnRegisterClassImplCategories(clsid, implementedCount,
                                                          const_cast<CATID*>(implemented));
            if (requiredCount)
                categories->UnRegisterClassReqCategories(clsid, requiredCount,
                                                         const_cast<CATID*>(required));
            categories->Release();
        }
        g_module.UpdateRegistryFromResource(scriptId, FALSE);
        return S_OK;
    }
    // Registering runs the script first and stops if it fails. A failure to reach or update the
    // category manager does not change the result.
    const HRESULT hr = g_module.UpdateRegistryFromResource(scriptId, TRUE);
    if (FAILED(hr)) return hr;
    if (SUCCEEDED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICatRegister, reinterpret_cast<void**>(&categories)))) {
        if (implementedCount)
            categories->RegisterClassImplCategories(clsid, implementedCount,
                                                    const_cast<CATID*>(implemented));
        if (requiredCount)
            categories->RegisterClassReqCategories(clsid, requiredCount,
                                                   const_cast<CATID*>(required));
        categories->Release();
    }
    return hr;
}
