// Types shared by display discovery, the profile installer and the status window.
// Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>

// Operating-system family; selects the EDID source, the profile variant, the colour directory,
// the association device name and the "ICMProfile" rewrite.
enum OsFamily : int32_t {
    OsFamilyWinMe = 1,    // Windows Me (9x family, version 4.90)
    OsFamilyNt = 2,       // NT family, minor version 0 (NT 4.0, 2000)
    OsFamilyNtPoint = 3,  // NT family, minor version above 0 (XP)
    OsFamilyWin9x = 4,    // Windows 95, 98
};

inline bool IsNtFamily(int32_t family) { return family == OsFamilyNt || family == OsFamilyNtPoint; }

// 256 bytes: base block (0..127, checksum at 127) and whatever the source delivered beyond it.
constexpr size_t kEdidBlockSize = 256;
// x, y of red, green, blue, white.
constexpr size_t kChromaticityCount = 8;
// Per channel (red, green, blue) c0, c1, c2, c3; c0 is always 0.06 and enters no formula.
constexpr size_t kCalibrationCount = 12;
