// The base of a transform with one input and one output: Setup takes the surfaces and calls
// OnSetup; Execute runs through ExecuteInBands (band_execution.h), which under the object lock
// splits the output into bands and calls WorkProc for each, up to four at once on threads of
// their own, a single band on the caller's thread. It holds the generation id, the effect
// properties (Progress, Duration, StepResolution), the blend flag, the lock time-out and the site;
// RegisterTransform runs a class's registry script and records its image-transform category.
#pragma once

#include <comcat.h>
#include <ocidl.h>
#include <windows.h>

#include "transform/com/com_object.h"
#include "transform/dxt/band_execution.h"
#include "transform/dxt/dxtrans.h"

struct CDXTWorkInfoNTo1 {
    DXBNDS DoBnds;      // the band's rows in the input
    DXBNDS OutputBnds;  // the matching rows in the output
};

class CDXBaseNTo1 : public ObjectRoot,
                    public IDXTransform,
                    public IDXSurfacePick,
                    public IObjectWithSite,
                    public IDXBandSettings {
  public:
    CDXBaseNTo1();
    ~CDXBaseNTo1() override;

    // IDXBaseObject
    STDMETHODIMP GetGenerationId(ULONG* id) override;
    STDMETHODIMP IncrementGenerationId(BOOL refresh) override;
    STDMETHODIMP GetObjectSize(ULONG* size) override;
    // IDXTransform
    STDMETHODIMP Setup(IUnknown* const* inputs, ULONG inputCount, IUnknown* const* outputs,
                       ULONG outputCount, DWORD flags) override;
    STDMETHODIMP Execute(const GUID* request, const DXBNDS* clip, const DXVEC* placement) override;
    STDMETHODIMP SetMiscFlags(DWORD flags) override;
    STDMETHODIMP GetMiscFlags(DWORD* flags) override;
    // IDXSurfacePick
    STDMETHODIMP PointPick(const DXVEC* point, ULONG* input, DXVEC* inputPoint) override;
    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) override;
    STDMETHODIMP GetSite(REFIID riid, void** site) override;
    // IDXBandSettings
    STDMETHODIMP SetMaxBands(ULONG bands) override;
    STDMETHODIMP GetMaxBands(ULONG* bands) override;

    // Registers (or removes) clsid: registry script scriptId of the module, then the
    // implemented categories through the system's component-categories manager.
    static HRESULT RegisterTransform(REFCLSID clsid, UINT scriptId, ULONG implementedCount,
                                     const CATID* implemented, ULONG requiredCount,
                                     const CATID* required, BOOL registering);

  protected:
    // The effect properties that a derived class's IDXEffect hands on.
    HRESULT GetEffectProgress(float* progress);
    HRESULT PutEffectProgress(float progress);
    HRESULT GetEffectStepResolution(float* step);
    HRESULT GetEffectDuration(float* duration);
    HRESULT PutEffectDuration(float duration);

    virtual HRESULT OnSetup(DWORD flags);
    virtual HRESULT WorkProc(const CDXTWorkInfoNTo1& info, BOOL* continueFlag) = 0;

    IDXSurface* InputSurface(ULONG index = 0) const { return index == 0 ? input_ : nullptr; }
    IDXSurface* OutputSurface() const { return output_; }
    DXSAMPLEFORMAT OutputSampleFormat() const { return outputFormat_; }
    // The host asked to blend with the output, and the input can be transparent.
    BOOL DoOver() const { return doOver_; }
    ULONG LockTimeOut() const { return lockTimeOut_; }

    // The base's interface map.
    void* FindBaseInterface(REFIID riid);

    ULONG m_dwGenerationId = 1;

  private:
    static int32_t ReadSettings(void* context, ExecutionSettings* settings);
    static int32_t RunBand(void* context, const WorkBand& band, const int32_t* continueFlag);
    void ReleaseSurfaces();

    IDXSurface* input_ = nullptr;
    IDXSurface* output_ = nullptr;
    DXSAMPLEFORMAT inputFormat_ = 0, outputFormat_ = 0;
    BOOL doOver_ = FALSE;
    DWORD miscFlags_ = 0;
    ULONG lockTimeOut_ = kDefaultLockTimeOut;
    ULONG maxBands_;
    float progress_ = 0.0f, duration_ = 1.0f, stepResolution_ = 0.0f;
    SharedReference<IUnknown> site_;
};
