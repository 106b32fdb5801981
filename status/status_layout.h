// The status window's arithmetic, free of Win32 so that it is tested natively: where the window
// goes, and which link lies under a client point.
#pragma once

#include <cstdint>

// Fixed allowances for the frame and the title bar around the picture.
inline constexpr int32_t kFrameAllowanceX = 5;
inline constexpr int32_t kFrameAllowanceY = 25;

// The window's width or height: the picture's plus a frame allowance, added in 64 bits and held to
// the 32-bit range, so that no picture size can overflow it.
int32_t FramedExtent(int32_t picture, int32_t allowance);

// Top-left coordinate that centres a window of `size` in `fullScreen`; negative when the window is
// larger, truncated toward zero as the signed division does (1024 - 1105 gives -40, not -41).
int32_t CentredOrigin(int32_t fullScreen, int32_t size);

// Link numbers.
inline constexpr int kNoLink = 0;
inline constexpr int kProductLink = 1;
inline constexpr int kMakerLink = 2;

// Pure blue marks the links in the pictures: 254 always the product link, 255 the maker link when
// the point lies within the bottom 36 client rows, the product link above them.
inline constexpr uint32_t kProductLinkColour = 0x00FE0000;  // RGB(0, 0, 254) as a COLORREF
inline constexpr uint32_t kMakerLinkColour = 0x00FF0000;    // RGB(0, 0, 255)
inline constexpr int32_t kMakerLinkRows = 37;  // bottom - y below this is the maker row band
inline constexpr int32_t kProbeRadius = 5;

// The product link's fixed rectangle in client coordinates: 82 <= x < 145, 9 <= y < 61.
inline constexpr int32_t kProductRectLeft = 82;
inline constexpr int32_t kProductRectTop = 9;
inline constexpr int32_t kProductRectRight = 145;
inline constexpr int32_t kProductRectBottom = 61;

bool InProductLinkRect(int32_t x, int32_t y);

// Probes the 11 x 11 pixels around (x, y), columns outer and rows inner, skipping client column 0
// and row 0; the first link colour found decides. `readPixel(px, py)` returns a COLORREF (any
// value that is no link colour, CLR_INVALID included, moves on to the next probe).
template <typename ReadPixel>
int ProbeLinkPixels(int32_t x, int32_t y, int32_t clientBottom, ReadPixel&& readPixel) {
    for (int32_t px = x - kProbeRadius; px <= x + kProbeRadius; ++px) {
        for (int32_t py = y - kProbeRadius; py <= y + kProbeRadius; ++py) {
            if (px == 0 || py == 0) continue;
            const uint32_t colour = static_cast<uint32_t>(readPixel(px, py));
            if (colour == kProductLinkColour) return kProductLink;
            if (colour == kMakerLinkColour) {
                // The point's own row decides, not the probe's.
                return clientBottom - y < kMakerLinkRows ? kMakerLink : kProductLink;
            }
        }
    }
    return kNoLink;
}
