// Shows the transform's property page in the system's property frame (modal) for one transform
// of the registered library, and prints its threshold before and after and every text the
// page's field announced (EN_CHANGE, seen by a hook on this thread):
//   page_frame     → "threshold before: 255", "field: 255", "field: 77", "threshold after: N"
// The frame test drives the frame with the mouse and keystrokes under Xvfb.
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
    hr = OleCreatePropertyFrame(nullptr, 10, 10, L"Huevanta", 1, objects, 1, &page, 0x0409, 0,
                                nullptr);
    if (hook) UnhookWindowsHookEx(hook);
    for (const std::string& text : g_fieldTexts) std::printf("field: %s\n", text.c_str());
    transform->get_HuevantaThreshold(&value);
    std::printf("frame: 0x%08lx\nthreshold after: %d\n", hr, value);
    transform->Release();
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
