#include "transform/dxt/samples.h"

#include <cstring>

DXPMSAMPLE Premultiply(DXSAMPLE s) {
    if (s.Alpha == 255) return s;
    return {MultiplyByAlpha(s.Blue, s.Alpha), MultiplyByAlpha(s.Green, s.Alpha),
            MultiplyByAlpha(s.Red, s.Alpha), s.Alpha};
}

DXSAMPLE Unpremultiply(DXPMSAMPLE s) {
    if (s.Alpha == 255) return s;
    if (s.Alpha == 0) return {0, 0, 0, 0};
    const auto channel = [&](uint8_t c) {
        const unsigned v = (unsigned(c) * 255 + s.Alpha / 2) / s.Alpha;
        return static_cast<uint8_t>(v > 255 ? 255 : v);
    };
    return {channel(s.Blue), channel(s.Green), channel(s.Red), s.Alpha};
}

DXPMSAMPLE Over(DXPMSAMPLE source, DXPMSAMPLE destination) {
    if (source.Alpha == 255) return source;
    const uint8_t keep = static_cast<uint8_t>(255 - source.Alpha);
    const auto channel = [&](uint8_t s, uint8_t d) {
        const unsigned v = s + MultiplyByAlpha(d, keep);
        return static_cast<uint8_t>(v > 255 ? 255 : v);
    };
    return {channel(source.Blue, destination.Blue), channel(source.Green, destination.Green),
            channel(source.Red, destination.Red), channel(source.Alpha, destination.Alpha)};
}

void UnpackRow(const DXSAMPLE* stored, DXSAMPLEFORMAT format, DXSAMPLE* out, size_t count) {
    if (format == DXPF_ARGB32) {
        std::memcpy(out, stored, count * sizeof(DXSAMPLE));
        return;
    }
    for (size_t i = 0; i < count; ++i) out[i] = Unpremultiply(stored[i]);
}

void UnpackPremultRow(const DXSAMPLE* stored, DXSAMPLEFORMAT format, DXPMSAMPLE* out,
                      size_t count) {
    if (format == DXPF_PMARGB32) {
        std::memcpy(out, stored, count * sizeof(DXSAMPLE));
        return;
    }
    for (size_t i = 0; i < count; ++i) out[i] = Premultiply(stored[i]);
}

void PackRow(const DXSAMPLE* in, DXSAMPLEFORMAT format, DXSAMPLE* stored, size_t count) {
    if (format == DXPF_ARGB32) {
        std::memcpy(stored, in, count * sizeof(DXSAMPLE));
        return;
    }
    for (size_t i = 0; i < count; ++i) stored[i] = Premultiply(in[i]);
}

void PackPremultRow(const DXPMSAMPLE* in, DXSAMPLEFORMAT format, DXSAMPLE* stored, size_t count) {
    if (format == DXPF_PMARGB32) {
        std::memcpy(stored, in, count * sizeof(DXSAMPLE));
        return;
    }
    for (size_t i = 0; i < count; ++i) stored[i] = Unpremultiply(in[i]);
}

void OverRow(const DXPMSAMPLE* in, DXSAMPLEFORMAT format, DXSAMPLE* stored, DXSAMPLE* scratch,
             size_t count) {
    if (format == DXPF_PMARGB32) {
        for (size_t i = 0; i < count; ++i) stored[i] = Over(in[i], stored[i]);
        return;
    }
    if (!scratch) {
        for (size_t i = 0; i < count; ++i)
            stored[i] = Unpremultiply(Over(in[i], Premultiply(stored[i])));
        return;
    }
    UnpackPremultRow(stored, format, scratch, count);
    for (size_t i = 0; i < count; ++i) scratch[i] = Over(in[i], scratch[i]);
    PackPremultRow(scratch, format, stored, count);
}
