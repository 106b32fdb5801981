// Shows the transform's property page in the system's property frame (modal) for one transform
// of the registered library, and prints its threshold before and after and every text the
// page's field announced (EN_CHANGE, seen by a hook on this thread):
//   page_frame     → "threshold before: 255", "field: 255", "field: 77", "threshold after: N"
// The frame test drives the frame with the mouse and keystrokes under Xvfb. While the frame runs,
// the field's state is printed whenever it changes, as its own message loop sees it:
//   "field state: shown 77", "field state: hidden 255" or "field state: none"
// so that the test types only into a field that is shown, and types again until the field holds
// what was typed.
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HuevantaTransform_h.h"

namespace {

std::vector<std::string> g_fieldTexts;

LRESULT CALLBACK WatchField(int code, WPARAM wParam, LPARAM lParam) {
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_COMMAND && LOWORD(call->wParam) == 201 &&
        HIWORD(call->wParam) == EN_CHANGE) {
        char text[64] = {};
        GetWindowTextA(reinterpret_cast<HWND>(call->lParam), text, sizeof text);
        g_fieldTexts.push_back(text);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The field: the edit control 201 of the page's dialog inside the frame.
BOOL CALLBACK FindField(HWND child, LPARAM found) {
    char kind[16] = {}, parentKind[16] = {};
    GetClassNameA(child, kind, sizeof kind);
    GetClassNameA(GetParent(child), parentKind, sizeof parentKind);
    if (GetDlgCtrlID(child) != 201 || lstrcmpiA(kind, "Edit") != 0 ||
        lstrcmpA(parentKind, "#32770") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

void CALLBACK ReportField(HWND, UINT, UINT_PTR, DWORD) {
    static std::string reported;
    std::string state = "none";
    HWND field = nullptr;
    if (HWND frame = FindWindowA(nullptr, "Properties for Huevanta"))
        EnumChildWindows(frame, FindField, reinterpret_cast<LPARAM>(&field));
    if (field) {
        char text[64] = {};
        GetWindowTextA(field, text, sizeof text);
        state = std::string(IsWindowVisible(field) ? "shown " : "hidden ") + text;
    }
    if (state == reported) return;
    reported = state;
    std::printf("field state: %s\n", state.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    IHuevanta* transform = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_Huevanta, nullptr, CLSCTX_INPROC_SERVER, IID_IHuevanta,
                                  reinterpret_cast<void**>(&transform));
    if (FAILED(hr)) {
        std::printf("cannot create the transform: 0x%08lx\n", hr);
        return 1;
    }
    SHORT value = -1;
    transform->get_HuevantaThreshold(&value);
    std::printf("threshold before: %d\n", value);
    std::fflush(stdout);
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, WatchField, nullptr, GetCurrentThreadId());
    IUnknown* objects[] = {transform};
    CLSID page = CLSID_HuevantaPP;
    // A timer of this thread: the frame's own message loop reports the field, so a field
    // reported shown belongs to a page that takes input.
    const UINT_PTR watch = SetTimer(nullptr, 0, 100, ReportField);
    hr = OleCreatePropertyFrame(nullptr, 10, 10, L"Huevanta", 1, objects, 1, &page, 0x0409, 0,
                                nullptr);
    if (watch) KillTimer(nullptr, watch);
    if (hook) UnhookWindowsHookEx(hook);
    for (const std::string& text : g_fieldTexts) std::printf("field: %s\n", text.c_str());
    transform->get_HuevantaThreshold(&value);
    std::printf("frame: 0x%08lx\nthreshold after: %d\n", hr, value);
    transform->Release();
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
