// The system's word on the SSE registers, by Windows version (through the seam), and the probe
// that asks Windows 98 and Me: its frame handler driven with the records an invalid opcode would
// bring, and a twin of the probe whose instruction always faults, run for real.
#include "transform/correction/system_xmm_win32.h"

#include <gtest/gtest.h>

#include <cstring>

#include "transform/correction/processor_features.h"

namespace {

struct Scripted {
    DWORD version = 0;
    bool featurePresent = false;
    bool probeRuns = false;
    int featureCalls = 0;
    int probeCalls = 0;
} g;

DWORD WINAPI ScriptedVersion() { return g.version; }
BOOL WINAPI ScriptedFeature(DWORD feature) {
    ++g.featureCalls;
    return g.featurePresent && feature == 6;  // PF_XMMI_INSTRUCTIONS_AVAILABLE
}
bool ScriptedProbe() {
    ++g.probeCalls;
    return g.probeRuns;
}

TEST(SystemXmm, ByWindowsVersion) {
    // GetVersion as Wine reports each system.
    const DWORD win95 = 0xC0000004, win98 = 0xC0000A04, winme = 0xC0005A04, nt40 = 0x05650004,
                win2k = 0x08930005, winxp = 0x0A280105;
    struct Case {
        const char* system;
        DWORD version;
        bool exported, featurePresent, probeRuns;
        bool expected;
        bool asksFeature, runsProbe;
    } cases[] = {
        {"95 never saves them", win95, false, false, true, false, false, false},
        {"98, SSE enabled", win98, false, false, true, true, false, true},
        {"98, SSE not enabled", win98, false, false, false, false, false, true},
        {"Me, SSE enabled", winme, false, false, true, true, false, true},
        {"Me, SSE not enabled", winme, false, false, false, false, false, true},
        {"NT 4.0 never saves them", nt40, true, true, true, false, false, false},
        {"2000, the system says yes", win2k, true, true, false, true, true, false},
        {"2000, the system says no", win2k, true, false, true, false, true, false},
        {"XP, the system says yes", winxp, true, true, false, true, true, false},
        {"XP without the export", winxp, false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        g = Scripted{c.version, c.featurePresent, c.probeRuns};
        XmmSystemCalls calls = {ScriptedVersion, c.exported ? ScriptedFeature : nullptr,
                                ScriptedProbe};
        EXPECT_EQ(SystemSavesXmmRegistersWith(calls), c.expected) << c.system;
        EXPECT_EQ(g.featureCalls > 0, c.asksFeature) << c.system;
        EXPECT_EQ(g.probeCalls > 0, c.runsProbe) << c.system;
    }
}

TEST(SystemXmm, ThisSystemSavesThem) {
    // Wine reports a Windows of the NT family from 2000 on, on a processor with SSE.
    ASSERT_TRUE(ReadProcessorFeatures().sse);
    EXPECT_TRUE(SystemSavesXmmRegisters());
    const XmmSystemCalls real = SystemXmmCalls();
    EXPECT_NE(real.isProcessorFeaturePresent, nullptr);
    EXPECT_TRUE(real.runSseInstruction());
}

#ifdef __i386__
// The probe's twin: the same frame and handler around ud1 %eax, %eax (0f b9 c0), which every
// processor refuses as an invalid opcode and which is 3 bytes long as the probe's instruction;
// the path of a Windows 98 or Me that never enabled SSE. Only the tests have it.
__attribute__((noinline, noclone)) bool ProbeInvalidOpcode() {
    int ran;
    HUEVANTA_SSE_PROBE("ud1 %%eax, %%eax", ran);
    return ran != 0;
}

// The head of this thread's exception chain (FS:[0]), and whether it is a frame on this thread's
// stack, as every frame of the chain is.
const NT_TIB& ThisThread() {
    const NT_TIB* tib;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(tib));  // the block's own address
    return *tib;
}
bool OnThisStack(const void* frame) {
    return frame >= ThisThread().StackLimit && frame < ThisThread().StackBase;
}

TEST(SystemXmm, TheProbeAnswersNoWhereItsInstructionFaults) {
    // Wine's thread start links a frame of its own: the chain is never empty here. A probe that
    // ran before and left a frame of the wrong shape shows here too.
    const void* chain = ThisThread().ExceptionList;
    ASSERT_TRUE(OnThisStack(chain)) << chain;
    EXPECT_FALSE(ProbeInvalidOpcode());
    EXPECT_EQ(std::memcmp(SseProbeInstruction(), "\x0f\xb9\xc0", 3), 0);
    EXPECT_EQ(ThisThread().ExceptionList, chain);
    // The frame is gone and the handler can catch again: both probes answer as before.
    EXPECT_FALSE(ProbeInvalidOpcode());
    EXPECT_TRUE(ProbeSse());
    EXPECT_EQ(ThisThread().ExceptionList, chain);
}

TEST(SystemXmm, TheProbeResumesAfterItsInstructionOnAnInvalidOpcodeOnly) {
    ASSERT_TRUE(ProbeSse());  // runs where SSE is enabled, as here
    const void* at = SseProbeInstruction();
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(std::memcmp(at, "\x0f\x57\xc0", 3), 0);  // xorps %xmm0, %xmm0: 3 bytes

    struct Case {
        const char* what;
        DWORD code, flags;
        const void* address;
        EXCEPTION_DISPOSITION expected;
    } cases[] = {
        {"invalid opcode at the probe", DWORD(STATUS_ILLEGAL_INSTRUCTION), 0, at,
         ExceptionContinueExecution},
        {"invalid opcode elsewhere", DWORD(STATUS_ILLEGAL_INSTRUCTION), 0,
         static_cast<const char*>(at) + 1, ExceptionContinueSearch},
        {"another fault at the probe", DWORD(STATUS_ACCESS_VIOLATION), 0, at,
         ExceptionContinueSearch},
        {"an unwind through the frame", DWORD(STATUS_ILLEGAL_INSTRUCTION), EXCEPTION_UNWINDING, at,
         ExceptionContinueSearch},
    };
    for (const Case& c : cases) {
        EXCEPTION_RECORD record = {};
        record.ExceptionCode = c.code;
        record.ExceptionFlags = c.flags;
        record.ExceptionAddress = const_cast<void*>(c.address);
        CONTEXT context = {};
        context.Eip = DWORD(reinterpret_cast<UINT_PTR>(c.address));
        context.Eax = 1;
        EXPECT_EQ(SseProbeHandler(&record, nullptr, &context, nullptr), c.expected) << c.what;
        const bool resumed = c.expected == ExceptionContinueExecution;
        EXPECT_EQ(context.Eip, DWORD(reinterpret_cast<UINT_PTR>(c.address)) + (resumed ? 3 : 0))
            << c.what;
        EXPECT_EQ(context.Eax, resumed ? 0u : 1u) << c.what;
    }
}
#endif

}  // namespace
