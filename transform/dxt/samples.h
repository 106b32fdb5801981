// Samples and the two pixel formats of the in-memory surfaces, and the row operations the
// surface pointers perform on them. Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>

// One 32-bit sample, in memory order blue, green, red, alpha. As a premultiplied sample
// (DXPMSAMPLE) each colour is already multiplied by alpha.
struct DXSAMPLE {
    uint8_t Blue, Green, Red, Alpha;
};
using DXPMSAMPLE = DXSAMPLE;
inline bool operator==(const DXSAMPLE& a, const DXSAMPLE& b) {
    return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red && a.Alpha == b.Alpha;
}
using DXBASESAMPLE = DXSAMPLE;

// Pixel formats: the low word names the layout, the flags say what alpha may mean.
enum DXSAMPLEFORMATENUM : uint32_t {
    DXPF_TRANSPARENCY = 0x00020000,
    DXPF_TRANSLUCENCY = 0x00040000,
    DXPF_PMARGB32 = 1 | DXPF_TRANSPARENCY | DXPF_TRANSLUCENCY,  // 0x00060001, premultiplied
    DXPF_ARGB32 = 2 | DXPF_TRANSPARENCY | DXPF_TRANSLUCENCY,    // 0x00060002, straight alpha
};
using DXSAMPLEFORMAT = uint32_t;

inline bool IsSupportedSampleFormat(DXSAMPLEFORMAT format) {
    return format == DXPF_PMARGB32 || format == DXPF_ARGB32;
}

// c * a / 255, rounded to nearest.
inline uint8_t MultiplyByAlpha(uint8_t c, uint8_t a) {
    return static_cast<uint8_t>((unsigned(c) * a * 2 + 255) / 510);
}

DXPMSAMPLE Premultiply(DXSAMPLE s);
// The straight sample nearest to a premultiplied one; alpha 0 gives 0.
DXSAMPLE Unpremultiply(DXPMSAMPLE s);
// Source over destination, both premultiplied.
DXPMSAMPLE Over(DXPMSAMPLE source, DXPMSAMPLE destination);

// The row operations, from count stored samples of the given format.
void UnpackRow(const DXSAMPLE* stored, DXSAMPLEFORMAT format, DXSAMPLE* out, size_t count);
void UnpackPremultRow(const DXSAMPLE* stored, DXSAMPLEFORMAT format, DXPMSAMPLE* out, size_t count);
void PackRow(const DXSAMPLE* in, DXSAMPLEFORMAT format, DXSAMPLE* stored, size_t count);
void PackPremultRow(const DXPMSAMPLE* in, DXSAMPLEFORMAT format, DXSAMPLE* stored, size_t count);
// Blends premultiplied samples over the stored ones. Formats other than DXPF_PMARGB32 go
// through scratch (count samples); without scratch they are blended sample by sample.
void OverRow(const DXPMSAMPLE* in, DXSAMPLEFORMAT format, DXSAMPLE* stored, DXSAMPLE* scratch,
             size_t count);
