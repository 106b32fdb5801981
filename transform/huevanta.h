// CHuevanta: the colour-correction transform. One input and one output surface; each band of
// an execution corrects its rows from sRGB to the profile the system reports for the screen.
// Scripts see it as an effect (IHuevanta) with one stored property, HuevantaThreshold, which
// is persisted and announced through the generation id but changes no pixel.
#pragma once

#include <ocidl.h>
#include <oleidl.h>
#include <windows.h>

#include "HuevantaTransform_h.h"
#include "transform/com/dispatch_impl.h"
#include "transform/dxt/dxt_base.h"
#include "transform/object_safety.h"

class CHuevanta : public CDXBaseNTo1,
                  public DispatchImpl<IHuevanta, &IID_IHuevanta>,
                  public IObjectSafetyImpl,
                  public IPersistStorage,
                  public ISpecifyPropertyPages,
                  public IPersistPropertyBag,
                  public IOleObject {
  public:
    HUEVANTA_DELEGATING_IUNKNOWN

    static HRESULT UpdateRegistry(BOOL registering);

    void* FindInterface(REFIID riid) override;
    HRESULT FinalConstruct() override;
    void FinalRelease() override;

    // IDXEffect
    STDMETHODIMP get_Capabilities(LONG* value) override;
    STDMETHODIMP get_Progress(float* value) override { return GetEffectProgress(value); }
    STDMETHODIMP put_Progress(float value) override { return PutEffectProgress(value); }
    STDMETHODIMP get_StepResolution(float* value) override {
        return GetEffectStepResolution(value);
    }
    STDMETHODIMP get_Duration(float* value) override { return GetEffectDuration(value); }
    STDMETHODIMP put_Duration(float value) override { return PutEffectDuration(value); }
    // IHuevanta
    STDMETHODIMP get_HuevantaThreshold(SHORT* value) override;
    STDMETHODIMP put_HuevantaThreshold(SHORT value) override;

    // IPersist (of both persistence interfaces)
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    // IPersistStorage: through stream persistence, which only an aggregating object can give.
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP InitNew(IStorage* storage) override;
    STDMETHODIMP Load(IStorage* storage) override;
    STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage* storage) override;
    STDMETHODIMP HandsOffStorage() override;
    // IPersistPropertyBag
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;
    // IOleObject: keeps the client site and names the class; the rest is answered as for any
    // transform, which has no verbs, moniker, data or extent of its own.
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override { return S_OK; }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP Unadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  protected:
    HRESULT OnSetup(DWORD flags) override;
    HRESULT WorkProc(const CDXTWorkInfoNTo1& info, BOOL* continueFlag) override;

  private:
    IPersistStreamInit* OuterStreamPersistence();

    BYTE threshold_ = 255;
    SharedReference<IOleClientSite> clientSite_;
};
