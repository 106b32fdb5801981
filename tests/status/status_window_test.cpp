// The status window's classes in-process under Wine: the window class record, sizing from the
// picture, the single-instance search, the back buffer, the end of the message loop, and the
// resources built into the shipped program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "status/drawing.h"
#include "status/status_layout.h"
#include "status/status_program.h"
#include "status/status_texts.h"
#include "status/win_class.h"

namespace {

constexpr COLORREF kLeft = RGB(200, 30, 40);
constexpr COLORREF kRight = RGB(20, 160, 60);

// A 24-bit BMP file, left half kLeft, right half kRight.
std::string WritePicture(const char* name, int32_t width, int32_t height) {
    const uint32_t stride = (width * 3 + 3) & ~3u;
    std::vector<uint8_t> file(54 + stride * height);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const COLORREF c = x < width / 2 ? kLeft : kRight;
            const size_t at = 54 + stride * y + 3 * x;
            file[at] = GetBValue(c);
            file[at + 1] = GetGValue(c);
            file[at + 2] = GetRValue(c);
        }
    }
    FILE* f = std::fopen(name, "wb");
    if (f) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return name;
}

HINSTANCE Self() { return GetModuleHandleA(nullptr); }

// What `action` throws; a message of "(nothing thrown)" when it throws nothing.
template <typename Action>
WinReportError Thrown(Action&& action) {
    try {
        action();
    } catch (WinReportError e) {
        return e;
    }
    return WinReportError{0, "(nothing thrown)", nullptr};
}

TEST(WinClass, RecordAsRegistered) {
    WinClass windowClass(kStatusClassName, Self(), StatusWndProc);
    const WNDCLASSEXA& r = windowClass.Record();
    EXPECT_EQ(r.cbSize, 48u);
    EXPECT_EQ(r.style, 0u) << "no CS_DBLCLKS: a double click is two clicks";
    EXPECT_EQ(r.lpfnWndProc, &StatusWndProc);
    EXPECT_EQ(r.cbClsExtra, 0);
    EXPECT_EQ(r.cbWndExtra, 0);
    EXPECT_EQ(r.hInstance, Self());
    EXPECT_EQ(r.hCursor, nullptr) << "the window procedure sets the cursor";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.hbrBackground), 6u);
    EXPECT_EQ(r.lpszMenuName, nullptr);
    EXPECT_STREQ(r.lpszClassName, "HuevantaIconAbout.ico");
}

TEST(WinClass, RegisterTwiceThrowsWithoutDetail) {
    WinClass windowClass("HuevantaStatusTest.Twice", Self(), DefWindowProcA);
    windowClass.Register();
    const WinReportError e = Thrown([&] { windowClass.Register(); });
    EXPECT_STREQ(e.message, "Internal error: RegisterClassEx failed.");
    EXPECT_EQ(e.detail, nullptr);
    EXPECT_NE(e.code, 0u);
}

TEST(WinClass, FindExistingGivesTheWindowOrItsActivePopup) {
    WinClass windowClass("HuevantaStatusTest.Find", Self(), DefWindowProcA);
    EXPECT_EQ(windowClass.FindExisting(), nullptr);
    windowClass.Register();
    // By class alone: any title.
    HWND window =
        CreateWindowExA(0, windowClass.Name(), "another title", WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                        100, 100, nullptr, nullptr, Self(), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windowClass.FindExisting(), window);
    HWND popup = CreateWindowExA(0, "STATIC", "popup", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50,
                                 window, nullptr, Self(), nullptr);
    ASSERT_NE(popup, nullptr);
    SetActiveWindow(popup);
    ASSERT_EQ(GetLastActivePopup(window), popup);
    EXPECT_EQ(windowClass.FindExisting(), popup);
    DestroyWindow(popup);
    DestroyWindow(window);
    EXPECT_EQ(windowClass.FindExisting(), nullptr);
}

TEST(WinCreateParams, SizedByThePictureAndCentred) {
    WinClass windowClass("HuevantaStatusTest.Size", Self(), DefWindowProcA);
    const std::string picture = WritePicture("size-300x200.bmp", 300, 200);
    WinCreateParams params(windowClass, kStatusTitle, picture.c_str(), WS_SYSMENU);
    EXPECT_EQ(params.Width(), 305);
    EXPECT_EQ(params.Height(), 225);
    EXPECT_EQ(params.X(), CentredOrigin(GetSystemMetrics(SM_CXFULLSCREEN), 305));
    EXPECT_EQ(params.Y(), CentredOrigin(GetSystemMetrics(SM_CYFULLSCREEN), 225));
    EXPECT_EQ(params.Window(), nullptr);
}

TEST(WinCreateParams, MissingPictureThrowsWithTheFileName) {
    WinClass windowClass("HuevantaStatusTest.Missing", Self(), DefWindowProcA);
    const char* name = "no-such-picture.bmp";
    const WinReportError e =
        Thrown([&] { WinCreateParams params(windowClass, kStatusTitle, name, WS_SYSMENU); });
    EXPECT_STREQ(e.message, "Cannot load bitmap from file");
    EXPECT_EQ(e.detail, name);
}

TEST(WinCreateParams, CreateFailureThrowsWithoutDetail) {
    // An unregistered class makes CreateWindowExA fail.
    WinClass windowClass("HuevantaStatusTest.Unregistered", Self(), DefWindowProcA);
    const std::string picture = WritePicture("create-10x10.bmp", 10, 10);
    WinCreateParams params(windowClass, kStatusTitle, picture.c_str(), WS_SYSMENU);
    const WinReportError e = Thrown([&] { params.Create(); });
    EXPECT_STREQ(e.message, "Internal error: Window Creation Failed.");
    EXPECT_EQ(e.detail, nullptr);
}

TEST(GdiBitmap, DetachEmptiesAndLoadingReplaces) {
    const std::string picture = WritePicture("holder-8x6.bmp", 8, 6);
    GdiBitmap holder;
    holder.LoadFromFile(picture.c_str());
    HBITMAP first = holder.Handle();
    ASSERT_NE(first, nullptr);
    holder.LoadFromFile(picture.c_str());
    EXPECT_EQ(GetObjectType(first), 0u) << "the earlier bitmap is deleted";
    HBITMAP detached = holder.Detach();
    EXPECT_EQ(holder.Handle(), nullptr);
    int32_t w = -1, h = -1;
    holder.GetSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(GetObjectType(detached), static_cast<DWORD>(OBJ_BITMAP))
        << "handed over, not deleted";
    DeleteObject(detached);
}

// Reads a pixel of a bitmap through a memory context of its own.
COLORREF PixelOf(const GdiBitmap& bitmap, int32_t x, int32_t y) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ previous = SelectObject(memory, bitmap.Handle());
    const COLORREF c = GetPixel(memory, x, y);
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return c;
}

TEST(BitmapView, BackBufferFollowsTheClientSizeAtEachRender) {
    const std::string picture = WritePicture("view-40x30.bmp", 40, 30);
    BitmapView view(picture.c_str());
    int32_t w = 0, h = 0;
    view.BackBuffer().GetSize(w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(view.ClientWidth(), 1);

    HDC screen = GetDC(nullptr);
    // Larger client than picture: the buffer covers the client, the picture at its top left.
    view.SetSize(60, 50);
    view.BackBuffer().GetSize(w, h);
    EXPECT_EQ(w, 1) << "WM_SIZE alone changes nothing until the next render";
    view.Render(screen);
    view.BackBuffer().GetSize(w, h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(PixelOf(view.BackBuffer(), 0, 0), kLeft);
    EXPECT_EQ(PixelOf(view.BackBuffer(), 19, 29), kLeft);
    EXPECT_EQ(PixelOf(view.BackBuffer(), 39, 0), kRight);
    // Around it the window's colour, as the class erases the window: right, below, and the corner.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    ASSERT_NE(window, 0u) << "told apart from a new bitmap's black";
    EXPECT_EQ(PixelOf(view.BackBuffer(), 40, 0), window);
    EXPECT_EQ(PixelOf(view.BackBuffer(), 0, 30), window);
    EXPECT_EQ(PixelOf(view.BackBuffer(), 59, 49), window);
    // Smaller client: the copy is clipped to it.
    view.SetSize(25, 10);
    view.Render(screen);
    view.BackBuffer().GetSize(w, h);
    EXPECT_EQ(w, 25);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(PixelOf(view.BackBuffer(), 24, 9), kRight);
    ReleaseDC(nullptr, screen);
}

// A plain window of a class of its own for a StatusWindow to attach to.
class StatusWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static WinClass windowClass("HuevantaStatusTest.Plain", Self(), DefWindowProcA);
        static const bool registered = (windowClass.Register(), true);
        (void)registered;
        m_window = CreateWindowExA(0, windowClass.Name(), "plain", WS_OVERLAPPED, 0, 0, 50, 50,
                                   nullptr, nullptr, Self(), nullptr);
        ASSERT_NE(m_window, nullptr);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override { DestroyWindow(m_window); }
    HWND m_window = nullptr;
};

TEST_F(StatusWindowTest, DestroyingItEndsTheMessageLoopWithZero) {
    const std::string picture = WritePicture("quit-4x4.bmp", 4, 4);
    delete new StatusWindow(m_window, picture.c_str());
    bool quit = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(message.wParam, 0u);
        }
    }
    EXPECT_TRUE(quit);
}

TEST_F(StatusWindowTest, TimerOneRunsOnlyWhenThePictureLoads) {
    EXPECT_THROW(StatusWindow(m_window, "no-such-picture.bmp"), WinReportError);
    EXPECT_FALSE(KillTimer(m_window, kStatusTimerId)) << "no timer after a failed load";
    const std::string picture = WritePicture("timer-4x4.bmp", 4, 4);
    StatusWindow status(m_window, picture.c_str());
    EXPECT_TRUE(KillTimer(m_window, kStatusTimerId)) << "timer 1 started with the window object";
}

// The shipped program's own resources: icon 1 in both sizes, and cursor 110 with its hot spot
// at the fingertip.
TEST(ShippedResources, IconAndLinkCursor) {
    const std::string path = std::string(HUEVANTA_DELIVERABLES_BIN) + "/HuevantaStatus.exe";
    HMODULE program = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr) << path;
    for (int size : {16, 32}) {
        HICON icon = static_cast<HICON>(
            LoadImageA(program, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        EXPECT_NE(icon, nullptr) << size;
        if (icon) DestroyIcon(icon);
    }
    HCURSOR cursor = static_cast<HCURSOR>(
        LoadImageA(program, MAKEINTRESOURCEA(110), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
    ASSERT_NE(cursor, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 12u);
    EXPECT_EQ(info.yHotspot, 4u);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DestroyCursor(cursor);
    FreeLibrary(program);
}

}  // namespace
