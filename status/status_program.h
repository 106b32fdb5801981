// HuevantaStatus.exe from its entry point to its end: display discovery for the first monitor,
// the single-instance test, the window and its message loop, the window procedure and the links.
#pragma once

#include <windows.h>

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
LRESULT CALLBACK StatusWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int HitTestLink(HWND window, int x, int y);
