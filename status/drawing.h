// The status window's own object and everything it draws: the picture and its back buffer, one
// holder per bitmap and per device-context kind, and one block transfer.
#pragma once

#include <windows.h>

#include <cstdint>

// Owns one bitmap; never copied (Detach hands the bitmap over). Deletes what it holds.
class GdiBitmap {
  public:
    GdiBitmap() = default;
    GdiBitmap(HDC dc, int32_t width, int32_t height);
    ~GdiBitmap() { Delete(); }
    GdiBitmap(const GdiBitmap&) = delete;
    GdiBitmap& operator=(const GdiBitmap&) = delete;

    void CreateCompatible(HDC dc, int32_t width, int32_t height);
    // Loads a BMP file at its own size; throws WinReportError with the file name as detail.
    void LoadFromFile(const char* fileName);
    // 0 x 0 for an empty holder or a failed GetObjectA, so that a copy of it draws nothing.
    void GetSize(int32_t& width, int32_t& height) const;
    HBITMAP Detach();
    // Deletes what the holder has and takes `bitmap`.
    void Attach(HBITMAP bitmap);
    void Delete();
    HBITMAP Handle() const { return m_bitmap; }

  private:
    HBITMAP m_bitmap = nullptr;
};

// One block transfer, filled in place by its user and then drawn.
struct BlitOp {
    const GdiBitmap& source;
    int32_t destX, destY;
    int32_t sourceX, sourceY;
    int32_t width, height;
    uint32_t rasterOp;

    void Draw(HDC target) const;
};

// Device-context scope holders: each gives its device context back on every path out.
class WindowDC {
  public:
    explicit WindowDC(HWND window) : m_dc(GetDC(window)), m_window(window) {}
    ~WindowDC() { ReleaseDC(m_window, m_dc); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC Get() const { return m_dc; }

  private:
    HDC m_dc;
    HWND m_window;
};

class PaintDC {
  public:
    explicit PaintDC(HWND window) : m_window(window) { m_dc = BeginPaint(window, &m_paint); }
    ~PaintDC() { EndPaint(m_window, &m_paint); }
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    HDC Get() const { return m_dc; }

  private:
    HDC m_dc;
    PAINTSTRUCT m_paint;
    HWND m_window;
};

class DisplayDC {
  public:
    DisplayDC() : m_dc(CreateDCA("DISPLAY", nullptr, nullptr, nullptr)) {}
    ~DisplayDC() { DeleteDC(m_dc); }
    DisplayDC(const DisplayDC&) = delete;
    DisplayDC& operator=(const DisplayDC&) = delete;
    HDC Get() const { return m_dc; }

  private:
    HDC m_dc;
};

class MemoryDC {
  public:
    MemoryDC(HDC compatibleWith, HBITMAP selected)
        : m_dc(CreateCompatibleDC(compatibleWith)), m_previous(SelectObject(m_dc, selected)) {}
    ~MemoryDC() {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    HDC Get() const { return m_dc; }

  private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// The picture and a back buffer of the client size; WM_PAINT only copies the back buffer.
class BitmapView {
  public:
    explicit BitmapView(const char* pictureFile);  // throws WinReportError
    BitmapView(const BitmapView&) = delete;
    BitmapView& operator=(const BitmapView&) = delete;

    void Render(HDC dc);
    void Paint(HDC dc) const;
    void SetSize(int32_t width, int32_t height);
    // The image is deleted before the back buffer.
    void DeleteBitmaps();

    int32_t ClientWidth() const { return m_clientWidth; }
    int32_t ClientHeight() const { return m_clientHeight; }
    const GdiBitmap& BackBuffer() const { return m_backBuffer; }
    const GdiBitmap& Image() const { return m_image; }

  private:
    int32_t m_clientWidth;
    int32_t m_clientHeight;
    GdiBitmap m_backBuffer;
    GdiBitmap m_image;
};

// The system colour of the class's background, which also fills the back buffer outside the
// picture.
inline constexpr int kStatusBackgroundColour = COLOR_WINDOW;
// As a brush: the value that FillRect and the class record take for a system colour.
inline HBRUSH StatusBackgroundBrush() {
    return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(kStatusBackgroundColour + 1));
}

inline constexpr UINT kStatusTimerId = 1;
inline constexpr UINT kStatusTimerPeriodMs = 550;

// Attached to the window in WM_CREATE and destroyed in WM_DESTROY.
class StatusWindow {
  public:
    StatusWindow(HWND window, const char* pictureFile);  // throws WinReportError
    ~StatusWindow();
    StatusWindow(const StatusWindow&) = delete;
    StatusWindow& operator=(const StatusWindow&) = delete;

    void OnSize(int32_t width, int32_t height) { m_view.SetSize(width, height); }
    void OnPaint();
    void OnTimer();

    const BitmapView& View() const { return m_view; }

  private:
    HWND m_window;
    HWND m_timerWindow;
    UINT m_timerId;
    BitmapView m_view;
};
