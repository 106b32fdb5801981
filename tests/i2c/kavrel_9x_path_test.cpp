// Kavrel.dll as shipped, on the 9x path, bound to the interface library double. Built twice: run
// under Windows 98 emulation, and under Windows NT 4.0 emulation (KAVREL_NT_FAMILY), an NT-family
// system of major version 4, which takes the 9x path all the same. Every case loads the library
// afresh, so its state is that of a new load. The full double lies beside this program, where the
// library's search by bare name finds it; a variant lacking one export is loaded first by its
// path, and the library's load by bare name then gets that module.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/debug_text_capture.h"
#include "doubles/nvapi9x_double.h"

namespace {

using Access = LONG(WINAPI*)(DWORD command, DWORD* data, DWORD flags);

constexpr uint32_t kClient = 0x4321;
const char kNotBound[] = "nvInit failed\n";

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The double's calls as events beside the debugger texts. The request record's words are shown
// as reserved/command/port/flags/data.
void Observe(const NvDoubleCall* call) {
    const uint32_t* a = call->args;
    switch (call->which) {
        case kNvAllocRoot9x:
            DebugTextCapture::Add("AllocRoot");
            break;
        case kNvAllocDevice9x: {
            bool zero = true;
            for (uint8_t byte : call->bytes) zero = zero && byte == 0;
            DebugTextCapture::Add("AllocDevice(" + Hex(a[0]) + "," + Hex(a[1]) + "," + Hex(a[2]) +
                                  (zero ? ",zero buffer)" : ",buffer not zero)"));
            break;
        }
        case kNvFree9x:
            DebugTextCapture::Add("Free(" + Hex(a[0]) + "," + Hex(a[1]) + "," + Hex(a[2]) + ")");
            break;
        case kNvI2CAccess9x: {
            uint32_t w[5];
            std::memcpy(w, call->bytes, sizeof w);
            std::string event = "I2C(" + Hex(a[0]) + "," + Hex(a[1]) + ") ";
            for (int i = 0; i < 5; ++i) event += Hex(w[i]) + (i < 4 ? "/" : "");
            DebugTextCapture::Add(event);
            break;
        }
    }
}

// The thread attach and detach notifications that the loader gives Kavrel.dll for a thread that
// starts and ends. Where i386 runs natively, a real thread that does nothing, joined. Where it is
// emulated, threads of a 32-bit program crash inside Wine: the same two notifications go to the
// library's entry point, as the loader calls it, on this thread.
DWORD WINAPI IdleThread(LPVOID) { return 0; }

void DeliverThreadNotifications(HMODULE library) {
    if (GetEnvironmentVariableA("HUEVANTA_I386_EMULATED", nullptr, 0) == 0) {
        HANDLE thread = CreateThread(nullptr, 0, IdleThread, nullptr, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
        CloseHandle(thread);
        return;
    }
    using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    const auto* image = reinterpret_cast<const BYTE*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
    ASSERT_NE(0u, headers->OptionalHeader.AddressOfEntryPoint);
    const auto entry = reinterpret_cast<EntryPoint>(
        reinterpret_cast<const void*>(image + headers->OptionalHeader.AddressOfEntryPoint));
    EXPECT_TRUE(entry(library, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(entry(library, DLL_THREAD_DETACH, nullptr));
}

std::string ProgramDirectory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of('\\') + 1);
}

class Kavrel9xTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Guards every case below: without the emulation they would test the NT path.
        const DWORD version = GetVersion();
        ASSERT_EQ(4u, LOBYTE(LOWORD(version))) << std::hex << version;
        const bool ntFamily = !(version & 0x80000000);
        ASSERT_EQ(KAVREL_NT_FAMILY != 0, ntFamily) << "the wrong family: " << std::hex << version;
    }

    void TearDown() override {
        if (m_kavrel) FreeLibrary(m_kavrel);
        if (m_double) FreeLibrary(m_double);
    }

    // Loads the double (its path, or the one beside the program by bare name) and scripts it.
    void LoadDouble(const NvDoubleScript& script, const std::string& path = "NvApi9x.dll") {
        m_double = LoadLibraryA(path.c_str());
        ASSERT_TRUE(m_double) << path;
        auto setScript = reinterpret_cast<NvDoubleSetScriptFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_double, "NvDoubleSetScript")));
        ASSERT_TRUE(setScript);
        setScript(&script, Observe);
    }

    bool LoadKavrel() {
        m_kavrel = LoadLibraryA(KAVREL_DLL);
        if (!m_kavrel) return false;
        m_access = reinterpret_cast<Access>(
            reinterpret_cast<void*>(GetProcAddress(m_kavrel, "nvuI2CAccess32")));
        return m_access != nullptr;
    }

    void UnloadKavrel() {
        FreeLibrary(m_kavrel);
        m_kavrel = nullptr;
    }

    // True when nobody holds the double any more, the test's own reference given back first.
    bool DoubleUnloadedAfterOwnRelease() {
        FreeLibrary(m_double);
        m_double = nullptr;
        return GetModuleHandleA("NvApi9x.dll") == nullptr;
    }

    NvDoubleScript BoundScript() {
        NvDoubleScript script = {};
        script.clientHandle = kClient;
        return script;
    }

    DebugTextCapture m_capture;
    HMODULE m_double = nullptr;
    HMODULE m_kavrel = nullptr;
    Access m_access = nullptr;
};

using Events = std::vector<std::string>;
const std::string kBindEvents[] = {"AllocRoot", "AllocDevice(4321,dabbaddd,80,zero buffer)"};

TEST_F(Kavrel9xTest, FindsTheLibraryBesideTheProgramByBareNameAndUnloadsItAgain) {
    ASSERT_EQ(nullptr, GetModuleHandleA("NvApi9x.dll"));
    ASSERT_TRUE(LoadKavrel());
    HMODULE found = GetModuleHandleA("NvApi9x.dll");
    ASSERT_TRUE(found);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(found, path, sizeof path);
    EXPECT_EQ(0, lstrcmpiA((ProgramDirectory() + "NvApi9x.dll").c_str(),
                           std::string(path, length).c_str()));
    UnloadKavrel();
    EXPECT_EQ(nullptr, GetModuleHandleA("NvApi9x.dll"));
    EXPECT_EQ(Events{}, m_capture.events());
}

TEST_F(Kavrel9xTest, WithoutTheInterfaceLibraryTheLoadFails) {
    // Hidden for this case only: the search by bare name then finds nothing.
    const std::string beside = ProgramDirectory() + "NvApi9x.dll";
    const std::string hidden = beside + ".hidden";
    ASSERT_TRUE(MoveFileA(beside.c_str(), hidden.c_str()));
    const bool loaded = LoadKavrel();
    MoveFileA(hidden.c_str(), beside.c_str());
    EXPECT_FALSE(loaded);
    EXPECT_EQ((Events{"Load NvApi9x.dll error\n", kNotBound}), m_capture.events());
}

TEST_F(Kavrel9xTest, EachMissingExportFailsTheLoadWithItsTextAndUnloadsTheInterfaceLibrary) {
    const struct {
        const char* variant;
        const char* text;
    } cases[] = {
        {"no-alloc-root", "Load NvRmAllocRoot9x error\n"},
        {"no-alloc-device", "Load NvRmAllocDevice9x error\n"},
        {"no-free", "Load NvRmFree9x error\n"},
        {"no-i2c-access", "Load NvRmI2cAccess9x error\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        m_capture.Clear();
        LoadDouble(BoundScript(),
                   std::string(NVAPI9X_VARIANTS) + "\\" + c.variant + "\\NvApi9x.dll");
        EXPECT_FALSE(LoadKavrel());
        EXPECT_EQ((Events{c.text, kNotBound}), m_capture.events());  // and no driver call
        EXPECT_TRUE(DoubleUnloadedAfterOwnRelease());
    }
}

TEST_F(Kavrel9xTest, FailedAllocationsFailTheLoadAndUnloadTheInterfaceLibrary) {
    NvDoubleScript rootFails = BoundScript();
    rootFails.allocRootStatus = 3;
    NvDoubleScript deviceFails = BoundScript();
    deviceFails.allocDeviceStatus = 5;
    const struct {
        const char* reason;
        NvDoubleScript script;
        Events events;
    } cases[] = {
        {"client", rootFails, {"AllocRoot", "NvRmAllocRoot() call failed!\n", kNotBound}},
        // The client is freed, with parent 0, before the text that says so.
        {"device object",
         deviceFails,
         {kBindEvents[0], kBindEvents[1], "NvRmAllocDevice() call failed!\n", "Free(4321,0,4321)",
          "Freeing RM Client.\n", kNotBound}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        m_capture.Clear();
        LoadDouble(c.script);
        EXPECT_FALSE(LoadKavrel());
        EXPECT_EQ(c.events, m_capture.events());  // the detach after the failed load frees nothing
        EXPECT_TRUE(DoubleUnloadedAfterOwnRelease());
    }
}

TEST_F(Kavrel9xTest, ChainedTransfersUnderOneAcquisitionThenReleaseOnThePortOfTheTransfer) {
    NvDoubleScript script = BoundScript();
    script.i2cDataMask = 1u << 2;  // the second transfer reads a word
    script.i2cData[2] = 0xCAFEF00D;
    LoadDouble(script);
    ASSERT_TRUE(LoadKavrel());

    DWORD value = 0x1234;
    EXPECT_EQ(0, m_access(0x03, &value, 0));
    EXPECT_EQ(0x1234u, value);
    // Upper 16 bits ignored: command 0x10004 acts as 4, flags 0x10082 as 0x82 (port 1, release).
    EXPECT_EQ(0, m_access(0x10004, &value, 0x10082));
    EXPECT_EQ(0xCAFEF00Du, value);
    // Released: the next call acquires again.
    EXPECT_EQ(0, m_access(0x20, nullptr, 0x80));
    const Events expected = {
        kBindEvents[0],
        kBindEvents[1],
        "I2C(4321,dabbaddd) 0/1/2/0/0",         // acquire
        "I2C(4321,dabbaddd) 0/3/2/0/34",        // the data byte
        "I2C(4321,dabbaddd) 0/4/1/82/34",       // the previous data word goes out again
        "I2C(4321,dabbaddd) 0/2/1/0/cafef00d",  // release on port 1, the driver's word kept
        "I2C(4321,dabbaddd) 0/1/2/0/cafef00d",
        "I2C(4321,dabbaddd) 0/20/1/80/cafef00d",  // null data pointer: never touched
    };
    EXPECT_EQ(expected, m_capture.events());
}

TEST_F(Kavrel9xTest, FailedTransferAcquireAndReleaseReportTheirResults) {
    NvDoubleScript script = BoundScript();
    // I2C calls: 0 acquire fails; 1 acquire, 2 transfer fails (0x1F), 3 release;
    // 4 acquire, 5 transfer, 6 release fails; 7 transfer without a new acquire.
    script.i2cStatus[0] = 7;
    script.i2cStatus[2] = 0x1F;
    script.i2cStatus[6] = 9;
    LoadDouble(script);
    ASSERT_TRUE(LoadKavrel());

    DWORD value = 0x55;
    EXPECT_EQ(254, m_access(0x04, &value, 0));
    EXPECT_EQ(0x55u, value);
    EXPECT_EQ(0x1F, m_access(0x20, nullptr, 0));
    EXPECT_EQ(253, m_access(0x20, nullptr, 0x02));
    EXPECT_EQ(0, m_access(0x28, nullptr, 0));
    const Events expected = {
        kBindEvents[0],
        kBindEvents[1],
        "I2C(4321,dabbaddd) 0/1/2/0/0",
        "Kavrel: Unable to acquire i2c handle. ERROR!!!\n",
        "I2C(4321,dabbaddd) 0/1/2/0/0",
        "I2C(4321,dabbaddd) 0/20/2/0/0",
        "I2C(4321,dabbaddd) 0/2/2/0/0",  // a failed transfer is released all the same
        "I2C(4321,dabbaddd) 0/1/2/0/0",
        "I2C(4321,dabbaddd) 0/20/2/2/0",
        "I2C(4321,dabbaddd) 0/2/2/0/0",
        "Kavrel: Unable to release i2c handle. ERROR!!!\n",
        "I2C(4321,dabbaddd) 0/28/2/0/0",
    };
    EXPECT_EQ(expected, m_capture.events());
}

TEST_F(Kavrel9xTest, ThreadAttachAndDetachWhileTheBusIsHeldChangeNothing) {
    LoadDouble(BoundScript());
    ASSERT_TRUE(LoadKavrel());
    ASSERT_EQ(0, m_access(0x20, nullptr, 0));  // acquired, and held
    m_capture.Clear();
    DeliverThreadNotifications(m_kavrel);
    EXPECT_EQ(Events{}, m_capture.events());  // no driver call, no text
    EXPECT_EQ(0, m_access(0x28, nullptr, 0x02));
    const Events expected = {
        "I2C(4321,dabbaddd) 0/28/2/2/0",  // the transfer at once: the bus is still held
        "I2C(4321,dabbaddd) 0/2/2/0/0",
    };
    EXPECT_EQ(expected, m_capture.events());
}

TEST_F(Kavrel9xTest, UnloadWithTheBusAcquiredFreesDeviceObjectThenClientWithoutRelease) {
    LoadDouble(BoundScript());
    ASSERT_TRUE(LoadKavrel());
    ASSERT_EQ(0, m_access(0x20, nullptr, 0));
    UnloadKavrel();
    const Events expected = {
        kBindEvents[0],
        kBindEvents[1],
        "I2C(4321,dabbaddd) 0/1/2/0/0",
        "I2C(4321,dabbaddd) 0/20/2/0/0",
        "Free(4321,4321,dabbaddd)",
        "Free(4321,4321,4321)",
    };
    EXPECT_EQ(expected, m_capture.events());
    EXPECT_TRUE(DoubleUnloadedAfterOwnRelease());
}

}  // namespace
