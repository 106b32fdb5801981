// Getting the status window onto the screen: the window class, the sized and centred creation,
// and the program's one exception type.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Thrown by value and caught by value; owns none of its texts (the message is a fixed text of the
// program, the detail the caller's file name or NULL).
struct WinReportError {
    uint32_t code;  // GetLastError at the throw
    const char* message;
    const char* detail;
};

class WinClass {
  public:
    WinClass(const std::string& className, HINSTANCE instance, WNDPROC windowProc);
    WinClass(const WinClass&) = delete;
    WinClass& operator=(const WinClass&) = delete;

    void LoadIcons(int iconId);
    // The running instance's window of this class (or its last active popup), else NULL.
    HWND FindExisting() const;
    void Register();  // throws WinReportError

    HINSTANCE Instance() const { return m_instance; }
    const char* Name() const { return m_className.c_str(); }
    const WNDCLASSEXA& Record() const { return m_record; }

  private:
    HINSTANCE m_instance;
    std::string m_className;
    WNDCLASSEXA m_record;
};

class WinCreateParams {
  public:
    // Loads the picture once to size the window and centre it; throws WinReportError when it
    // cannot be loaded.
    WinCreateParams(const WinClass& windowClass, const char* title, const char* pictureFile,
                    uint32_t style);
    WinCreateParams(const WinCreateParams&) = delete;
    WinCreateParams& operator=(const WinCreateParams&) = delete;

    void Create();  // throws WinReportError
    void Show(int showCommand);

    HWND Window() const { return m_window; }
    int32_t X() const { return m_x; }
    int32_t Y() const { return m_y; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

  private:
    const WinClass& m_class;
    HWND m_window;  // not owned: the window lives until the user closes it
    uint32_t m_exStyle;
    const char* m_title;
    uint32_t m_style;
    int32_t m_x, m_y;
    int32_t m_width, m_height;
    HWND m_parent;
    HMENU m_menu;
    void* m_createParam;
};
