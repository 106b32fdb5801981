// EDID colour decoding over any 256 bytes (shorter inputs are padded with zeros): no access
// outside the block, chromaticities are 10-bit fractions, coefficients hundredths of 16-bit
// values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "discovery/edid_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the block on the heap, so that a read past it is caught.
    std::unique_ptr<uint8_t[]> edid(new uint8_t[kEdidBlockSize]());
    std::memcpy(edid.get(), data, size < kEdidBlockSize ? size : kEdidBlockSize);

    float chroma[kChromaticityCount];
    DecodeChromaticity(edid.get(), chroma);
    for (float c : chroma) {
        if (!(c >= 0.0f && c < 1.0f)) std::abort();
    }
    float calib[kCalibrationCount] = {};
    int32_t red = -2, greenBlue = -2;
    DecodeCalibration(edid.get(), calib, &red, &greenBlue);
    for (float c : calib) {
        if (!std::isfinite(c) || std::fabs(c) > 655.36f) std::abort();
    }
    return 0;
}
