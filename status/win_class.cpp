#include "status/win_class.h"

#include "status/drawing.h"
#include "status/status_layout.h"
#include "status/status_texts.h"

WinClass::WinClass(const std::string& className, HINSTANCE instance, WNDPROC windowProc)
    : m_instance(instance), m_className(className), m_record() {
    m_record.cbSize = sizeof(WNDCLASSEXA);
    m_record.style = 0;  // no CS_DBLCLKS: a double click arrives as two WM_LBUTTONDOWN
    m_record.lpfnWndProc = windowProc;
    m_record.cbClsExtra = 0;
    m_record.cbWndExtra = 0;
    m_record.hInstance = instance;
    m_record.hIcon = nullptr;
    m_record.hCursor = nullptr;  // the window procedure sets the cursor itself
    m_record.hbrBackground = StatusBackgroundBrush();
    m_record.lpszMenuName = nullptr;
    m_record.lpszClassName = m_className.c_str();
    m_record.hIconSm = nullptr;
    LoadIcons(1);
}

void WinClass::LoadIcons(int iconId) {
    // Neither result is tested: a missing icon leaves NULL in the record.
    m_record.hIcon = static_cast<HICON>(LoadImageA(m_instance, MAKEINTRESOURCEA(iconId), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXICON),
                                                   GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    m_record.hIconSm = static_cast<HICON>(
        LoadImageA(m_instance, MAKEINTRESOURCEA(iconId), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

HWND WinClass::FindExisting() const {
    // By class name alone: any top-level window of the class, whatever its title or process.
    HWND found = FindWindowA(m_className.c_str(), nullptr);
    if (!IsWindow(found)) return nullptr;
    HWND popup = GetLastActivePopup(found);
    return IsWindow(popup) ? popup : found;
}

void WinClass::Register() {
    if (RegisterClassExA(&m_record) == 0) {
        throw WinReportError{GetLastError(), kErrorRegisterClass, nullptr};
    }
}

WinCreateParams::WinCreateParams(const WinClass& windowClass, const char* title,
                                 const char* pictureFile, uint32_t style)
    : m_class(windowClass),
      m_window(nullptr),
      m_exStyle(0),
      m_title(nullptr),
      m_style(0),
      m_x(0),
      m_y(0),
      m_width(0),
      m_height(0),
      m_parent(nullptr),
      m_menu(nullptr),
      m_createParam(nullptr) {
    int32_t pictureWidth = 0, pictureHeight = 0;
    {
        GdiBitmap picture;
        picture.LoadFromFile(pictureFile);  // may throw; nothing has been created yet
        picture.GetSize(pictureWidth, pictureHeight);
    }
    // Fixed allowances, not the system's frame metrics: the client area that results depends on
    // those metrics.
    m_width = FramedExtent(pictureWidth, kFrameAllowanceX);
    m_height = FramedExtent(pictureHeight, kFrameAllowanceY);
    m_x = CentredOrigin(GetSystemMetrics(SM_CXFULLSCREEN), m_width);
    m_y = CentredOrigin(GetSystemMetrics(SM_CYFULLSCREEN), m_height);
    m_title = title;
    m_style = style;
}

void WinCreateParams::Create() {
    // The window procedure receives WM_CREATE inside this call.
    HWND window = CreateWindowExA(m_exStyle, m_class.Name(), m_title, m_style, m_x, m_y, m_width,
                                  m_height, m_parent, m_menu, m_class.Instance(), m_createParam);
    if (window == nullptr) {
        throw WinReportError{GetLastError(), kErrorCreateWindow, nullptr};
    }
    m_window = window;
}

void WinCreateParams::Show(int showCommand) {
    ShowWindow(m_window, showCommand);
    UpdateWindow(m_window);
}
