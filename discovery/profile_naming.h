// Naming rules for profile files and the strings display discovery derives from device names.
// Portable: pure text functions over Windows-style paths.
#pragma once

#include <cstdint>
#include <string>

#include "discovery/colour_types.h"

// Directory of the program's own path, trailing backslash included; empty when the path has
// no backslash (the program directory is then unknown: the installer writes and deletes nothing
// for lack of it).
std::string ProgramDirFromModulePath(const std::string& modulePath);

// Program directory used when the process has no module handle: drive letter of the Windows
// directory followed by ":\PROGRAM FILES\TALVEX\HUEVANTA\".
std::string FallbackProgramDir(const std::string& windowsDir);

// "\\.\DISPLAY1\Monitor0" + checksum 0x3C -> "DISPLAY1_Monitor0_3c.ICM".
std::string MakeProfileFileName(const std::string& deviceName, uint8_t checksum);

// "\Spool\Drivers\Color\" on the NT family, "\Color\" on the 9x family.
const char* ColourDirectoryFor(int32_t family);

// Model part of a monitor DeviceID: from the first "\" up to the character before the one
// preceding the first "{" (MONITOR\ABC1234\{...}\0001 -> "\ABC1234"), with substring clamping.
std::string ModelPartOfDeviceId(const std::string& deviceId);

// Association device name: on the NT family the text from its first "{" on when that "{" stands
// after other characters, else the whole text; on the 9x family the whole text.
std::string AssociationNameFromDeviceText(const std::string& text, int32_t family);
