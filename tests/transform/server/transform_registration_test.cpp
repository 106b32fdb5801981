// DllRegisterServer and DllUnregisterServer of the shipped library in process, against the
// registry of the test's own Wine session: what they leave of keys that belong to others (an
// interface key of another library, a key under one of the scripts' keys), how a failing step
// ends registration, and what they answer when memory runs out.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/transform/server/failing_allocation.h"
#include "tests/transform/server/failing_registry.h"
#include "tests/transform/server/transform_library.h"

namespace {

const char kLibid[] = "{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}";
const char kEffectKey[] = "Interface\\{E31FB81B-1335-11D1-8189-0000F87557DB}";
const char kHuevantaKey[] = "Interface\\{46F8BA01-64E0-4023-BA01-41B3632FA999}";
const char kTransformProgId[] = "HuevantaTransform.Huevanta";
const char kPageProgId[] = "HuevantaTransform.HuevantaPP.1";

bool KeyExists(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The default value of a key, "(absent)" without the key or the value.
std::string DefaultValue(const std::string& path) {
    char text[256] = {};
    LONG size = sizeof text;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, path.c_str(), text, &size) != ERROR_SUCCESS)
        return "(absent)";
    return text;
}

void SetValue(const std::string& path, const char* name, DWORD type, const void* data, DWORD size,
              DWORD options = REG_OPTION_NON_VOLATILE) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    if (data) {
        EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

void SetText(const std::string& path, const char* name, const std::string& text) {
    SetValue(path, name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
}

void DeleteTree(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    char child[256];
    std::vector<std::string> children;
    for (DWORD i = 0; RegEnumKeyA(key, i, child, sizeof child) == ERROR_SUCCESS; ++i)
        children.push_back(child);
    RegCloseKey(key);
    for (const std::string& c : children) DeleteTree(path + "\\" + c);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
}

// Every value below a key, one line each (key path, name, type, bytes), sorted: a key compared
// before and after.
void DumpInto(const std::string& path, std::vector<std::string>* lines) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    lines->push_back(path);
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[512];
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        std::string line = path + " [" + std::string(name, nameSize) + "] " + std::to_string(type);
        for (DWORD b = 0; b < dataSize; ++b) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", data[b]);
            line += hex;
        }
        lines->push_back(line);
    }
    std::vector<std::string> children;
    char child[256];
    for (DWORD i = 0; RegEnumKeyA(key, i, child, sizeof child) == ERROR_SUCCESS; ++i)
        children.push_back(child);
    RegCloseKey(key);
    for (const std::string& c : children) DumpInto(path + "\\" + c, lines);
}

std::vector<std::string> Dump(const std::string& path) {
    std::vector<std::string> lines;
    DumpInto(path, &lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The image-transform platform's key of the effect interface, as it writes it; what it holds.
std::vector<std::string> WritePlatformEffectKey() {
    const DWORD marker = 7;
    SetText(kEffectKey, nullptr, "IDXEffect");
    SetText(std::string(kEffectKey) + "\\TypeLib", nullptr,
            "{5E77EB03-937C-11D1-B047-00AA003B6061}");
    SetText(std::string(kEffectKey) + "\\TypeLib", "Version", "1.1");
    SetText(std::string(kEffectKey) + "\\ProxyStubClsid32", nullptr,
            "{00020424-0000-0000-C000-000000000046}");
    SetValue(kEffectKey, "Marker", REG_DWORD, &marker, sizeof marker);
    return Dump(kEffectKey);
}

// The shipped library copied into directories of the given names below the temporary directory,
// and loaded from there: another module, with its own module object and path.
class LibraryCopy {
  public:
    explicit LibraryCopy(const std::vector<std::wstring>& names) {
        wchar_t temp[MAX_PATH], shipped[MAX_PATH];
        if (!GetTempPathW(MAX_PATH, temp) ||
            !MultiByteToWideChar(CP_ACP, 0, HUEVANTA_TRANSFORM_DLL, -1, shipped, MAX_PATH))
            return;
        std::wstring path = std::wstring(L"\\\\?\\") + temp;
        for (const std::wstring& name : names) {
            path += name;
            directories_.push_back(path);
            CreateDirectoryW(path.c_str(), nullptr);
            path += L"\\";
        }
        file_ = path + L"HuevantaTransform.dll";
        if (CopyFileW(shipped, file_.c_str(), FALSE)) module_ = LoadLibraryW(file_.c_str());
    }
    ~LibraryCopy() {
        if (module_) FreeLibrary(module_);
        DeleteFileW(file_.c_str());
        for (auto d = directories_.rbegin(); d != directories_.rend(); ++d)
            RemoveDirectoryW(d->c_str());
    }
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    // An export of the copy, or null.
    HRESULT(WINAPI* Export(const char* name) const)() {
        return module_ ? reinterpret_cast<HRESULT(WINAPI*)()>(
                             reinterpret_cast<void*>(GetProcAddress(module_, name)))
                       : nullptr;
    }

  private:
    std::vector<std::wstring> directories_;
    std::wstring file_;
    HMODULE module_ = nullptr;
};

// Directories nested so deep that a library in them has a full path longer than MAX_PATH.
std::vector<std::wstring> DeepDirectories() {
    std::vector<std::wstring> names;
    for (wchar_t letter = L'a'; letter < L'g'; ++letter) names.push_back(std::wstring(48, letter));
    return names;
}

class TransformRegistration : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dll().registerServer && Dll().unregisterServer);
        Dll().unregisterServer();
    }
    void TearDown() override {
        Dll().unregisterServer();
        for (const char* path :
             {kEffectKey, kHuevantaKey, kTransformProgId, "HuevantaTransform.Huevanta.1",
              "TypeLib\\{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}"})
            DeleteTree(path);
    }
};

// Where the image-transform platform is installed, the effect interface's key is the platform's:
// registering and removing this library leave it exactly as it was. Where no key was there, the
// key is this library's, written on registration and removed with it.
TEST_F(TransformRegistration, InterfaceKeysOfOtherLibrariesStayAsTheyWere) {
    const std::vector<std::string> platform = WritePlatformEffectKey();
    ASSERT_EQ(Dll().registerServer(), S_OK);
    EXPECT_EQ(Dump(kEffectKey), platform);
    EXPECT_EQ(DefaultValue(std::string(kHuevantaKey) + "\\TypeLib"), kLibid);
    EXPECT_EQ(Dll().unregisterServer(), S_OK);
    EXPECT_EQ(Dump(kEffectKey), platform);
    EXPECT_FALSE(KeyExists(kHuevantaKey));

    DeleteTree(kEffectKey);
    ASSERT_EQ(Dll().registerServer(), S_OK);
    EXPECT_EQ(DefaultValue(std::string(kEffectKey) + "\\TypeLib"), kLibid);
    EXPECT_EQ(Dll().unregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(kEffectKey));
    EXPECT_FALSE(KeyExists(kHuevantaKey));
}

// A class whose script cannot be written ends registration with the registrar's failure: the
// later class and the type library are not registered. A key that must stay volatile refuses
// the script's lasting subkeys.
TEST_F(TransformRegistration, AFailingClassEndsRegistration) {
    SetValue("HuevantaTransform.Huevanta.1", nullptr, REG_SZ, nullptr, 0, REG_OPTION_VOLATILE);
    EXPECT_EQ(Dll().registerServer(), HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE));
    EXPECT_FALSE(KeyExists(kPageProgId));
    EXPECT_FALSE(KeyExists("TypeLib\\{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}\\1.0"));
}

// A type library that cannot be registered fails registration, after both classes.
TEST_F(TransformRegistration, ATypeLibraryThatCannotBeRegisteredFailsRegistration) {
    SetValue("TypeLib\\{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}", nullptr, REG_SZ, nullptr, 0,
             REG_OPTION_VOLATILE);
    EXPECT_TRUE(FAILED(Dll().registerServer()));
    EXPECT_TRUE(KeyExists(kTransformProgId));
    EXPECT_TRUE(KeyExists(kPageProgId));
}

// Removal deletes the keys the scripts wrote, but not a key that also holds a key of another's:
// that one stays with what is not the script's.
TEST_F(TransformRegistration, RemovalLeavesKeysThatHoldOthersKeys) {
    ASSERT_EQ(Dll().registerServer(), S_OK);
    SetText(std::string(kTransformProgId) + "\\Foreign", nullptr, "not the script's");
    EXPECT_EQ(Dll().unregisterServer(), S_OK);
    EXPECT_EQ(DefaultValue(std::string(kTransformProgId) + "\\Foreign"), "not the script's");
    EXPECT_FALSE(KeyExists(std::string(kTransformProgId) + "\\CurVer"));
    EXPECT_FALSE(KeyExists(std::string(kTransformProgId) + "\\CLSID"));
    EXPECT_FALSE(KeyExists("HuevantaTransform.Huevanta.1"));
}

// A library whose full path does not fit in MAX_PATH cannot name its server: registration fails
// before any script runs, and writes nothing.
TEST_F(TransformRegistration, AnUnknownModulePathRegistersNothing) {
    const LibraryCopy deep(DeepDirectories());
    const auto registerServer = deep.Export("DllRegisterServer");
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(KeyExists("HuevantaTransform.Huevanta.1"));
    EXPECT_FALSE(KeyExists("CLSID\\{FD4E0ED6-BF1A-4B26-AA2E-E9F2C41EA411}"));
    EXPECT_FALSE(KeyExists(kPageProgId));
}

// Another library's interface key that is there but cannot be read whole could not be put back:
// registration fails before it registers the type library, and removal leaves the type library
// registered rather than delete that key. Either way the key stays exactly as it was.
TEST_F(TransformRegistration, AnInterfaceKeyThatCannotBeReadWholeIsLeftAlone) {
    const struct {
        const char* what;
        FailingRegistry::Call call;
        const char* name;
    } kCases[] = {
        {"a subkey that cannot be read", FailingRegistry::OpenForReading, "ProxyStubClsid32"},
        {"a value that cannot be read", FailingRegistry::ReadValue, "Marker"},
        {"the interface keys not opening with all access", FailingRegistry::OpenWithAllAccess,
         "Interface"},
    };
    for (const auto& c : kCases) {
        const std::vector<std::string> platform = WritePlatformEffectKey();
        {
            const FailingRegistry failing(Dll().module, c.call, c.name);
            ASSERT_TRUE(failing.Patched()) << c.what;
            EXPECT_TRUE(FAILED(Dll().registerServer())) << c.what;
            EXPECT_TRUE(FailingRegistry::Refused()) << c.what;
        }
        EXPECT_EQ(Dump(kEffectKey), platform) << c.what;
        EXPECT_FALSE(KeyExists("TypeLib\\{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}\\1.0")) << c.what;
        EXPECT_FALSE(KeyExists(kHuevantaKey)) << c.what;

        ASSERT_EQ(Dll().registerServer(), S_OK) << c.what;
        {
            const FailingRegistry failing(Dll().module, c.call, c.name);
            EXPECT_EQ(Dll().unregisterServer(), S_OK) << c.what;
            EXPECT_TRUE(FailingRegistry::Refused()) << c.what;
        }
        EXPECT_EQ(Dump(kEffectKey), platform) << c.what;
        TearDown();
    }
}

// Another library's interface key that registration cannot put back after the type library
// overwrote it is a failure of registration, not a success with the key lost.
TEST_F(TransformRegistration, AnInterfaceKeyThatCannotBePutBackFailsRegistration) {
    WritePlatformEffectKey();
    const FailingRegistry failing(Dll().module, FailingRegistry::WriteValue, "Marker");
    ASSERT_TRUE(failing.Patched());
    EXPECT_EQ(Dll().registerServer(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(FailingRegistry::Refused());
}

// Removal by a library whose own path cannot be read (too long to be had, or not held by the
// ANSI code page) finds the interface keys through the registered type library: another
// library's key stays as it was, and the library's own key goes.
TEST_F(TransformRegistration, RemovalFromAnUnreadablePathLeavesOthersInterfaceKeys) {
    const wchar_t outside[] = L"\x0D05\x0D06";  // Malayalam: in no ANSI code page
    BOOL lossy = FALSE;
    char narrow[8];
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, outside, -1, narrow, sizeof narrow, nullptr, &lossy),
              0);
    ASSERT_TRUE(lossy);
    const std::vector<std::vector<std::wstring>> kPlaces = {DeepDirectories(), {outside}};
    for (const std::vector<std::wstring>& place : kPlaces) {
        const char* what =
            place.size() > 1 ? "a path too long" : "a path outside the ANSI code page";
        const std::vector<std::string> platform = WritePlatformEffectKey();
        ASSERT_EQ(Dll().registerServer(), S_OK) << what;
        ASSERT_TRUE(KeyExists(kHuevantaKey)) << what;
        const LibraryCopy copy(place);
        const auto unregisterServer = copy.Export("DllUnregisterServer");
        ASSERT_NE(unregisterServer, nullptr) << what;
        EXPECT_EQ(unregisterServer(), S_OK) << what;
        EXPECT_EQ(Dump(kEffectKey), platform) << what;
        EXPECT_FALSE(KeyExists(kHuevantaKey)) << what;
        EXPECT_FALSE(KeyExists("TypeLib\\{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}")) << what;
        TearDown();
    }
}

// The lines of one dump that the other lacks, one a line: "- " for gone, "+ " for new.
std::string Changes(std::vector<std::string> before, std::vector<std::string> after) {
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    std::vector<std::string> gone, added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::string changes;
    for (const std::string& line : gone) changes += "- " + line + "\n";
    for (const std::string& line : added) changes += "+ " + line + "\n";
    return changes;
}

// Every key of another type library, as lines: its TypeLib tree and the Interface key of each of
// its interfaces (read from its file; none when the file cannot be read).
std::vector<std::string> LibraryKeys(const std::string& typeLibKey, const std::string& file) {
    std::vector<std::string> lines = Dump(typeLibKey);
    wchar_t wide[MAX_PATH];
    ITypeLib* library = nullptr;
    if (!MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH) ||
        FAILED(LoadTypeLibEx(wide, REGKIND_NONE, &library)))
        return lines;
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        ITypeInfo* info = nullptr;
        TYPEATTR* attributes = nullptr;
        if (FAILED(library->GetTypeInfoType(i, &kind)) ||
            (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) ||
            FAILED(library->GetTypeInfo(i, &info)))
            continue;
        if (SUCCEEDED(info->GetTypeAttr(&attributes))) {
            wchar_t iid[40];
            char name[40];
            StringFromGUID2(attributes->guid, iid, 40);
            WideCharToMultiByte(CP_ACP, 0, iid, -1, name, sizeof name, nullptr, nullptr);
            const std::vector<std::string> key = Dump(std::string("Interface\\") + name);
            lines.insert(lines.end(), key.begin(), key.end());
            info->ReleaseTypeAttr(attributes);
        }
        info->Release();
    }
    library->Release();
    return lines;
}

// The registration under this library's LIBID naming another library's file (a stale or reused
// path): removal of the type library would read that file and delete keys by what it holds. So,
// whether the module's own path loads or not, the step is skipped: every key of the other
// library stays as it was, the entry too, and removal answers S_OK.
TEST_F(TransformRegistration, RemovalLeavesTheLibraryThatTheRegistrationNamesAlone) {
    const char kStdole[] = "TypeLib\\{00020430-0000-0000-C000-000000000046}";
    const std::string kOurs = std::string("TypeLib\\") + kLibid + "\\1.0\\409\\win32";
    const std::vector<std::wstring> outside = {L"\x0D05\x0D06"};  // Malayalam: in no ANSI code page
    const struct {
        const char* what;
        const char* version;  // of the system's automation library, whose file is named
        bool fromCopy;        // removal by a copy of the library whose path does not load
    } kCases[] = {
        {"stdole2 named, removal from the module's path", "2.0", false},
        {"stdole2 named, removal from a path outside the ANSI code page", "2.0", true},
        {"stdole32 named, removal from the module's path", "1.0", false},
        {"stdole32 named, removal from a path outside the ANSI code page", "1.0", true},
    };
    for (const auto& c : kCases) {
        const std::string file =
            DefaultValue(std::string(kStdole) + "\\" + c.version + "\\0\\win32");
        ASSERT_NE(file, "(absent)") << c.what;
        const std::vector<std::string> before = LibraryKeys(kStdole, file);
        ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const std::string& line) {
            return line.compare(0, 10, "Interface\\") == 0;
        })) << c.what;
        ASSERT_EQ(Dll().registerServer(), S_OK) << c.what;
        ASSERT_TRUE(KeyExists(kOurs)) << c.what;
        SetText(kOurs, nullptr, file);
        if (c.fromCopy) {
            const LibraryCopy copy(outside);
            const auto unregisterServer = copy.Export("DllUnregisterServer");
            ASSERT_NE(unregisterServer, nullptr) << c.what;
            EXPECT_EQ(unregisterServer(), S_OK) << c.what;
        } else {
            EXPECT_EQ(Dll().unregisterServer(), S_OK) << c.what;
        }
        EXPECT_EQ(Changes(before, LibraryKeys(kStdole, file)), "") << c.what;
        EXPECT_EQ(DefaultValue(kOurs), file) << c.what;  // not this library's: not removed
        TearDown();
    }
}

// Memory that runs out at any allocation of registration or removal: registration answers
// E_OUTOFMEMORY, removal still S_OK; no exception leaves either export.
TEST_F(TransformRegistration, OutOfMemoryIsAnAnswer) {
    FailingAllocation allocation(Dll().module);
    ASSERT_TRUE(allocation.Patched());
    bool refused = true;
    for (long allowed = 0; refused; ++allowed) {
        allocation.Arm(allowed);
        const HRESULT hr = Dll().registerServer();
        refused = allocation.Disarm();
        EXPECT_EQ(hr, refused ? E_OUTOFMEMORY : S_OK) << "after " << allowed << " allocations";
    }
    refused = true;
    for (long allowed = 0; refused; ++allowed) {
        ASSERT_EQ(Dll().registerServer(), S_OK);
        allocation.Arm(allowed);
        const HRESULT hr = Dll().unregisterServer();
        refused = allocation.Disarm();
        EXPECT_EQ(hr, S_OK) << "after " << allowed << " allocations";
    }
    EXPECT_FALSE(KeyExists(kTransformProgId));
}

}  // namespace
