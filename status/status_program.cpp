#include "status/status_program.h"

#include <shellapi.h>

#include <new>
#include <string>

#include "status/drawing.h"
#include "status/product_settings.h"
#include "status/status_layout.h"
#include "status/status_resources.h"
#include "status/status_texts.h"
#include "status/win_class.h"

CDisplayEnumerator theDisplayEnumerator;
float* theCalibration = nullptr;
float* theChromaticity = nullptr;
HCURSOR theLinkCursor = nullptr;

namespace {

// Visible overlapped top-level window with a title bar and a system menu; no sizing border and no
// minimise or maximise box.
constexpr uint32_t kStatusStyle = WS_VISIBLE | WS_SYSMENU;
static_assert(kStatusStyle == 0x10080000, "status window style");

HCURSOR ArrowCursor() { return LoadCursorA(nullptr, IDC_ARROW); }

// The error's message, and its detail on a line of its own; "Unknown Error" when that text cannot
// be made. Nothing may be thrown from the window procedure: it would have to unwind through user32.
const char* ReportText(const WinReportError& error, std::string& composed) noexcept {
    try {
        composed = error.message;
        if (error.detail != nullptr) {
            composed += "\n";
            composed += error.detail;
        }
        return composed.c_str();
    } catch (...) {
        return kErrorUnknown;
    }
}

LRESULT OnCreate(HWND window) {
    const char* text = nullptr;
    std::string composed;
    try {
        auto* status = new StatusWindow(window, StatusPictureName());
        SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG>(status));
        return 0;
    } catch (WinReportError error) {
        text = ReportText(error, composed);
    } catch (...) {
        text = kErrorUnknown;
    }
    // The partly built object is gone by now; GWL_USERDATA stays 0. Returning -1 fails the
    // window creation.
    MessageBoxA(window, text, kInitializationTitle, MB_OK | MB_ICONWARNING);
    return -1;
}

void OpenWebAddress(const char* address) {
    // SW_HIDE on purpose; the result is not examined.
    ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_HIDE);
}

}  // namespace

void DiscoverFirstMonitor() {
    theDisplayEnumerator.Enumerate();
    theDisplayEnumerator.ReadEdid(0, 0);
    theCalibration = theDisplayEnumerator.GetCalibration(0, 0);
    theChromaticity = theDisplayEnumerator.GetChromaticity(0, 0);
}

bool IsEnabledState() { return theCalibration != nullptr && theChromaticity != nullptr; }

const char* StatusPictureName() { return IsEnabledState() ? kEnabledPicture : kDisabledPicture; }

void RunStatusWindow(HINSTANCE instance, int showCommand) {
    // The picture's name outlives the guarded steps: an error about the picture carries it as
    // its detail into the handler.
    std::string pictureName;
    try {
        ShowStatusWindow(instance, showCommand, pictureName);
    } catch (WinReportError) {
        // Swallowed: no message, exit code 0.
    }
}

void ShowStatusWindow(HINSTANCE instance, int showCommand, std::string& pictureName) {
    theLinkCursor = LoadCursorA(instance, MAKEINTRESOURCEA(IDC_LINK_CURSOR));
    WinClass windowClass(kStatusClassName, instance, StatusWndProc);
    if (HWND existing = windowClass.FindExisting()) {
        // A second instance registers, creates and shows nothing.
        SetForegroundWindow(existing);
        if (IsIconic(existing)) ShowWindow(existing, SW_RESTORE);
        return;
    }
    windowClass.Register();
    pictureName = StatusPictureName();
    WinCreateParams params(windowClass, kStatusTitle, pictureName.c_str(), kStatusStyle);
    params.Create();
    params.Show(showCommand);
    SetCursor(ArrowCursor());
    MSG message;
    for (;;) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

LRESULT CALLBACK StatusWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* status = reinterpret_cast<StatusWindow*>(GetWindowLongA(window, GWL_USERDATA));
    switch (message) {
        case WM_CREATE:
            return OnCreate(window);
        case WM_DESTROY:
            SetWindowLongA(window, GWL_USERDATA, 0);
            delete status;  // posts WM_QUIT with exit value 0
            return 0;
        case WM_SIZE:
            if (status) status->OnSize(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_PAINT:
            if (status == nullptr) {
                // Nothing attached (before WM_CREATE has attached it, or after WM_DESTROY):
                // DefWindowProcA validates the update region, or WM_PAINT would come back forever.
                return DefWindowProcA(window, message, wParam, lParam);
            }
            status->OnPaint();
            return 0;
        case WM_TIMER:
            if (status) status->OnTimer();
            return 0;
        case WM_MOUSEMOVE: {
            const int link = HitTestLink(window, static_cast<short>(LOWORD(lParam)),
                                         static_cast<short>(HIWORD(lParam)));
            SetCursor(link != kNoLink ? theLinkCursor : ArrowCursor());
            return 0;
        }
        case WM_LBUTTONDOWN: {
            const int link = HitTestLink(window, static_cast<short>(LOWORD(lParam)),
                                         static_cast<short>(HIWORD(lParam)));
            if (link == kProductLink) OpenWebAddress(ProductWebAddress);
            if (link == kMakerLink) OpenWebAddress(MakerWebAddress);
            return 0;
        }
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

int HitTestLink(HWND window, int x, int y) {
    if (InProductLinkRect(x, y)) return kProductLink;
    RECT client;
    if (!GetClientRect(window, &client)) return kNoLink;
    HDC dc = GetDC(window);
    if (dc == nullptr) return kNoLink;
    const int link = ProbeLinkPixels(x, y, client.bottom, [dc](int32_t px, int32_t py) {
        return static_cast<uint32_t>(GetPixel(dc, px, py));
    });
    ReleaseDC(window, dc);
    return link;
}
