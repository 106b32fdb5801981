// Product settings of the profile installer: its own, and those of the display discovery
// compiled into it.
#pragma once

#include "discovery/discovery_settings.h"

// Text of the profile's "cprt" tag.
inline constexpr const char kProfileCopyright[] = "Copyright 2002 Talvex Corporation";
