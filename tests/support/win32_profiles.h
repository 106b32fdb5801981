// Profile files a test finds in a directory (Win32 tests only).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Names of the files matching "*.ICM" in dir (dir ends in a backslash).
inline std::vector<std::string> ProfilesIn(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "*.ICM").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}
