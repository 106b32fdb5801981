// Product settings that display discovery reads. Discovery is compiled into more than one
// program, so its settings live here, beside it; each program's own settings header includes
// this one, so that a program's settings are still found in one place.
#pragma once

#include <cstdint>

// Monitor models (EDID bytes 8..11 as one little-endian value) whose calibration coefficients
// lie at fixed EDID offsets instead of in descriptors; tried in this order.
inline constexpr uint32_t kCalibratedModelIds[] = {
    0x52019851, 0x52029851, 0x52039851, 0x52049851, 0x52059851, 0x52069851, 0x52079851, 0x52089851,
};
