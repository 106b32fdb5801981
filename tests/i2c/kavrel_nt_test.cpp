// The NT path: the driver version class read from the driver file in the system directory, the
// escape records through the escape seam (no display driver here answers them), and Kavrel.dll as
// shipped on Wine's own display driver. The driver script places the first driver file natively
// and checks afterwards where this 32-bit program's system directory really is.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/debug_text_capture.h"
#include "i2c/driver_binding.h"
#include "i2c/kavrel.h"
#include "i2c/kavrel_module.h"

namespace {

using Events = std::vector<std::string>;
constexpr uint32_t kClient = 0x4321;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string SystemDriverPath() {
    char directory[MAX_PATH];
    const UINT length = GetSystemDirectoryA(directory, sizeof directory);
    return std::string(directory, length) + "\\nv4_disp.dll";
}

// Puts one of the driver file doubles where the library looks, or none.
void PlaceDriverFile(const char* variant) {
    const std::string target = SystemDriverPath();
    DeleteFileA(target.c_str());
    if (!variant) return;
    const std::string source = std::string(NV4_DISP_DOUBLES) + "\\" + variant + "\\nv4_disp.dll";
    ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE)) << source << " error " << GetLastError();
}

// The display driver as scripted per escape, and for 0x7039 per call: ExtEscape's result, and
// the status (and for 0x7022 the client handle) it writes. Every other output word carries a
// marker, so a status read from the wrong word shows. Each call becomes an event: code(size) and
// the input words; the buffer and record addresses by name; for 0x7039 the request record as the
// driver found it.
struct EscapeAnswer {
    int result = 1;
    uint32_t status = 0;
    uint32_t client = kClient;
};
std::map<int, EscapeAnswer> g_answers;
std::vector<EscapeAnswer> g_i2cAnswers;  // by the number of the 0x7039 call; g_answers past it
size_t g_i2cCalls;

int StatusWord(int escape) {
    switch (escape) {
        case kEscapeAllocRoot:
            return 2;
        case kEscapeFree:
            return 3;
        default:
            return 4;
    }
}

int WINAPI ScriptedEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out) {
    uint32_t words[8] = {};
    std::memcpy(words, in, inSize < 32 ? inSize : 32);
    std::string event = Hex(escape) + "(" + std::to_string(inSize);
    if (outSize != inSize) event += "/" + std::to_string(outSize);
    event += ")";
    for (int i = 0; i < inSize / 4; ++i) {
        std::string word = Hex(words[i]);
        if (escape == kEscapeAllocDevice && i == 3) {
            const uint8_t* buffer = reinterpret_cast<const uint8_t*>(words[3]);
            bool zero = true;
            for (int k = 0; k < 32; ++k) zero = zero && buffer[k] == 0;
            word = zero ? "zero-buffer" : "buffer-not-zero";
        }
        if (escape == kEscapeI2cAccess && i == 2 &&
            words[2] == reinterpret_cast<uintptr_t>(&g_i2cBus.request)) {
            word = "record";
        }
        event += " " + word;
    }
    if (!dc) event += " no-dc";
    if (escape == kEscapeI2cAccess) {
        uint32_t* record = reinterpret_cast<uint32_t*>(words[2]);
        event += " |";
        for (int i = 0; i < 5; ++i) event += (i ? "/" : " ") + Hex(record[i]);
        if (record[1] & 0x04) record[4] = 0xBEEF;  // the driver's answer to a read
    }
    DebugTextCapture::Add(event);

    EscapeAnswer answer = g_answers[escape];
    if (escape == kEscapeI2cAccess && g_i2cCalls < g_i2cAnswers.size())
        answer = g_i2cAnswers[g_i2cCalls];
    if (escape == kEscapeI2cAccess) ++g_i2cCalls;
    uint32_t* output = reinterpret_cast<uint32_t*>(out);
    for (int i = 0; i < outSize / 4; ++i) output[i] = 0x0DD00000 + i;
    if (answer.result > 0) {
        if (escape == kEscapeAllocRoot) output[0] = answer.client;
        output[StatusWord(escape)] = answer.status;
    }
    return answer.result;
}

TEST(DriverFileTest, TheFilePlacedInThe32BitSystemDirectoryIsRead) {
    // Placed by the driver script into the prefix's syswow64, natively.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(SystemDriverPath().c_str()))
        << SystemDriverPath();
    DriverVersionClass = 99;
    ReadDriverVersionClass();
    EXPECT_EQ(6u, DriverVersionClass);
}

TEST(DriverFileTest, VersionClassFromTheFourthVersionComponent) {
    const struct {
        const char* variant;
        uint32_t versionClass;
    } cases[] = {
        {"nv4_disp-999", 6},
        {"nv4_disp-1000", 7},
        {"nv4_disp-noversion", 0},
        {nullptr, 0},  // no file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant ? c.variant : "no file");
        PlaceDriverFile(c.variant);
        DriverVersionClass = 99;
        ReadDriverVersionClass();
        EXPECT_EQ(c.versionClass, DriverVersionClass);
    }
}

class NtPathTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Windows 2000 emulation: major version 5, the first that takes the NT path.
        const DWORD version = GetVersion();
        ASSERT_FALSE(version & 0x80000000) << "not an NT-family system: " << std::hex << version;
        ASSERT_EQ(5u, LOBYTE(LOWORD(version)));
    }
    void SetUp() override {
        g_driverEscapeSystem.extEscape = ScriptedEscape;
        g_answers.clear();
        g_i2cAnswers.clear();
        g_i2cCalls = 0;
        g_i2cBus = {};
        ClientHandle = 0x5555;
        WinNtPath = false;
    }
    void TearDown() override {
        KavrelProcessDetach();  // as the system would: after a failed attach too
        g_driverEscapeSystem.extEscape = ExtEscape;
        PlaceDriverFile(nullptr);
    }

    DebugTextCapture m_capture;
};

TEST_F(NtPathTest, RecordSizesFollowTheVersionClassAndTheFreesOrderAndParents) {
    const struct {
        const char* variant;
        std::string deviceSize;
        std::string accessTail;  // size and the words past the status
    } cases[] = {
        {"nv4_disp-999", "(20)", "(20) 4321 dabbaddd record 14 0"},
        {"nv4_disp-1000", "(32)", "(24) 4321 dabbaddd record 14 0 0"},
        {"nv4_disp-noversion", "(32)", "(24) 4321 dabbaddd record 14 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        PlaceDriverFile(c.variant);
        m_capture.Clear();
        g_i2cBus = {};
        ASSERT_TRUE(KavrelProcessAttach());
        EXPECT_TRUE(WinNtPath);
        EXPECT_EQ(kClient, ClientHandle);

        DWORD value = 0x1234;
        EXPECT_EQ(0, nvuI2CAccess32(0x10007, &value, 0x10082));
        EXPECT_EQ(0xBEEFu, value);
        KavrelProcessDetach();

        const std::string device = c.deviceSize == "(20)" ? "" : " 0 0 0";
        const std::string access = "7039" + c.accessTail + " | ";
        const Events expected = {
            "7022(12) 0 0 0",
            "7023" + c.deviceSize + " 4321 dabbaddd 80 zero-buffer 0" + device,
            access + "0/1/2/0/0",
            access + "0/7/1/82/34",
            access + "0/2/1/0/beef",
            "7029(16) 4321 4321 dabbaddd 0",  // the device object first
            "7029(16) 4321 4321 4321 0",
        };
        EXPECT_EQ(expected, m_capture.events());
    }
}

TEST_F(NtPathTest, TransferStatusIsTheStatusWordOrOneForAnEscapeNotCarriedOut) {
    const struct {
        const char* variant;
        EscapeAnswer transfer;
        int32_t result;
        std::string accessHead;  // code, size and the words up to the record
    } cases[] = {
        {"nv4_disp-999", {1, 0x1F}, 0x1F, "7039(20) 4321 dabbaddd record 14 0"},
        {"nv4_disp-1000", {1, 0x1F}, 0x1F, "7039(24) 4321 dabbaddd record 14 0 0"},
        {"nv4_disp-999", {0, 0}, 1, "7039(20) 4321 dabbaddd record 14 0"},
        {"nv4_disp-1000", {-1, 0}, 1, "7039(24) 4321 dabbaddd record 14 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + ", ExtEscape " + std::to_string(c.transfer.result));
        PlaceDriverFile(c.variant);
        g_i2cBus = {};
        g_i2cAnswers = {EscapeAnswer{}, c.transfer};  // the acquire and the release succeed
        g_i2cCalls = 0;
        ASSERT_TRUE(KavrelProcessAttach());
        m_capture.Clear();
        EXPECT_EQ(c.result, nvuI2CAccess32(0x20, nullptr, 0));
        EXPECT_EQ(0, nvuI2CAccess32(0x20, nullptr, 0));  // released: acquires again
        KavrelProcessDetach();

        const std::string access = c.accessHead + " | ";
        const Events expected = {
            access + "0/1/2/0/0",
            access + "0/20/2/0/0",
            access + "0/2/2/0/0",  // the failed transfer is released
            access + "0/1/2/0/0",
            access + "0/20/2/0/0",
            "7029(16) 4321 4321 dabbaddd 0",
            "7029(16) 4321 4321 4321 0",
        };
        EXPECT_EQ(expected, m_capture.events());
    }
}

TEST_F(NtPathTest, FailedEscapesFailTheAttachWithTheirTexts) {
    const struct {
        const char* reason;
        int escape;
        EscapeAnswer answer;
        uint32_t clientAfter;
        Events events;
    } cases[] = {
        {"client escape not carried out",
         kEscapeAllocRoot,
         {0, 0, kClient},
         0,
         {"7022(12) 0 0 0", "NvRmAllocRootWinNt() call failed!\n", "nvInit failed\n"}},
        {"client escape failed",
         kEscapeAllocRoot,
         {-1, 0, kClient},
         0,
         {"7022(12) 0 0 0", "NvRmAllocRootWinNt() call failed!\n", "nvInit failed\n"}},
        {"client refused: the handle word is kept",
         kEscapeAllocRoot,
         {1, 3, 0x77},
         0x77,
         {"7022(12) 0 0 0", "NvRmAllocRootWinNt() call failed!\n", "nvInit failed\n"}},
        // The client is freed with parent 0, before the text that says so.
        {"device object refused",
         kEscapeAllocDevice,
         {1, 2, kClient},
         kClient,
         {"7022(12) 0 0 0", "7023(32) 4321 dabbaddd 80 zero-buffer 0 0 0 0",
          "NvRmAllocDeviceWinNt() call failed!\n", "7029(16) 4321 0 4321 0", "Freeing RM Client.\n",
          "nvInit failed\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        m_capture.Clear();
        g_answers.clear();
        g_answers[c.escape] = c.answer;
        ClientHandle = 0x5555;
        EXPECT_FALSE(KavrelProcessAttach());
        EXPECT_EQ(c.clientAfter, ClientHandle);
        KavrelProcessDetach();  // nothing was bound: no escape goes out
        EXPECT_EQ(c.events, m_capture.events());
    }
}

TEST_F(NtPathTest, WithoutADeviceContextEveryEscapeGivesStatus1AndNoneGoesOut) {
    const char kNoSuchDisplay[] = "\\\\.\\NoSuchDisplay9";
    HDC dc = reinterpret_cast<HDC>(0x1234);
    EXPECT_FALSE(CreateDisplayDc(nullptr, &dc));
    EXPECT_EQ(reinterpret_cast<HDC>(0x1234), dc);  // untouched for a null name
    EXPECT_FALSE(CreateDisplayDc(kNoSuchDisplay, &dc));

    uint32_t client = 0x5555;
    uint32_t buffer[8] = {};
    EXPECT_EQ(1u, NvRmAllocRootWinNt(kNoSuchDisplay, &client));
    EXPECT_EQ(0u, client);
    EXPECT_EQ(1u, NvRmAllocDeviceWinNt(kNoSuchDisplay, kClient, DeviceObjectHandle, 0x80, buffer));
    EXPECT_EQ(1u, NvRmFreeWinNt(kNoSuchDisplay, kClient, kClient, kClient));
    EXPECT_EQ(1u,
              NvRmI2CAccessWinNt(kNoSuchDisplay, kClient, DeviceObjectHandle, &g_i2cBus.request));
    EXPECT_EQ(Events{}, m_capture.events());
}

TEST(KavrelOnWinesDisplayDriver, LoadFailsAfterTheBindingsText) {
    DebugTextCapture capture;
    HMODULE kavrel = LoadLibraryA(KAVREL_DLL);
    EXPECT_EQ(nullptr, kavrel);
    if (kavrel) FreeLibrary(kavrel);
    EXPECT_EQ((Events{"NvRmAllocRootWinNt() call failed!\n", "nvInit failed\n"}), capture.events());
}

}  // namespace
