#include "transform/huevantapp.h"

#include <cstdio>
#include <cstdlib>

#include "HuevantaTransform_h.h"
#include "transform/com/com_module.h"
#include "transform/resource.h"

namespace {

// Asks the dialog to destroy itself: its page was let go of on another thread.
constexpr UINT kCloseDialog = WM_APP + 1;

// A string of the string table as task memory for the caller, or null.
LPOLESTR LoadTaskString(UINT id) {
    char text[256];
    const int length = LoadStringA(g_module.instance(), id, text, sizeof text);
    if (length <= 0) return nullptr;
    const int wide = MultiByteToWideChar(CP_ACP, 0, text, length + 1, nullptr, 0);
    LPOLESTR out = static_cast<LPOLESTR>(CoTaskMemAlloc(wide * sizeof(WCHAR)));
    if (out) MultiByteToWideChar(CP_ACP, 0, text, length + 1, out, wide);
    return out;
}

// The dialog template's size in pixels, from its dialog units and its font's average
// character size on the screen.
SIZE DialogSize(UINT id) {
    SIZE size = {0, 0};
    HRSRC found = FindResourceA(g_module.instance(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
    HGLOBAL loaded = found ? LoadResource(g_module.instance(), found) : nullptr;
    const DLGTEMPLATE* dialog =
        loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
    if (!dialog || SizeofResource(g_module.instance(), found) < sizeof(DLGTEMPLATE)) return size;
    HDC screen = GetDC(nullptr);
    if (!screen) return size;
    HFONT font = CreateFontA(-MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                             0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
    HGDIOBJ previous = font ? SelectObject(screen, font) : nullptr;
    TEXTMETRICA metrics;
    SIZE letters;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsA(screen, &metrics) &&
        GetTextExtentPoint32A(screen, kAlphabet, 52, &letters)) {
        const int baseX = (letters.cx / 26 + 1) / 2, baseY = metrics.tmHeight;
        size.cx = MulDiv(dialog->cx, baseX, 4);
        size.cy = MulDiv(dialog->cy, baseY, 8);
    }
    if (previous) SelectObject(screen, previous);
    if (font) DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return size;
}

}  // namespace

// What Activate hands its dialog: the page, and the dialog's answer when it cannot start.
struct CHuevantaPP::DialogStart {
    CHuevantaPP* page;
    HRESULT result;
};

// A dialog's own hold on its page, from WM_INITDIALOG to WM_NCDESTROY: the messages of the
// dialog being handled, and whether the dialog ended inside one of them, in which case the
// page is let go of when the outermost returns. Each dialog has its own, so that no dialog's
// release is lost to another's, on the same thread or another.
struct CHuevantaPP::DialogHold {
    CHuevantaPP* page;
    int depth;
    bool ended;
};

CHuevantaPP::CHuevantaPP()
    : titleId_(IDS_TITLEHuevantaPP),
      helpFileId_(IDS_HELPFILEHuevantaPP),
      docStringId_(IDS_DOCSTRINGHuevantaPP) {}

ULONG CHuevantaPP::InnerRelease() {
    // Read while this reference still holds the page: after the count drops another thread may
    // free it.
    const HWND dialog = Dialog();
    const ULONG left = ObjectRoot::InnerRelease();
    if (left == 1 && dialog) {
        if (GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId())
            DestroyWindow(dialog);
        else  // DestroyWindow fails for another thread's window
            PostMessageA(dialog, kCloseDialog, 0, 0);
    }
    return left;
}

HWND CHuevantaPP::Dialog() {
    ObjectLockHolder hold(*this);
    return m_hWnd;
}

HRESULT CHuevantaPP::UpdateRegistry(BOOL registering) {
    return g_module.UpdateRegistryFromResource(IDR_HUEVANTAPP, registering);
}

void* CHuevantaPP::FindInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IPropertyPage)) return static_cast<IPropertyPage*>(this);
    return nullptr;
}

HRESULT CHuevantaPP::FinalConstruct() { return AggregateFreeThreadedMarshaler(); }

void CHuevantaPP::FinalRelease() { ReleaseFreeThreadedMarshaler(); }

STDMETHODIMP CHuevantaPP::SetPageSite(IPropertyPageSite* site) {
    site_.Set(*this, site);
    return S_OK;
}

STDMETHODIMP CHuevantaPP::SetObjects(ULONG count, IUnknown** objects) {
    if (count && !objects) return E_POINTER;
    return objects_.Set(*this, count, objects) ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CHuevantaPP::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (m_hWnd) return E_UNEXPECTED;
    DialogStart start = {this, S_OK};
    const HWND dialog = CreateDialogParamA(g_module.instance(), MAKEINTRESOURCEA(IDD_HUEVANTAPP),
                                           parent, DialogProc, reinterpret_cast<LPARAM>(&start));
    if (FAILED(start.result)) return start.result;  // the dialog destroyed itself
    if (!dialog)
        return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE);
    if (rect) Move(rect);
    return S_OK;
}

STDMETHODIMP CHuevantaPP::Deactivate() {
    if (!m_hWnd) return E_UNEXPECTED;
    DestroyWindow(m_hWnd);  // its WM_NCDESTROY clears m_hWnd
    return S_OK;
}

STDMETHODIMP CHuevantaPP::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    info->cb = sizeof *info;
    info->pszTitle = LoadTaskString(titleId_);
    info->size = DialogSize(IDD_HUEVANTAPP);
    info->pszDocString = LoadTaskString(docStringId_);
    info->pszHelpFile = LoadTaskString(helpFileId_);
    info->dwHelpContext = helpContext_;
    return S_OK;
}

STDMETHODIMP CHuevantaPP::Show(UINT command) {
    if (!m_hWnd) return E_UNEXPECTED;
    ShowWindow(m_hWnd, command);
    return S_OK;
}

STDMETHODIMP CHuevantaPP::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!m_hWnd) return E_UNEXPECTED;
    MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               TRUE);
    return S_OK;
}

STDMETHODIMP CHuevantaPP::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

STDMETHODIMP CHuevantaPP::Apply() {
    OutputDebugStringA("CHuevantaPP::Apply\n");
    // The field is read and the objects written with no lock held: Apply may come on any
    // thread, the field's window belongs to the dialog's thread, which may be waiting for this
    // lock, and a write waits for the object's running execution.
    const HWND dialog = Dialog();
    // Without its dialog the page holds no value to apply.
    if (dialog) {
        const SharedReferenceList<IUnknown>::Snapshot objects(*this, objects_);
        const SHORT value = SHORT(GetDlgItemInt(dialog, IDC_THRESHOLD, nullptr, FALSE) & 0xFFFF);
        for (unsigned long i = 0; i < objects.size(); ++i) {
            IHuevanta* transform = nullptr;
            if (objects[i] && SUCCEEDED(objects[i]->QueryInterface(
                                  IID_IHuevanta, reinterpret_cast<void**>(&transform)))) {
                transform->put_HuevantaThreshold(value);
                transform->Release();
            }
        }
    }
    dirty_ = FALSE;
    return S_OK;
}

STDMETHODIMP CHuevantaPP::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP CHuevantaPP::TranslateAccelerator(MSG* message) {
    if (!message) return E_POINTER;
    if (!m_hWnd || (message->hwnd != m_hWnd && !IsChild(m_hWnd, message->hwnd))) return S_FALSE;
    return IsDialogMessageA(m_hWnd, message) ? S_OK : S_FALSE;
}

void CHuevantaPP::SetDirty(BOOL dirty) {
    if (dirty_ == dirty) return;
    dirty_ = dirty;
    if (!dirty) return;
    if (IPropertyPageSite* site = site_.Get(*this)) {
        site->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
        site->Release();
    }
}

BOOL CHuevantaPP::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam,
                                       LRESULT& result, DWORD mapId) {
    if (mapId != 0) {
        char trace[64];
        std::snprintf(trace, sizeof trace, "Invalid message map ID (%i)\n", int(mapId));
        OutputDebugStringA(trace);
        return FALSE;
    }
    BOOL handled = TRUE;
    // The page stays a control parent, whatever its host does to its extended style.
    if (message == WM_STYLECHANGING && wParam == WPARAM(GWL_EXSTYLE)) {
        reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_EX_CONTROLPARENT;
        result = 0;
        return TRUE;
    }
    if (message == WM_INITDIALOG) {
        result = OnInitDialog(message, wParam, lParam, handled);
        if (handled) return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_THRESHOLD && HIWORD(wParam) == EN_CHANGE) {
        result = OnThresholdChange(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam),
                                   handled);
        if (handled) return TRUE;
    }
    return FALSE;
}

LRESULT CHuevantaPP::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    // The first selected object, held while the field is filled (which tells the page site).
    const SharedReferenceList<IUnknown>::Snapshot objects(*this, objects_);
    IHuevanta* transform = nullptr;
    if (objects.size() && objects[0] &&
        SUCCEEDED(
            objects[0]->QueryInterface(IID_IHuevanta, reinterpret_cast<void**>(&transform)))) {
        SHORT value = 0;
        transform->get_HuevantaThreshold(&value);
        SetDlgItemInt(m_hWnd, IDC_THRESHOLD, UINT(int(value)), TRUE);
        transform->Release();
    }
    return 0;
}

LRESULT CHuevantaPP::OnThresholdChange(WORD, WORD, HWND, BOOL&) {
    SetDirty(TRUE);
    return 0;
}

INT_PTR CALLBACK CHuevantaPP::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogHold* hold;
    if (message == WM_INITDIALOG) {
        // The dialog holds the page until WM_NCDESTROY, so that every message it handles finds
        // the page alive, whichever thread lets go of the page. The hold is plain malloc'd: a
        // refused new, even a nothrow one, raises an exception inside the runtime, and a
        // thread's first exception needs memory of its own.
        DialogStart* start = reinterpret_cast<DialogStart*>(lParam);
        hold = static_cast<DialogHold*>(std::malloc(sizeof(DialogHold)));
        if (!hold) {
            start->result = E_OUTOFMEMORY;
            DestroyWindow(window);
            return FALSE;
        }
        *hold = DialogHold{start->page, 0, false};
        hold->page->InnerAddRef();
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(hold));
        ObjectLockHolder locked(*hold->page);
        hold->page->m_hWnd = window;
    } else {
        hold = reinterpret_cast<DialogHold*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    if (!hold) return FALSE;  // before WM_INITDIALOG
    CHuevantaPP* const page = hold->page;
    if (message == kCloseDialog) {
        DestroyWindow(window);
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        {
            ObjectLockHolder locked(*page);
            if (page->m_hWnd == window) page->m_hWnd = nullptr;
        }
        // Destroyed inside one of its messages (a page released by a handler): the page is let
        // go of when that message returns.
        if (hold->depth) {
            hold->ended = true;
        } else {
            std::free(hold);
            page->InnerRelease();
        }
        return FALSE;
    }
    LRESULT result = 0;
    ++hold->depth;
    const BOOL handled = page->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    if (--hold->depth == 0 && hold->ended) {
        std::free(hold);
        page->InnerRelease();  // may free the page
    }
    if (!handled) return FALSE;
    if (message == WM_INITDIALOG) return result;  // 0: the focus stays where it is
    SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
    return TRUE;
}
