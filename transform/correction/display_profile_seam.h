// The three system calls of LoadDisplayProfile, replaceable by tests for what Wine cannot show
// (no device context, a failed query, a path of the test's choosing). Defaults: the real calls.
#pragma once

#include <windows.h>

struct DisplayProfileSystem {
    HDC(WINAPI* getDC)(HWND window);
    BOOL(WINAPI* getICMProfileA)(HDC dc, LPDWORD size, LPSTR path);
    int(WINAPI* releaseDC)(HWND window, HDC dc);
};

extern DisplayProfileSystem g_displayProfileSystem;
