#include "transform/dxt/memory_surface.h"

DXSAMPLE* SurfaceReadCursor::At(uint32_t count, uint32_t* fit) {
    const uint32_t width = uint32_t(rect_.Width());
    if (y_ >= uint32_t(rect_.Height()) || x_ >= width) {
        *fit = 0;
        return nullptr;
    }
    *fit = count < width - x_ ? count : width - x_;
    return surface_->Row(uint32_t(rect_.top) + y_) + rect_.left + x_;
}

DXSAMPLE* SurfaceReadCursor::Unpack(DXSAMPLE* out, uint32_t count, bool move) {
    uint32_t fit;
    if (const DXSAMPLE* stored = At(count, &fit)) {
        UnpackRow(stored, surface_->format(), out, fit);
        if (move) x_ += fit;
    }
    return out;
}

DXPMSAMPLE* SurfaceReadCursor::UnpackPremult(DXPMSAMPLE* out, uint32_t count, bool move) {
    uint32_t fit;
    if (const DXSAMPLE* stored = At(count, &fit)) {
        UnpackPremultRow(stored, surface_->format(), out, fit);
        if (move) x_ += fit;
    }
    return out;
}

void SurfaceReadWriteCursor::PackAndMove(const DXSAMPLE* in, uint32_t count) {
    uint32_t fit;
    if (DXSAMPLE* stored = At(count, &fit)) {
        PackRow(in, surface_->format(), stored, fit);
        x_ += fit;
    }
}

void SurfaceReadWriteCursor::PackPremultAndMove(const DXPMSAMPLE* in, uint32_t count) {
    uint32_t fit;
    if (DXSAMPLE* stored = At(count, &fit)) {
        PackPremultRow(in, surface_->format(), stored, fit);
        x_ += fit;
    }
}

void SurfaceReadWriteCursor::OverArrayAndMove(DXBASESAMPLE* scratch, const DXPMSAMPLE* in,
                                              uint32_t count) {
    uint32_t fit;
    if (DXSAMPLE* stored = At(count, &fit)) {
        OverRow(in, surface_->format(), stored, scratch, fit);
        x_ += fit;
    }
}
