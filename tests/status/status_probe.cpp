// Win32 probe beside the status window's driver:
//   status_probe metrics           SM_CXFULLSCREEN and SM_CYFULLSCREEN, as the program centres by
//                                  them
//   status_probe foreground FILE   takes the foreground with a window of its own, writes FILE once
//                                  it has it, then waits (up to 10 minutes) until another window
//                                  takes the foreground and prints that window's class name
//   status_probe desktop FILE      joins the session's desktop, writes FILE, then stays (up to 40
//                                  minutes, or until ended): Wine closes a desktop, and ends its
//                                  explorer, about a second after the last program on it ends; a
//                                  program that starts meanwhile can join the closing desktop and
//                                  then create no window at all
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int Foreground(const char* readyFile) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "StatusProbeForeground";
    if (!RegisterClassA(&wc)) return 1;
    HWND own =
        CreateWindowExA(0, wc.lpszClassName, "status probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                        120, 80, nullptr, nullptr, wc.hInstance, nullptr);
    if (!own) return 1;
    SetForegroundWindow(own);
    MSG message;
    for (int i = 0; i < 50 && GetForegroundWindow() != own; ++i) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(100);
    }
    if (GetForegroundWindow() != own) return 3;
    if (FILE* f = std::fopen(readyFile, "w")) std::fclose(f);
    for (int i = 0; i < 6000; ++i) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        HWND now = GetForegroundWindow();
        if (now != own && now != nullptr) {
            char name[256] = {};
            GetClassNameA(now, name, sizeof(name));
            std::printf("%s\n", name);
            DestroyWindow(own);
            return 0;
        }
        Sleep(100);
    }
    return 4;
}

int HoldDesktop(const char* readyFile) {
    if (GetDesktopWindow() == nullptr) return 1;
    if (FILE* f = std::fopen(readyFile, "w")) std::fclose(f);
    Sleep(40 * 60 * 1000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "metrics") == 0) {
        std::printf("%d %d\n", GetSystemMetrics(SM_CXFULLSCREEN),
                    GetSystemMetrics(SM_CYFULLSCREEN));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "foreground") == 0) return Foreground(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "desktop") == 0) return HoldDesktop(argv[2]);
    std::fprintf(stderr,
                 "usage: status_probe metrics | status_probe foreground FILE | status_probe "
                 "desktop FILE\n");
    return 2;
}
