// CHuevantaPP: the property page of the transform, one edit field (dialog 106) in which a
// user reads and changes HuevantaThreshold of the objects a property frame has selected.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include "transform/com/com_object.h"

class CHuevantaPP : public ObjectRoot, public IPropertyPage {
  public:
    CHuevantaPP();

    HUEVANTA_DELEGATING_IUNKNOWN

    // The dialog holds the page: when a release leaves the dialog the only holder, the dialog
    // closes (at once on its own thread, through a posted request on another).
    ULONG InnerRelease() override;

    static HRESULT UpdateRegistry(BOOL registering);

    void* FindInterface(REFIID riid) override;
    HRESULT FinalConstruct() override;
    void FinalRelease() override;

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDirectory) override;
    STDMETHODIMP TranslateAccelerator(MSG* message) override;

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result, DWORD mapId);
    LRESULT OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnThresholdChange(WORD code, WORD id, HWND control, BOOL& handled);
    // Marks the page dirty (or clean); becoming dirty tells the page site.
    void SetDirty(BOOL dirty);

  private:
    struct DialogStart;
    struct DialogHold;
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND Dialog();

    // The dialog, set and cleared under the object lock by the dialog's thread (the dialog
    // holds a reference to the page from WM_INITDIALOG to WM_NCDESTROY, in its DialogHold).
    HWND m_hWnd = nullptr;
    SharedReference<IPropertyPageSite> site_;
    SharedReferenceList<IUnknown> objects_;
    BOOL dirty_ = FALSE;
    UINT titleId_, helpFileId_, docStringId_;
    DWORD helpContext_ = 0;
};
