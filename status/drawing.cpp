#include "status/drawing.h"

#include "status/status_texts.h"
#include "status/win_class.h"

GdiBitmap::GdiBitmap(HDC dc, int32_t width, int32_t height) { CreateCompatible(dc, width, height); }

void GdiBitmap::CreateCompatible(HDC dc, int32_t width, int32_t height) {
    Delete();
    m_bitmap = CreateCompatibleBitmap(dc, width, height);
}

void GdiBitmap::LoadFromFile(const char* fileName) {
    Delete();
    m_bitmap =
        static_cast<HBITMAP>(LoadImageA(nullptr, fileName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (m_bitmap == nullptr) {
        throw WinReportError{GetLastError(), kErrorLoadBitmap, fileName};
    }
}

void GdiBitmap::GetSize(int32_t& width, int32_t& height) const {
    BITMAP info = {};
    if (m_bitmap == nullptr || GetObjectA(m_bitmap, sizeof(info), &info) == 0) {
        width = 0;
        height = 0;
        return;
    }
    width = info.bmWidth;
    height = info.bmHeight;
}

HBITMAP GdiBitmap::Detach() {
    HBITMAP bitmap = m_bitmap;
    m_bitmap = nullptr;
    return bitmap;
}

void GdiBitmap::Attach(HBITMAP bitmap) {
    Delete();
    m_bitmap = bitmap;
}

void GdiBitmap::Delete() {
    if (m_bitmap != nullptr) {
        DeleteObject(m_bitmap);
        m_bitmap = nullptr;
    }
}

void BlitOp::Draw(HDC target) const {
    HDC memory = CreateCompatibleDC(target);
    HGDIOBJ previous = SelectObject(memory, source.Handle());
    BitBlt(target, destX, destY, width, height, memory, sourceX, sourceY, rasterOp);
    // The source is selected out again so that its owner can delete it.
    SelectObject(memory, previous);
    DeleteDC(memory);
}

BitmapView::BitmapView(const char* pictureFile) : m_clientWidth(1), m_clientHeight(1) {
    m_image.LoadFromFile(pictureFile);
    DisplayDC display;
    m_backBuffer.CreateCompatible(display.Get(), 1, 1);
}

void BitmapView::Render(HDC dc) {
    GdiBitmap next(dc, m_clientWidth, m_clientHeight);
    MemoryDC memory(dc, next.Handle());
    // Where the client area is larger than the picture, the window's colour, as the class erases
    // it: a new bitmap's contents are undefined, and a stray link colour there would be a link.
    const RECT client = {0, 0, m_clientWidth, m_clientHeight};
    FillRect(memory.Get(), &client, StatusBackgroundBrush());
    int32_t width = 0, height = 0;
    m_image.GetSize(width, height);
    BlitOp{m_image, 0, 0, 0, 0, width, height, SRCCOPY}.Draw(memory.Get());
    m_backBuffer.Attach(next.Detach());
    // The memory context selects back what it held and is deleted at the end of scope, so the
    // new back buffer is free to be selected for painting.
}

void BitmapView::Paint(HDC dc) const {
    int32_t width = 0, height = 0;
    m_backBuffer.GetSize(width, height);
    BlitOp{m_backBuffer, 0, 0, 0, 0, width, height, SRCCOPY}.Draw(dc);
}

void BitmapView::SetSize(int32_t width, int32_t height) {
    // The back buffer keeps its size until the next Render.
    m_clientWidth = width;
    m_clientHeight = height;
}

void BitmapView::DeleteBitmaps() {
    m_image.Delete();
    m_backBuffer.Delete();
}

StatusWindow::StatusWindow(HWND window, const char* pictureFile)
    : m_window(window), m_timerWindow(window), m_timerId(kStatusTimerId), m_view(pictureFile) {
    // First tick at once; no timer is started when the picture cannot be loaded.
    SetTimer(m_timerWindow, m_timerId, 0, nullptr);
}

StatusWindow::~StatusWindow() {
    // Destroying the window object ends the message loop. The timer ends with the window.
    PostQuitMessage(0);
    m_view.DeleteBitmaps();
}

void StatusWindow::OnTimer() {
    // Stopped while the tick runs and restarted at its end: ticks never pile up.
    KillTimer(m_timerWindow, m_timerId);
    WindowDC dc(m_window);
    m_view.Render(dc.Get());
    InvalidateRect(m_window, nullptr, FALSE);  // no erase: the periodic repaint does not flicker
    SetTimer(m_timerWindow, m_timerId, kStatusTimerPeriodMs, nullptr);
}

void StatusWindow::OnPaint() {
    PaintDC dc(m_window);
    m_view.Paint(dc.Get());
}
