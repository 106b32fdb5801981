// The status window's classes in-process under Wine: the window class record, sizing from the
// picture, the single-instance search, the back buffer and the timer tick, the window procedure's
// error box and paint, the end of the message loop, and the resources built into the shipped
// program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "status/drawing.h"
#include "status/status_layout.h"
#include "status/status_program.h"
#include "status/status_texts.h"
#include "status/win_class.h"

// Allocation failure on demand: once armed, operator new lets this many more allocations through
// and then throws. -1: no limit.
static int g_allocationsLeft = -1;

void* operator new(std::size_t size) {
    if (g_allocationsLeft == 0) throw std::bad_alloc();
    if (g_allocationsLeft > 0) --g_allocationsLeft;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair the library's operator new with free().
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

// An empty directory of its own, made current for the holder's life; the previous current
// directory comes back and the directory is removed at the end. For tests that rely on a picture
// being absent: with one present they would show a window and wait in its message loop.
class EmptyCurrentDirectory {
  public:
    EmptyCurrentDirectory() {
        GetCurrentDirectoryA(sizeof(m_previous), m_previous);
        char temp[MAX_PATH] = {};
        // GetTempFileNameA makes a unique empty file; a directory takes its name.
        if (GetTempPathA(sizeof(temp), temp) == 0 ||
            GetTempFileNameA(temp, "hst", 0, m_path) == 0 || !DeleteFileA(m_path) ||
            !CreateDirectoryA(m_path, nullptr)) {
            m_path[0] = '\0';
            return;
        }
        m_entered = SetCurrentDirectoryA(m_path) != FALSE;
    }
    ~EmptyCurrentDirectory() {
        if (m_entered) SetCurrentDirectoryA(m_previous);
        if (m_path[0] != '\0') RemoveDirectoryA(m_path);
    }
    EmptyCurrentDirectory(const EmptyCurrentDirectory&) = delete;
    EmptyCurrentDirectory& operator=(const EmptyCurrentDirectory&) = delete;
    bool Entered() const { return m_entered; }

  private:
    char m_previous[MAX_PATH] = {};
    char m_path[MAX_PATH] = {};
    bool m_entered = false;
};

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

// The shipped program, loaded for its resources only.
HMODULE LoadShippedProgram() {
    const std::string path = std::string(HUEVANTA_DELIVERABLES_BIN) + "/HuevantaStatus.exe";
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// The shipped program's own resources: icon 1 in both sizes, and cursor 110 with its hot spot
// at the fingertip.
TEST(ShippedResources, IconAndLinkCursor) {
    HMODULE program = LoadShippedProgram();
    ASSERT_NE(program, nullptr);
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

std::string Size(long width, long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// An icon's image size as "WIDTHxHEIGHT"; "none" for no icon.
std::string IconSize(HICON icon) {
    ICONINFO info = {};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return "none";
    BITMAP bitmap = {};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    return Size(bitmap.bmWidth, bitmap.bmHeight);
}

TEST(WinClass, IconsAtTheSystemsLargeAndSmallIconSizes) {
    HMODULE program = LoadShippedProgram();
    ASSERT_NE(program, nullptr);
    {
        WinClass windowClass(kStatusClassName, program, StatusWndProc);
        const WNDCLASSEXA& r = windowClass.Record();
        EXPECT_EQ(IconSize(r.hIcon),
                  Size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
        EXPECT_EQ(IconSize(r.hIconSm),
                  Size(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)));
    }
    FreeLibrary(program);
}

// The first monitor's two findings, set for a test and put back after it.
class FirstMonitor {
  public:
    FirstMonitor(bool calibration, bool chromaticity)
        : m_calibration(theCalibration), m_chromaticity(theChromaticity) {
        theCalibration = calibration ? m_data : nullptr;
        theChromaticity = chromaticity ? m_data : nullptr;
    }
    ~FirstMonitor() {
        theCalibration = m_calibration;
        theChromaticity = m_chromaticity;
    }

  private:
    float* m_calibration;
    float* m_chromaticity;
    float m_data[12] = {};
};

TEST(EnabledState, BothFindingsOrTheDisabledPicture) {
    const struct {
        bool calibration, chromaticity, enabled;
        const char* picture;
    } cases[] = {
        {false, false, false, "HuevantaDisable.bmp"},
        {true, false, false, "HuevantaDisable.bmp"},
        {false, true, false, "HuevantaDisable.bmp"},
        {true, true, true, "HuevantaEnable.bmp"},
    };
    for (const auto& c : cases) {
        FirstMonitor monitor(c.calibration, c.chromaticity);
        EXPECT_EQ(IsEnabledState(), c.enabled) << c.calibration << c.chromaticity;
        EXPECT_STREQ(StatusPictureName(), c.picture) << c.calibration << c.chromaticity;
    }
}

TEST_F(StatusWindowTest, EachTickFreesTheOldBufferRendersAtTheClientSizeAndRestartsTheTimer) {
    const std::string picture = WritePicture("tick-4x4.bmp", 4, 4);
    StatusWindow status(m_window, picture.c_str());
    ASSERT_TRUE(KillTimer(m_window, kStatusTimerId)) << "the first tick, due at once";
    for (const auto& size : {std::make_pair(30, 20), std::make_pair(12, 7)}) {
        status.OnSize(size.first, size.second);
        const HBITMAP before = status.View().BackBuffer().Handle();
        ASSERT_EQ(GetObjectType(before), static_cast<DWORD>(OBJ_BITMAP));
        status.OnTimer();
        EXPECT_EQ(GetObjectType(before), 0u) << "the old back buffer is freed";
        int32_t w = 0, h = 0;
        status.View().BackBuffer().GetSize(w, h);
        EXPECT_EQ(w, size.first);
        EXPECT_EQ(h, size.second);
        EXPECT_TRUE(KillTimer(m_window, kStatusTimerId)) << "timer 1 is set again";
    }
}

// Answers the message boxes of this thread with OK, keeping the last one's title and text. It
// allocates nothing of the program's: it runs while allocations are made to fail.
class MessageBoxAnswer {
  public:
    MessageBoxAnswer() {
        s_boxes = 0;
        s_title[0] = s_text[0] = '\0';
        m_hook = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    ~MessageBoxAnswer() { UnhookWindowsHookEx(m_hook); }
    MessageBoxAnswer(const MessageBoxAnswer&) = delete;
    MessageBoxAnswer& operator=(const MessageBoxAnswer&) = delete;
    bool Hooked() const { return m_hook != nullptr; }
    int Boxes() const { return s_boxes; }
    const char* Title() const { return s_title; }
    const char* Text() const { return s_text; }

  private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        HWND box = reinterpret_cast<HWND>(wParam);
        char name[16] = {};
        if (code == HCBT_ACTIVATE && GetClassNameA(box, name, sizeof(name)) &&
            std::strcmp(name, "#32770") == 0) {
            ++s_boxes;
            GetWindowTextA(box, s_title, sizeof(s_title));
            s_text[0] = '\0';
            EnumChildWindows(box, TakeText, 0);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    // The box's text is its one static control that has a text (the icon's has none).
    static BOOL CALLBACK TakeText(HWND child, LPARAM) {
        char name[16] = {};
        GetClassNameA(child, name, sizeof(name));
        if (lstrcmpiA(name, "Static") == 0 && GetWindowTextLengthA(child) > 0) {
            GetWindowTextA(child, s_text, sizeof(s_text));
        }
        return TRUE;
    }

    HHOOK m_hook;
    static inline int s_boxes;
    static inline char s_title[64];
    static inline char s_text[512];
};

// WM_CREATE straight into the window procedure, for a window whose picture cannot be loaded (no
// "HuevantaDisable.bmp" in the empty directory it runs in).
TEST_F(StatusWindowTest, CreationErrorShowsItsBoxAndNothingIsThrown) {
    EmptyCurrentDirectory empty;
    ASSERT_TRUE(empty.Entered());
    FirstMonitor monitor(false, false);
    const struct {
        int allocationsLeft;  // -1: none fails; 1: the window object's, then the box text's
        const char* text;
    } cases[] = {
        {-1, "Cannot load bitmap from file\nHuevantaDisable.bmp"},
        {1, "Unknown Error"},
    };
    for (const auto& c : cases) {
        MessageBoxAnswer answer;
        ASSERT_TRUE(answer.Hooked());
        CREATESTRUCTA create = {};
        LRESULT result = 0;
        bool thrown = false;
        g_allocationsLeft = c.allocationsLeft;
        try {
            result = StatusWndProc(m_window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
        } catch (...) {
            thrown = true;
        }
        g_allocationsLeft = -1;
        EXPECT_FALSE(thrown) << c.text;
        EXPECT_EQ(result, -1) << c.text;
        EXPECT_EQ(answer.Boxes(), 1) << c.text;
        EXPECT_STREQ(answer.Title(), "Initialization");
        EXPECT_STREQ(answer.Text(), c.text);
        EXPECT_EQ(GetWindowLongA(m_window, GWL_USERDATA), 0);
    }
}

TEST(StatusWndProc, PaintWithoutAWindowObjectValidatesTheWindow) {
    static WinClass windowClass("HuevantaStatusTest.Paint", Self(), DefWindowProcA);
    static const bool registered = (windowClass.Register(), true);
    (void)registered;
    HWND window = CreateWindowExA(0, windowClass.Name(), "paint", WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                                  60, 60, nullptr, nullptr, Self(), nullptr);
    ASSERT_NE(window, nullptr);
    InvalidateRect(window, nullptr, FALSE);
    ASSERT_TRUE(GetUpdateRect(window, nullptr, FALSE));
    EXPECT_EQ(StatusWndProc(window, WM_PAINT, 0, 0), 0);
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "WM_PAINT would come back forever";
    DestroyWindow(window);
}

// The real class and the disabled picture, missing from the empty directory it runs in: the error
// reaches the caller with the caller's picture name, still alive, as its detail.
TEST(ShowStatusWindow, PictureErrorNamesThePictureWhereItIsCaught) {
    EmptyCurrentDirectory empty;
    ASSERT_TRUE(empty.Entered());
    FirstMonitor monitor(false, false);
    std::string pictureName;
    const WinReportError e = Thrown([&] { ShowStatusWindow(Self(), SW_SHOWNORMAL, pictureName); });
    EXPECT_STREQ(e.message, "Cannot load bitmap from file");
    ASSERT_EQ(e.detail, pictureName.c_str());
    EXPECT_STREQ(e.detail, "HuevantaDisable.bmp");
}

}  // namespace
