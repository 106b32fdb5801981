// HuevantaStatus.exe from its entry point to its end: display discovery for the first monitor,
// the single-instance test, the window and its message loop, the window procedure and the links.
#pragma once

#include <windows.h>

#include <string>

#include "discovery/display_enumerator.h"

extern CDisplayEnumerator theDisplayEnumerator;
extern float* theCalibration;   // NULL: the first monitor has no calibration data (or is absent)
extern float* theChromaticity;  // NULL: there is no first monitor
extern HCURSOR theLinkCursor;

// Display discovery for adapter 0, monitor 0; fills theCalibration and theChromaticity.
void DiscoverFirstMonitor();
// Both present: the first monitor carries the maker's calibration data.
bool IsEnabledState();
const char* StatusPictureName();

void RunStatusWindow(HINSTANCE instance, int showCommand);
// What RunStatusWindow guards: the single-instance test, the window and its message loop. Throws
// WinReportError; `pictureName` receives the picture's name and is the caller's, so that an
// error's detail still names it where the error is caught.
void ShowStatusWindow(HINSTANCE instance, int showCommand, std::string& pictureName);
LRESULT CALLBACK StatusWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int HitTestLink(HWND window, int x, int y);
