#include "status/status_layout.h"

#include <algorithm>
#include <limits>

int32_t FramedExtent(int32_t picture, int32_t allowance) {
    const int64_t extent = static_cast<int64_t>(picture) + allowance;
    return static_cast<int32_t>(std::clamp<int64_t>(extent, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t CentredOrigin(int32_t fullScreen, int32_t size) {
    // Widened so that no pair of 32-bit metrics can overflow; C++ division truncates toward zero.
    return static_cast<int32_t>((static_cast<int64_t>(fullScreen) - size) / 2);
}

bool InProductLinkRect(int32_t x, int32_t y) {
    return x >= kProductRectLeft && x < kProductRectRight && y >= kProductRectTop &&
           y < kProductRectBottom;
}
