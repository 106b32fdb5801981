// The status window's own names and texts, each in one place.
#pragma once

// Registered class name and key of the single-instance search; no file of that name is read.
inline constexpr char kStatusClassName[] = "HuevantaIconAbout.ico";
inline constexpr char kStatusTitle[] = "Huevanta";
// Bare names: looked up in the current directory.
inline constexpr char kEnabledPicture[] = "HuevantaEnable.bmp";
inline constexpr char kDisabledPicture[] = "HuevantaDisable.bmp";

inline constexpr char kErrorRegisterClass[] = "Internal error: RegisterClassEx failed.";
inline constexpr char kErrorCreateWindow[] = "Internal error: Window Creation Failed.";
inline constexpr char kErrorLoadBitmap[] = "Cannot load bitmap from file";
inline constexpr char kErrorUnknown[] = "Unknown Error";
inline constexpr char kInitializationTitle[] = "Initialization";
