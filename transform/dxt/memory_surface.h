// An image in memory and the pointers that a locked rectangle of it hands out: a read pointer
// (MoveToRow, Unpack, UnpackPremult) and a read/write pointer that also packs and blends. The
// COM surfaces (dxt_surface.h) wrap these; the work routine's row loop and the benchmark use
// them directly. Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transform/dxt/samples.h"

// A rectangle in pixels, right and bottom exclusive.
struct PixelBounds {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    // In 64 bits: the span of extreme bounds does not fit in 32.
    int64_t Width() const { return right > left ? int64_t(right) - left : 0; }
    int64_t Height() const { return bottom > top ? int64_t(bottom) - top : 0; }
    bool Empty() const { return Width() == 0 || Height() == 0; }
    bool Contains(const PixelBounds& inner) const {
        return inner.left >= left && inner.top >= top && inner.right <= right &&
               inner.bottom <= bottom && inner.left <= inner.right && inner.top <= inner.bottom;
    }
    bool operator==(const PixelBounds& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

class MemorySurface {
  public:
    MemorySurface(uint32_t width, uint32_t height, DXSAMPLEFORMAT format)
        : width_(width), height_(height), format_(format), pixels_(size_t(width) * height) {}

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    DXSAMPLEFORMAT format() const { return format_; }
    PixelBounds bounds() const { return {0, 0, int32_t(width_), int32_t(height_)}; }
    DXSAMPLE* Row(uint32_t y) { return pixels_.data() + size_t(y) * width_; }
    const DXSAMPLE* Row(uint32_t y) const { return pixels_.data() + size_t(y) * width_; }
    std::vector<DXSAMPLE>& pixels() { return pixels_; }
    const std::vector<DXSAMPLE>& pixels() const { return pixels_; }

  private:
    uint32_t width_, height_;
    DXSAMPLEFORMAT format_;
    std::vector<DXSAMPLE> pixels_;
};

// A position inside a locked rectangle; rows and columns count from the rectangle's corner.
// Reads and writes past the rectangle's edge are cut at the edge.
class SurfaceReadCursor {
  public:
    SurfaceReadCursor(MemorySurface* surface, const PixelBounds& rect)
        : surface_(surface), rect_(rect) {}

    void MoveToRow(uint32_t y) { y_ = y, x_ = 0; }
    DXSAMPLE* Unpack(DXSAMPLE* out, uint32_t count, bool move);
    DXPMSAMPLE* UnpackPremult(DXPMSAMPLE* out, uint32_t count, bool move);
    const PixelBounds& rect() const { return rect_; }

  protected:
    // The stored samples at the position, and how many of count fit before the edge.
    DXSAMPLE* At(uint32_t count, uint32_t* fit);

    MemorySurface* surface_;
    PixelBounds rect_;
    uint32_t x_ = 0, y_ = 0;
};

class SurfaceReadWriteCursor : public SurfaceReadCursor {
  public:
    using SurfaceReadCursor::SurfaceReadCursor;

    void PackAndMove(const DXSAMPLE* in, uint32_t count);
    void PackPremultAndMove(const DXPMSAMPLE* in, uint32_t count);
    void OverArrayAndMove(DXBASESAMPLE* scratch, const DXPMSAMPLE* in, uint32_t count);
};

// The rectangle a lock may take: inside the surface.
inline bool CanLock(const MemorySurface& surface, const PixelBounds& rect) {
    return surface.bounds().Contains(rect);
}
