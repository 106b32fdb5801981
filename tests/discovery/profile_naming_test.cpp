#include "discovery/profile_naming.h"

#include <gtest/gtest.h>

namespace {

TEST(MakeProfileFileName, Table) {
    struct Case {
        const char* device;
        uint8_t checksum;
        const char* expected;
    } cases[] = {
        {"\\\\.\\DISPLAY1\\Monitor0", 0x3C, "DISPLAY1_Monitor0_3c.ICM"},
        {"\\\\.\\DISPLAY1\\Monitor0", 0x05, "DISPLAY1_Monitor0_5.ICM"},
        {"\\\\.\\DISPLAY1\\Monitor0", 0x00, "DISPLAY1_Monitor0_0.ICM"},
        {"\\\\.\\DISPLAY12\\Monitor3", 0xFF, "DISPLAY12_Monitor3_ff.ICM"},
        {"\\\\.\\Display2\\Monitor0", 0xA0, "Display2_Monitor0_a0.ICM"},
        // Neither form: the whole name, every backslash an underscore.
        {"\\\\.\\SCREEN\\Mon0", 0x10, "__._SCREEN_Mon0_10.ICM"},
        {"display1", 0x01, "display1_1.ICM"},
        {"", 0x01, "_1.ICM"},
        // "Display" is searched first, wherever it stands.
        {"\\\\.\\DISPLAY1\\Display", 0x01, "Display_1.ICM"},
        {"\\\\.\\Display1\\DISPLAY", 0x01, "Display1_DISPLAY_1.ICM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeProfileFileName(c.device, c.checksum), c.expected) << c.device;
    }
}

TEST(ColourDirectoryFor, ByFamily) {
    EXPECT_STREQ(ColourDirectoryFor(OsFamilyWinMe), "\\Color\\");
    EXPECT_STREQ(ColourDirectoryFor(OsFamilyNt), "\\Spool\\Drivers\\Color\\");
    EXPECT_STREQ(ColourDirectoryFor(OsFamilyNtPoint), "\\Spool\\Drivers\\Color\\");
    EXPECT_STREQ(ColourDirectoryFor(OsFamilyWin9x), "\\Color\\");
}

TEST(ModelPartOfDeviceId, Table) {
    struct Case {
        const char* id;
        const char* expected;
    } cases[] = {
        {"MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", "\\ABC1234"},
        {"MONITOR\\Default_Monitor\\{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0000",
         "\\Default_Monitor"},
        // No "{": a negative length, so the empty text.
        {"MONITOR\\ABC1234\\0001", ""},
        // No "\": the start counts as 0 and the length reaches to the "{".
        {"ABC{x}", "ABC"},
        // "{" before the first "\": negative length.
        {"{x}\\ABC\\", ""},
        // The character before "{" is dropped even when it is no backslash.
        {"M\\AB{x}", "\\A"},
        {"M\\{x}", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelPartOfDeviceId(c.id), c.expected) << c.id;
    }
}

TEST(AssociationNameFromDeviceText, Table) {
    const std::string key =
        "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\"
        "{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0000";
    EXPECT_EQ(AssociationNameFromDeviceText(key, OsFamilyNtPoint),
              "{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0000");
    EXPECT_EQ(AssociationNameFromDeviceText(key, OsFamilyNt),
              "{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0000");
    EXPECT_EQ(AssociationNameFromDeviceText("{abc}\\0001", OsFamilyNt), "{abc}\\0001");
    EXPECT_EQ(AssociationNameFromDeviceText("NoBrace\\0001", OsFamilyNt), "NoBrace\\0001");
    EXPECT_EQ(AssociationNameFromDeviceText("", OsFamilyNtPoint), "");
    // The 9x family uses the text whole.
    EXPECT_EQ(AssociationNameFromDeviceText(key, OsFamilyWin9x), key);
    EXPECT_EQ(AssociationNameFromDeviceText(key, OsFamilyWinMe), key);
}

TEST(ProgramDirFromModulePath, DirectoryOfTheProgramWhateverItsName) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:\\Program Files\\Tools\\HUEVANTA.EXE", "C:\\Program Files\\Tools\\"},
        {"C:\\Program Files\\Tools\\huevanta.exe", "C:\\Program Files\\Tools\\"},
        {"C:\\Tools\\Setup.exe", "C:\\Tools\\"},
        {"C:\\Tools\\HuEvAnTa.exe", "C:\\Tools\\"},
        // A folder that carries the program's name is not where the path is cut.
        {"C:\\HUEVANTA.EXE\\bin\\Setup.exe", "C:\\HUEVANTA.EXE\\bin\\"},
        {"C:\\Huevanta.exe", "C:\\"},
        {"\\\\server\\share\\Huevanta.exe", "\\\\server\\share\\"},
        {"Huevanta.exe", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramDirFromModulePath(c.path), c.expected) << c.path;
    }
}

TEST(FallbackProgramDir, DriveOfTheWindowsDirectory) {
    EXPECT_EQ(FallbackProgramDir("D:\\WINNT"), "D:\\PROGRAM FILES\\TALVEX\\HUEVANTA\\");
    EXPECT_EQ(FallbackProgramDir("C:\\WINDOWS"), "C:\\PROGRAM FILES\\TALVEX\\HUEVANTA\\");
    EXPECT_EQ(FallbackProgramDir(""), ":\\PROGRAM FILES\\TALVEX\\HUEVANTA\\");
}

}  // namespace
