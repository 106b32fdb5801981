// Product settings of the profile installer (and of the EDID decoding compiled into it).
#pragma once

#include <cstdint>

// Text of the profile's "cprt" tag.
inline constexpr const char kProfileCopyright[] = "Copyright 2002 Talvex Corporation";

// Monitor models (EDID bytes 8..11 as one little-endian value) whose calibration coefficients
// lie at fixed EDID offsets instead of in descriptors; tried in this order.
inline constexpr uint32_t kCalibratedModelIds[] = {
    0x52019851, 0x52029851, 0x52039851, 0x52049851,
    0x52059851, 0x52069851, 0x52079851, 0x52089851,
};
