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
#include <string>
#include <vector>

#include "tests/transform/server/failing_allocation.h"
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

class TransformRegistration : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dll().registerServer && Dll().unregisterServer);
        Dll().unregisterServer();
    }
    void TearDown() override {
        Dll().unregisterServer();
        for (const char* path : {kEffectKey, kTransformProgId, "HuevantaTransform.Huevanta.1",
                                 "TypeLib\\{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}"})
            DeleteTree(path);
    }
};

// Where the image-transform platform is installed, the effect interface's key is the platform's:
// registering and removing this library leave it exactly as it was. Where no key was there, the
// key is this library's, written on registration and removed with it.
TEST_F(TransformRegistration, InterfaceKeysOfOtherLibrariesStayAsTheyWere) {
    const DWORD marker = 7;
    SetText(kEffectKey, nullptr, "IDXEffect");
    SetText(std::string(kEffectKey) + "\\TypeLib", nullptr,
            "{5E77EB03-937C-11D1-B047-00AA003B6061}");
    SetText(std::string(kEffectKey) + "\\TypeLib", "Version", "1.1");
    SetText(std::string(kEffectKey) + "\\ProxyStubClsid32", nullptr,
            "{00020424-0000-0000-C000-000000000046}");
    SetValue(kEffectKey, "Marker", REG_DWORD, &marker, sizeof marker);
    const std::vector<std::string> platform = Dump(kEffectKey);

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
    wchar_t temp[MAX_PATH], shipped[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, HUEVANTA_TRANSFORM_DLL, -1, shipped, MAX_PATH), 0);
    std::vector<std::wstring> directories;
    std::wstring path = std::wstring(L"\\\\?\\") + temp;
    for (wchar_t letter = L'a'; letter < L'g'; ++letter) {
        path += std::wstring(48, letter);
        directories.push_back(path);
        CreateDirectoryW(path.c_str(), nullptr);
        path += L"\\";
    }
    const std::wstring copy = path + L"HuevantaTransform.dll";
    ASSERT_TRUE(CopyFileW(shipped, copy.c_str(), FALSE));
    HMODULE deep = LoadLibraryW(copy.c_str());
    ASSERT_NE(deep, nullptr);
    const auto registerServer = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(deep, "DllRegisterServer")));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_FALSE(KeyExists("HuevantaTransform.Huevanta.1"));
    EXPECT_FALSE(KeyExists("CLSID\\{FD4E0ED6-BF1A-4B26-AA2E-E9F2C41EA411}"));
    EXPECT_FALSE(KeyExists(kPageProgId));
    FreeLibrary(deep);
    DeleteFileW(copy.c_str());
    for (auto d = directories.rbegin(); d != directories.rend(); ++d) RemoveDirectoryW(d->c_str());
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
